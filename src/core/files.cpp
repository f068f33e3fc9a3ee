#include "core/files.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <map>
#include <mutex>
#include <system_error>

#include "core/logging.h"

namespace core::files {
namespace {

std::mutex badMutex;
std::map<std::filesystem::path, std::string>& badFiles() {
  static std::map<std::filesystem::path, std::string> files;
  return files;
}

QString qpath(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

}  // namespace

Result<std::optional<std::string>> readIfExists(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::optional<std::string>();
  QFile f(qpath(path));
  if (!f.open(QIODevice::ReadOnly)) return fail(f.errorString().toStdString());
  QByteArray bytes = f.readAll();
  if (f.error() != QFile::NoError) return fail(f.errorString().toStdString());
  return std::optional<std::string>(bytes.toStdString());
}

void markUnreadable(const std::filesystem::path& path, std::string reason) {
  std::lock_guard lk(badMutex);
  badFiles()[path] = std::move(reason);
}

Result<std::filesystem::path> setAside(const std::filesystem::path& path, std::string_view reason) {
  auto stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMddTHHmmsszzzZ").toStdString();
  auto target = path;
  target += ".bad-" + stamp;
  std::error_code ec;
  std::filesystem::rename(path, target, ec);
  if (ec) return fail(fmt::format("Could not move {} aside: {}", path.string(), ec.message()));
  log("files")->error("{} could not be read ({}); kept it as {}", path.string(), reason, target.string());
  return target;
}

Result<> writeWhole(const std::filesystem::path& path, std::string_view bytes, bool ownerOnly) {
  {
    std::lock_guard lk(badMutex);
    auto it = badFiles().find(path);
    if (it != badFiles().end()) {
      std::error_code ec;
      if (std::filesystem::exists(path, ec)) {
        auto moved = setAside(path, it->second);
        if (!moved) return fail(moved.error());
      }
      badFiles().erase(it);
    }
  }
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail(ec.message());

  QSaveFile f(qpath(path));
  if (!f.open(QIODevice::WriteOnly)) return fail(f.errorString().toStdString());
  if (ownerOnly) f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (f.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
    f.cancelWriting();
    return fail(f.errorString().toStdString());
  }
  if (!f.commit()) return fail(f.errorString().toStdString());
  return {};
}

Result<bool> removeFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return false;
  {
    std::lock_guard lk(badMutex);
    auto it = badFiles().find(path);
    if (it != badFiles().end()) {
      auto moved = setAside(path, it->second);
      if (!moved) return fail(moved.error());
      badFiles().erase(it);
      return true;
    }
  }
  if (!std::filesystem::remove(path, ec) && ec) return fail(ec.message());
  return true;
}

}  // namespace core::files
