#include "features/whisper/model_dir.h"

#include <QFile>
#include <QScopeGuard>
#include <QStorageInfo>

#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "features/whisper/catalogue.h"
#include "features/whisper/settings.h"
#include "peers/model_hub/model_hub.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/off_thread.h"
#include "platform/opener.h"

namespace whisper {
namespace fs = std::filesystem;

namespace {

auto log() { return core::log("whisper"); }

std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path)
    if (!part.empty() && part != ".") out.push_back(part.string());
  return out;
}

std::uint64_t bytesOrZero(qint64 bytes) { return bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0; }

// Puts one model's folder from the base `from` into the base `to`. A model already there stays
// and the source goes, unless both are one and the same files: a move never deletes the only copy.
core::Result<> move_model(const fs::path& from, const fs::path& to, std::string_view repository) {
  const auto source = model_folder(from, repository);
  const auto destination = model_folder(to, repository);
  std::error_code ec;
  if (model_hub::is_sound_weight_file(weight_file(to, repository))) {
    if (!fs::equivalent(weight_file(from, repository), weight_file(to, repository), ec)) fs::remove_all(source, ec);
    return {};
  }
  fs::create_directories(destination.parent_path(), ec);
  fs::rename(source, destination, ec);
  if (!ec) return {};

  // Across volumes, or onto an unfinished copy, a rename cannot do it. The copy goes to a staging
  // folder beside the destination and takes its place only when complete, so a half copy never
  // counts as downloaded; the source stays until then.
  const auto staging = destination.parent_path() / ("." + destination.filename().string() + ".moving");
  fs::remove_all(staging, ec);
  auto placed = [&source, &destination, &staging]() -> core::Result<> {
    if (auto copied = copy_dir_recursive(source, staging); !copied) return copied;
    std::error_code ec, absent;
    // What stands there is not a model (its weight file is missing or not whole): the complete
    // copy replaces it.
    if (fs::exists(fs::symlink_status(destination, absent))) fs::remove_all(destination, ec);
    if (!ec) fs::rename(staging, destination, ec);
    if (ec) return core::fail(ec.message());
    return {};
  }();
  if (!placed) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return placed;
  }
  fs::remove_all(source, ec);
  if (ec) return core::fail(ec.message());
  return {};
}

}  // namespace

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  const auto ca = fs::canonical(a, ea);
  const auto cb = fs::canonical(b, eb);
  if (!ea && !eb) return ca == cb;
  return components(a) == components(b);
}

core::Result<> copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return core::fail(ec.message());
  fs::directory_iterator it(source, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const auto target = destination / it->path().filename();
    // A link is followed for a file's content, never into a folder: a link to an ancestor cannot
    // make the copy endless.
    const auto type = it->symlink_status(ec).type();
    if (ec) break;
    if (type == fs::file_type::directory) {
      if (auto copied = copy_dir_recursive(it->path(), target); !copied) return copied;
    } else {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
      if (ec) break;
    }
  }
  if (ec) return core::fail(ec.message());
  return {};
}

ModelDirInfo get_whisper_model_dir() {
  const auto base = get_runtime_cache_base();
  std::error_code ec;
  fs::create_directories(base, ec);
  ModelDirInfo info;
  info.path = base.string();
  info.is_custom = custom_model_dir(get_whisper_settings()).has_value();
  QStorageInfo volume(QString::fromStdString(base.string()));
  if (volume.isValid() && volume.isReady()) {
    info.free_bytes = bytesOrZero(volume.bytesAvailable());
    info.total_bytes = bytesOrZero(volume.bytesTotal());
  }
  info.downloaded_count = count_downloaded_models_in(base);
  return info;
}

core::Result<ModelDirChange> set_whisper_model_dir(std::string path) {
  const fs::path chosen = trimmed(path);
  if (chosen.empty()) return core::fail("Model directory path is empty");
  // A relative folder would move with the program's working folder ("--help" would be a folder).
  if (!chosen.is_absolute()) return core::fail(core::ErrorKind::BadInput, "The model folder must be an absolute path");
  std::error_code ec;
  fs::create_directories(chosen, ec);
  if (ec) return core::fail(fmt::format("Could not create or access folder: {}", ec.message()));
  {
    QFile probe(QString::fromStdString((chosen / ".corvuline-write-test").string()));
    // Gone on every way out, a write that failed half-way included.
    const auto removeProbe = qScopeGuard([&probe] {
      probe.close();
      probe.remove();
    });
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate) || probe.write("ok", 2) != 2 || !probe.flush())
      return core::fail(fmt::format("That folder isn't writable: {}", probe.errorString().toStdString()));
  }
  const auto previous = get_runtime_cache_base();
  auto settings = get_whisper_settings();
  if (!settings) return core::fail(settings.error());
  settings->model_dir = chosen.string();
  if (auto saved = save_whisper_settings(*settings); !saved) return core::fail(saved.error());

  ModelDirChange change{previous.string(), same_folder(previous, chosen) ? 0 : count_downloaded_models_in(previous)};
  log()->info("[Whisper] Model directory set to {} (previous {} had {} models)", chosen.string(), change.previous_dir,
              change.models_in_previous);
  return change;
}

core::Result<> reveal_model_cache_in_explorer() {
  const auto base = get_runtime_cache_base();
  std::error_code ec;
  if (!fs::exists(base, ec)) {
    fs::create_directories(base, ec);
    if (ec) return core::fail(fmt::format("Failed to create cache directory: {}", ec.message()));
  }
  if (auto opened = platform::openPath(base.string()); !opened)
    return core::fail(fmt::format("Failed to open Finder: {}", opened.error()));
  return {};
}

QCoro::Task<> move_models(app::Handle handle, fs::path from, fs::path to) {
  auto listing = core::offThread([from] { return downloaded_models_in(from); });
  const auto models = co_await std::move(listing);
  const auto total = models.size();
  std::size_t moved = 0;
  for (const auto repository : models) {
    auto step = core::offThread([from, to, repository] { return move_model(from, to, repository); });
    const auto result = co_await std::move(step);
    if (!result) {
      log()->error("[Whisper] Failed to move {}: {}", repository, result.error());
      handle.emit("model-move-error", fmt::format("{}: {}", repository, result.error()));
      co_return;
    }
    ++moved;
    handle.emit("model-move-progress",
                core::json::Json{{"current", moved}, {"model", std::string(repository)}, {"total", total}});
  }
  log()->info("[Whisper] Moved {}/{} models to {}", moved, total, to.string());
  handle.emit("model-move-complete", core::json::Json{{"moved", moved}, {"total", total}});
}

QCoro::Task<core::Result<>> move_whisper_models(std::string from, std::string to, app::Handle& handle) {
  const fs::path source = trimmed(from);
  const fs::path destination = trimmed(to);
  if (same_folder(source, destination)) co_return core::fail("Source and destination are the same");
  core::spawn(move_models(handle, source, destination), "model move");
  co_return core::Result<>{};
}

}  // namespace whisper
