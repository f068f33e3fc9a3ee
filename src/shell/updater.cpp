/*
 * Looks for a newer version in a remote manifest and replaces the program file with the downloaded
 * package once its signature verifies. create validates the manifest address and parses the key;
 * check turns the manifest into an UpdateInfo; downloadAndInstall takes that record through
 * download, verification and install. addUpdater offers both steps to the pages as commands that
 * share one Updater and the last offer found. Failures travel back as error results, and the
 * program file is touched only in the last step.
 */
#include "shell/updater.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSysInfo>
#include <QUrl>

#include <fmt/format.h>

#include "core/endpoint.h"
#include "core/files.h"
#include "core/http.h"
#include "core/logging.h"
#include "shell/events.h"
#include "shell/extensions.h"
#include "shell/windows.h"

namespace shell {

using core::json::Json;

namespace {

// 1 MiB (1,048,576 bytes), the most that check lets a manifest reply hold.
constexpr qint64 maxManifestBytes = 1 << 20;
// The package is held whole in memory until its signature is checked: no program is this large.
constexpr qint64 maxPackageBytes = qint64(256) << 20;

auto log() { return core::log("updater"); }

// Updates come over HTTPS; plain HTTP only from this machine (the test fakes).
core::Result<QUrl> safeUrl(const std::string& text, std::string_view what) {
  // Strict parsing rejects a malformed address instead of repairing it, so the address checked is
  // the one that was written.
  QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty())
    return core::fail(fmt::format("The {} address is not valid: {}", what, text));
  if (url.scheme() == "https") return url;
  const auto host = url.host();
  // "localhost" is compared by name because QHostAddress parses only numeric addresses and would
  // not count it as loopback.
  const bool loopback = host == "localhost" || QHostAddress(host).isLoopback();
  if (url.scheme() == "http" && loopback) return url;
  return core::fail(fmt::format("The {} address must use HTTPS: {}", what, text));
}

// "1.2.3", "v1.2.3", "1.2.3-beta": the numeric part, for ordering.
std::optional<std::array<long, 3>> versionParts(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // Anything from the first "-" or "+" is dropped, so "1.2.3-beta" and "1.2.3" order as equal.
  text = text.substr(0, text.find_first_of("-+"));
  // Parts left out stay zero: "1.2" gives {1, 2, 0}.
  std::array<long, 3> parts{0, 0, 0};
  std::size_t index = 0;
  while (true) {
    auto dot = text.find('.');
    auto piece = text.substr(0, dot);
    if (piece.empty() || index >= 3) return std::nullopt;
    long n = 0;
    for (char c : piece) {
      // The bound is tested before the next digit is added, so n reaches at most 1,000,000,009,
      // which fits even a 32-bit long.
      if (c < '0' || c > '9' || n > 100000000) return std::nullopt;
      n = n * 10 + (c - '0');
    }
    parts[index++] = n;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts;
}

// A missing key and a value that is not a string both give none, so callers treat a wrongly typed
// field as absent. The JSON passed in must be an object.
std::optional<std::string> optionalText(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Checks the shape of the manifest and picks the entry for this platform. The version is kept as
// written but is known to parse, which check relies on. The package address and signature are only
// copied here; downloadAndInstall checks them.
core::Result<UpdateInfo> readManifest(std::string_view body, const UpdaterConfig& config) {
  auto parsed = core::json::parse(body);
  if (!parsed) return core::fail(fmt::format("Invalid update manifest: {}", parsed.error()));
  const Json& m = *parsed;
  if (!m.is_object()) return core::fail("Invalid update manifest: not a JSON object");
  auto version = optionalText(m, "version");
  if (!version || !versionParts(*version)) return core::fail("Invalid update manifest: no readable `version`");
  auto platforms = m.find("platforms");
  if (platforms == m.end() || !platforms->is_object())
    return core::fail("Invalid update manifest: missing field `platforms`");
  auto entry = platforms->find(config.platform);
  if (entry == platforms->end() || !entry->is_object())
    return core::fail(fmt::format("The update has no package for {}", config.platform));
  auto url = optionalText(*entry, "url");
  auto signature = optionalText(*entry, "signature");
  if (!url || !signature) return core::fail("Invalid update manifest: the package needs `url` and `signature`");
  UpdateInfo info;
  info.version = *version;
  info.currentVersion = config.currentVersion;
  // The date and notes are optional: a manifest without them is still accepted.
  info.date = optionalText(m, "pub_date");
  info.body = optionalText(m, "notes");
  info.url = *url;
  info.signature = *signature;
  return info;
}

core::http::Request requestFor(const QUrl& url) {
  core::http::Request request;
  request.url = url.toString(QUrl::FullyEncoded).toStdString();
  request.headers = {{"User-Agent", "corvuline/" CORVULINE_VERSION}};
  request.peer = "the update server";
  return request;
}

// Whatever the client saw go wrong, as the updater's errors word it.
std::string replyError(const core::http::Reply& reply) {
  // A status outside 200 to 299 explains the failure best. With no status (0), or a failure
  // despite a 2xx answer, the client's own error text is used.
  if (reply.status && (reply.status < 200 || reply.status > 299))
    return fmt::format("the server answered {}", reply.status);
  return reply.error;
}

core::Result<> install(const std::filesystem::path& target, const QByteArray& package) {
  const auto path = QString::fromStdString(target.string());
  // Read before the write, so that the old file's permissions can be put back on the new one. With
  // no file there yet, the owner gets read, write and execute.
  const auto permissions = QFile::exists(path)
                               ? QFile::permissions(path)
                               : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
  // Written whole like the data files: a full disk leaves the running program as it was.
  if (auto written =
          core::files::writeWhole(target, std::string_view(package.constData(), std::size_t(package.size())));
      !written)
    return written;
  // Execute permission for the owner is added whatever the old file had, because the program must
  // be able to start again from this path.
  QFile::setPermissions(path, permissions | QFileDevice::ExeOwner);
  return {};
}

}  // namespace

// Needs the application object to exist, since applicationFilePath depends on it.
UpdaterConfig buildUpdaterConfig() {
  UpdaterConfig config;
  config.manifestUrl = core::endpoint("UPDATE_MANIFEST");
  config.publicKey = CORVULINE_UPDATE_PUBKEY;
  config.installTarget = QCoreApplication::applicationFilePath().toStdString();
  config.currentVersion = CORVULINE_VERSION;
  config.platform =
      fmt::format("{}-{}", QSysInfo::kernelType().toStdString(), QSysInfo::currentCpuArchitecture().toStdString());
  return config;
}

core::Result<std::unique_ptr<Updater>> Updater::create(UpdaterConfig config) {
  // Checked once here, so that check can use the address without testing it again; config_ must
  // keep this address afterwards.
  if (auto url = safeUrl(config.manifestUrl, "update manifest"); !url) return core::fail(url.error());
  std::unique_ptr<Updater> updater(new Updater(std::move(config)));
  // An empty key is no error: the Updater is made, but key_ stays empty and both check and
  // downloadAndInstall refuse to run. A key that is present but unreadable fails here.
  if (!updater->config_.publicKey.empty()) {
    auto key = minisign::parsePublicKey(updater->config_.publicKey);
    if (!key) return core::fail(key.error());
    updater->key_ = *key;
  }
  return updater;
}

Updater::~Updater() = default;

QCoro::Task<core::Result<std::optional<UpdateInfo>>> Updater::check() {
  if (!key_) co_return core::fail("Updates are not set up in this build (no public key)");
  auto manifest = requestFor(*safeUrl(config_.manifestUrl, "update manifest"));
  manifest.mostBytes = maxManifestBytes;
  auto fetching = core::http::send(std::move(manifest));
  auto reply = co_await std::move(fetching);
  if (reply.failed) co_return core::fail(reply.failure(fmt::format("Update check failed: {}", replyError(reply))));
  auto info = readManifest(reply.body, config_);
  if (!info) co_return core::fail(info.error());
  // Arrays compare part by part from the left, so 1.10.0 is newer than 1.9.9. An equal or older
  // version is no offer. A current version that cannot be parsed counts as 0.0.0, so anything
  // above that is offered.
  if (*versionParts(info->version) <= versionParts(config_.currentVersion).value_or(std::array<long, 3>{0, 0, 0}))
    co_return std::optional<UpdateInfo>{};
  co_return std::optional<UpdateInfo>(std::move(*info));
}

QCoro::Task<core::Result<>> Updater::downloadAndInstall(UpdateInfo update, Progress progress) {
  if (!key_) co_return core::fail("Updates are not set up in this build (no public key)");
  // This address comes from the manifest, so it has to pass the same rule as the manifest's own
  // address.
  auto url = safeUrl(update.url, "update package");
  if (!url) co_return core::fail(url.error());

  QByteArray package;
  // The callbacks hold references to progress and package. Both live in this coroutine's frame,
  // which stays alive while the download is awaited.
  core::http::Download sink{
      [&progress](std::optional<std::int64_t> length) {
        // contentLength is null when the length is not known, so a page cannot count on showing a
        // percentage.
        if (progress)
          progress(Json{{"event", "Started"}, {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
      },
      [&progress, &package](const QByteArray& chunk) {
        package.append(chunk);
        if (progress) progress(Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
      },
      nullptr, maxPackageBytes};
  auto downloading = core::http::download(requestFor(*url), std::move(sink));
  auto reply = co_await std::move(downloading);
  if (reply.failed) co_return core::fail(reply.failure(fmt::format("Update download failed: {}", replyError(reply))));
  // "Finished" means that the bytes have arrived; verification and install can still fail after
  // it.
  if (progress) progress(Json{{"event", "Finished"}});

  // A view of the package's bytes without a copy, so package must not change while it is in use.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package.constData()),
                                            std::size_t(package.size()));
  // Must stay ahead of install: a package that does not match the key and the manifest's signature
  // is dropped with the program file untouched.
  if (auto verified = minisign::verify(*key_, update.signature, bytes); !verified) {
    log()->error("[Updater] Refused update {}: {}", update.version, verified.error());
    co_return core::fail(fmt::format("Update refused: {}; nothing was installed", verified.error()));
  }
  if (auto installed = install(config_.installTarget, package); !installed)
    co_return core::fail(fmt::format("Could not install the update: {}", installed.error()));
  log()->info("[Updater] Installed version {}", update.version);
  co_return core::Result<>{};
}

core::Result<> addUpdater(Extensions& extensions, EventBus& events, UpdaterConfig config) {
  // A bad address or key returns before any command is added.
  auto made = Updater::create(std::move(config));
  if (!made) return core::fail(made.error());
  std::shared_ptr<Updater> updater = std::move(*made);
  // Shared by both commands, so that an install uses the offer the page was last shown. It has to
  // outlive each single call, hence the shared pointer.
  auto offered = std::make_shared<std::optional<UpdateInfo>>();

  extensions.add("plugin:updater|check", [updater, offered](const Json&, AppWindow*, core::Completion complete) {
    // The coroutine lambda captures nothing and takes its values as parameters. Parameters are
    // copied into the coroutine frame, while captures would die with the lambda object at the
    // first suspension.
    core::spawn(
        [](std::shared_ptr<Updater> updater, std::shared_ptr<std::optional<UpdateInfo>> offered,
           core::Completion complete) -> QCoro::Task<> {
          auto pendingFound = updater->check();
          auto found = co_await std::move(pendingFound);
          // A failed check leaves the earlier offer in place; a check that finds nothing newer
          // clears it.
          if (!found) co_return complete(core::errorReply(found.error()));
          *offered = *found;
          if (!*found) co_return complete(core::okReply(nullptr));
          const auto& u = **found;
          // The package address and signature stay on this side; the page gets only what it can
          // show.
          complete(core::okReply(Json{{"version", u.version},
                                      {"currentVersion", u.currentVersion},
                                      {"date", u.date ? Json(*u.date) : Json(nullptr)},
                                      {"body", u.body ? Json(*u.body) : Json(nullptr)}}));
        }(updater, offered, std::move(complete)),
        "update check");
  });

  // The event bus is held by reference and used while a download runs, so it must outlive the
  // command and its downloads.
  extensions.add("plugin:updater|download_and_install", [updater, offered, &events](const Json&, AppWindow* caller,
                                                                                    core::Completion complete) {
    std::optional<std::string> window;
    // The label is copied because the window may be closed and destroyed before the download ends.
    if (caller) window = caller->label();
    core::spawn(
        [](std::shared_ptr<Updater> updater, std::shared_ptr<std::optional<UpdateInfo>> offered, EventBus* events,
           std::optional<std::string> window, core::Completion complete) -> QCoro::Task<> {
          // An install asked for without an earlier offer runs its own check first.
          if (!*offered) {
            auto pendingFound2 = updater->check();
            auto found = co_await std::move(pendingFound2);
            if (!found) co_return complete(core::errorReply(found.error()));
            *offered = *found;
          }
          if (!*offered) co_return complete(core::errorReply("No update is available"));
          // The offer is copied into the call, so another check that replaces it meanwhile does
          // not change the running download. Progress goes to the calling window, or to all
          // listeners through emit when there was no caller.
          auto pendingDone = updater->downloadAndInstall(**offered, [events, window](const Json& e) {
            if (window) events->emitTo(*window, "updater-download-progress", e);
            else events->emit("updater-download-progress", e);
          });
          auto done = co_await std::move(pendingDone);
          complete(done ? core::okReply(nullptr) : core::errorReply(done.error()));
        }(updater, offered, &events, window, std::move(complete)),
        "update install");
  });
  return {};
}

}  // namespace shell
