/*
 * Brings a repository's files to disk and hands the folder to the speech runtime. build_model
 * takes the files in turn, skips those already present, and has fetchFile get the rest. fetchFile
 * first asks the hub for size and checksum, then streams the body into a ".partial" file and
 * renames it once all checks pass. Disk and hash work runs off the event loop, and a mutex shared
 * by one download's chunk tasks keeps their writes apart. The hub State is shared with progress
 * readers, who see a weight file's size for as long as its fetch lasts.
 */
#include "peers/model_hub/model_hub.h"

#include <QCryptographicHash>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "core/async.h"
#include "core/endpoint.h"
#include "core/off_thread.h"
#include "speech/runtime.h"
#include "speech/safetensors.h"

namespace model_hub {
namespace fs = std::filesystem;

namespace {

// What the runtime reads of a repository, in the order they are fetched: the small file first,
// so a repository the hub does not have fails before the large one starts.
constexpr std::string_view kModelFiles[] = {"config.json", "model.safetensors"};
constexpr std::string_view kWeightFile = "model.safetensors";

// Keeps the hub's size of a weight file known while it is fetched.
class Announcement {
 public:
  // The map key comes from the member, not the parameter, which has been moved from by the time
  // the body runs.
  Announcement(State& hub, std::string repository, std::uint64_t size) : hub_(hub), repository_(std::move(repository)) {
    std::lock_guard lk(hub_.mutex);
    hub_.announcedSizes[repository_] = size;
  }
  ~Announcement() {
    std::lock_guard lk(hub_.mutex);
    hub_.announcedSizes.erase(repository_);
  }
  // A copy would erase the entry in its own destructor while the first object still stands for a
  // running fetch.
  Announcement(const Announcement&) = delete;
  Announcement& operator=(const Announcement&) = delete;

 private:
  State& hub_;
  std::string repository_;
};

// Takes the text only if it is a number from first to last character: "1024" gives 1024, while
// "1024k", "-1", an empty text or a value beyond 64 bits gives nullopt.
std::optional<std::uint64_t> parseSize(const std::string& text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Brings an entity tag to the form of a hex digest: W/"AB12" loses the weak mark, then the quotes,
// and comes out as ab12. The lower case matters because fetchFile compares it with Qt's toHex,
// which writes lower-case digits.
std::string unquoted(std::string text) {
  if (text.starts_with("W/")) text.erase(0, 2);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return QString::fromStdString(text).toLower().toStdString();
}

// Turns a refusal into an error that names what is lacking. The hub's own error code is looked at
// before the status, since it tells an unknown file from an unknown repository.
core::Error hubRefusal(const core::http::Reply& reply, std::string_view repository, std::string_view file) {
  const auto code = reply.header("X-Error-Code").value_or("");
  if (code == "EntryNotFound")
    return reply.failure(fmt::format("The model hub has no file {} for {}", file, repository));
  if (code == "RepositoryNotFound") return reply.failure(fmt::format("The model hub has no model {}", repository));
  return reply.failure(fmt::format("The model hub answered {} for {}", reply.statusText(), file));
}

// What the finished body is measured against. Without a sha256 the size alone decides.
struct Expected {
  std::uint64_t size = 0;
  std::optional<std::string> sha256;
};

// The hub answers a file of large-file storage with a redirect to its store, which carries the
// file's real size and SHA-256; such a redirect is read as it stands (never followed) to see them.
// A redirect within the hub itself (a renamed repository, a cached copy) is followed, as the hub's
// own client does.
QCoro::Task<core::Result<Expected>> askHub(std::string url, std::string_view repository, std::string_view file) {
  // Bounds the chain of redirects: five requests are made at most, and if the fifth is answered
  // with one more redirect inside the hub, the loop ends in the error below.
  constexpr int kHops = 5;
  for (int hop = 0; hop < kHops; ++hop) {
    core::http::Request head{.method = "HEAD", .url = url, .peer = "the model hub", .followRedirects = false};
    auto pendingReply = core::http::send(std::move(head));
    auto reply = co_await std::move(pendingReply);
    if (!reply.sent) co_return core::fail(reply.failure(fmt::format("Could not reach the model hub: {}", reply.cause)));
    const bool redirect = reply.status >= 300 && reply.status < 400;
    if (!redirect && !reply.success()) co_return core::fail(hubRefusal(reply, repository, file));

    Expected expected;
    // The linked size goes first because on a redirect the Content-Length would describe the
    // redirect's own answer, not the file. The plain length is therefore taken from a direct
    // answer alone.
    if (auto linked = reply.header("X-Linked-Size")) {
      auto size = parseSize(*linked);
      if (!size)
        co_return core::fail(core::ErrorKind::BadInput, fmt::format("The model hub gave no valid size for {}", file));
      expected.size = *size;
    } else if (!redirect && reply.contentLength && *reply.contentLength >= 0) {
      expected.size = static_cast<std::uint64_t>(*reply.contentLength);
    } else if (auto location = reply.header("Location"); redirect && location) {
      const QUrl from(QString::fromStdString(url));
      // Location may be relative: "/b/config.json" resolved against the current address keeps
      // scheme, host and port, so it passes the test below and the next hop asks there. A redirect
      // that leaves the hub without giving a size ends in an error.
      const QUrl to = from.resolved(QUrl(QString::fromStdString(*location)));
      if (to.host() == from.host() && to.scheme() == from.scheme() && to.port() == from.port()) {
        url = to.toString().toStdString();
        continue;
      }
      co_return core::fail(core::ErrorKind::BadInput, fmt::format("The model hub did not give the size of {}", file));
    } else {
      co_return core::fail(core::ErrorKind::BadInput, fmt::format("The model hub did not give the size of {}", file));
    }
    if (auto etag = reply.header("X-Linked-Etag")) expected.sha256 = unquoted(*etag);
    co_return expected;
  }
  co_return core::fail(core::ErrorKind::BadInput, fmt::format("The model hub redirected {} too often", file));
}

// The bytes of one download, written and hashed off the event loop, one chunk after the other.
struct PartialFile {
  std::ofstream out;
  QCryptographicHash hash{QCryptographicHash::Sha256};
  std::uint64_t written = 0;
  std::string error;
};

QCoro::Task<> writeInTurn(std::shared_ptr<core::AsyncMutex> turns, std::shared_ptr<PartialFile> partial,
                          QByteArray chunk) {
  // The lambda holds its own references to the record and the bytes, as it runs on another thread
  // after the sink's callback has returned. After a first error the later chunks are dropped, so
  // hash and count cover just the chunks the stream took.
  auto write = core::offThreadInTurn(*turns, [partial, chunk] {
    if (!partial->error.empty()) return;
    partial->out.write(chunk.constData(), chunk.size());
    if (!partial->out) {
      partial->error = "the disk refused the write";
      return;
    }
    partial->hash.addData(chunk);
    partial->written += static_cast<std::uint64_t>(chunk.size());
  });
  co_await std::move(write);
}

// The error code is swallowed: the caller already has a failure to report, and a file that was
// never created is no further problem.
QCoro::Task<> removeQuietly(fs::path path) {
  auto remove = core::offThread([path] {
    std::error_code ec;
    fs::remove(path, ec);
  });
  co_await std::move(remove);
}

// Each step here depends on the one before: expected size, open file, transfer, last write,
// checks, rename. The strings are taken by value because askHub holds views of them across its
// awaits, and this frame keeps them alive.
QCoro::Task<core::Result<>> fetchFile(State& hub, std::string repository, std::string file, fs::path folder,
                                      std::shared_ptr<core::http::Abort> abort) {
  const auto url = fmt::format("{}/{}/resolve/main/{}", core::endpoint("MODEL_HUB"), repository, file);
  auto pendingAsked = askHub(url, repository, file);
  auto asked = co_await std::move(pendingAsked);
  if (!asked) co_return core::fail(asked.error());
  const Expected expected = *asked;
  // Lives in the coroutine's frame, so the announced size goes away on success and on each early
  // return alike. The small config file is not announced, as progress is measured on the weights.
  std::optional<Announcement> announcement;
  if (file == kWeightFile) announcement.emplace(hub, repository, expected.size);

  const fs::path target = folder / file;
  // In the same folder as the target, so the final rename stays within one file system and needs
  // no copying.
  const fs::path partialPath = folder / (file + ".partial");
  auto partial = std::make_shared<PartialFile>();
  auto opening = core::offThread([partial, folder, partialPath] {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return ec.message();
    // Truncating discards what an earlier broken download left; a transfer starts from the first
    // byte, never resumes.
    partial->out.open(partialPath, std::ios::binary | std::ios::trunc);
    return partial->out ? std::string() : std::string("the file could not be created");
  });
  if (auto problem = co_await std::move(opening); !problem.empty())
    co_return core::fail(fmt::format("Could not write {}: {}", file, problem));

  auto turns = std::make_shared<core::AsyncMutex>();
  core::http::Download sink;
  // The callback cannot wait for the disk, so each chunk becomes a task of its own. The tasks
  // share ownership of the mutex and the record and do not depend on this frame.
  sink.chunk = [turns, partial](const QByteArray& chunk) {
    core::spawn(writeInTurn(turns, partial, chunk), "model file write");
  };
  sink.abort = abort;
  // A body longer than the hub said is not the file: the transfer ends as soon as it passes.
  sink.mostBytes = static_cast<std::int64_t>(std::min<std::uint64_t>(expected.size, INT64_MAX));
  core::http::Request get{.url = url, .timeout = std::chrono::seconds(60), .peer = "the model hub"};
  auto pendingReply2 = core::http::download(std::move(get), std::move(sink));
  auto reply = co_await std::move(pendingReply2);
  {
    // Chunk tasks may still be queued when the transfer reports its end. Taking a turn behind them
    // before closing keeps the stream open for their writes and makes the count and hash below
    // complete.
    auto pendingLastTurn = turns->lock();
    auto lastTurn = co_await std::move(pendingLastTurn);  // every chunk written
    auto closing = core::offThread([partial] { partial->out.close(); });
    co_await std::move(closing);
  }

  // The first matching cause wins, from the most telling to the least. A stopped or oversized
  // transfer can also look broken off, so those two are asked first, and the count and checksum
  // mean something only once the body is known to be complete.
  std::optional<core::Error> problem;
  if (abort && abort->aborted()) {
    problem = core::Error{core::ErrorKind::TimedOut, 0, fmt::format("The download of {} was stopped", file)};
  } else if (reply.tooLarge) {
    problem =
        core::Error{core::ErrorKind::BadInput, 0,
                    fmt::format("{} came with more than the {} bytes the model hub announced", file, expected.size)};
  } else if (!reply.sent) {
    problem = reply.failure(fmt::format("Could not reach the model hub: {}", reply.cause));
  } else if (!reply.success()) {
    problem = hubRefusal(reply, repository, file);
  } else if (!reply.bodyComplete || reply.failed) {
    problem = reply.failure(fmt::format("The download of {} broke off: {}", file, reply.cause));
  } else if (!partial->error.empty()) {
    problem = core::Error{core::ErrorKind::Failed, 0, fmt::format("Could not write {}: {}", file, partial->error)};
  } else if (partial->written != expected.size) {
    problem = core::Error{
        core::ErrorKind::BadInput, 0,
        fmt::format("{} came with {} bytes, the model hub announced {}", file, partial->written, expected.size)};
  } else if (expected.sha256 && partial->hash.result().toHex().toStdString() != *expected.sha256) {
    problem =
        core::Error{core::ErrorKind::BadInput, 0, fmt::format("{} does not match the model hub's checksum", file)};
  }
  if (problem) {
    auto pendingRemoveQuietly = removeQuietly(partialPath);
    co_await std::move(pendingRemoveQuietly);
    co_return core::fail(*problem);
  }
  // Up to here the target name was untouched, so a reader of the folder never meets a half-written
  // file under it. The rename replaces an unsound weight file that already has the name.
  auto naming = core::offThread([partialPath, target] {
    std::error_code ec;
    fs::rename(partialPath, target, ec);
    if (ec) fs::remove(partialPath, ec);
    return ec;
  });
  if (auto ec = co_await std::move(naming))
    co_return core::fail(fmt::format("Could not write {}: {}", file, ec.message()));
  co_return core::Result<>();
}

}  // namespace

// A missing path, a directory or a failed lookup gives false before the header check is tried.
bool is_sound_weight_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  return speech::checkSafeTensorsFile(QString::fromStdString(path.string())).has_value();
}

// Returns a copy taken under the lock, so the caller holds nothing that the end of the download
// could invalidate. The map's transparent comparison lets the view be looked up without building a
// string.
std::optional<std::uint64_t> announced_weight_size(State& hub, std::string_view repository) {
  std::lock_guard lk(hub.mutex);
  auto it = hub.announcedSizes.find(repository);
  if (it == hub.announcedSizes.end()) return std::nullopt;
  return it->second;
}

QCoro::Task<core::Result<BuiltModel>> build_model(State& hub, std::string repository, fs::path base,
                                                  std::shared_ptr<core::http::Abort> abort, bool replaceUnsound) {
  // A repository named "a/b" under base "m" ends up in m/a/b/main, one folder level for each part
  // of the name.
  const fs::path folder = base / repository / "main";
  for (auto file : kModelFiles) {
    // The stricter test applies to the weight file alone, and only when asked for; config.json
    // counts as present as soon as it is a regular file. Both tests touch the disk and so run off
    // the event loop.
    auto present = core::offThread([path = folder / file, checked = replaceUnsound && file == kWeightFile] {
      std::error_code ec;
      return checked ? is_sound_weight_file(path) : fs::is_regular_file(path, ec);
    });
    if (co_await std::move(present)) continue;
    auto fetching = fetchFile(hub, repository, std::string(file), folder, abort);
    auto fetched = co_await std::move(fetching);
    // The first failure ends the build. Files fetched before it stay, and a later call finds them
    // and goes on from there.
    if (!fetched) co_return core::fail(fetched.error());
  }
  auto load = core::offThread([folder]() -> core::Result<BuiltModel> {
    auto loaded = speech::runtime::loadModel(QString::fromStdString(folder.string()));
    if (!loaded) return core::fail(loaded.error());
    return BuiltModel{std::move(*loaded)};
  });
  co_return co_await std::move(load);
}

}  // namespace model_hub
