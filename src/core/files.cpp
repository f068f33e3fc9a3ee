#include "core/files.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>

#include "core/logging.h"

namespace core::files {
namespace {

namespace fs = std::filesystem;

QString qpath(const fs::path& p) { return QString::fromStdString(p.string()); }

std::string reasonOf(const QFileDevice& f) { return f.errorString().toStdString(); }

// Which logs exist, the newest in use. Held while a file is noted, so a log that goes waits for
// that call to end.
struct InUse {
  std::mutex mutex;
  std::vector<SetAsideLog*> logs;
};

InUse& inUse() {
  static InUse logs;  // only which owner's log is in use; the files are the owner's record
  return logs;
}

// The existing file's bytes fail the check: set them aside. A file that cannot be read is left
// alone and the caller stops, so nothing replaces what could not be looked at.
Result<> setAsideIfDamaged(const fs::path& path, const ContentCheck& check) {
  if (!check) return {};
  auto before = readIfExists(path);
  if (!before) return fail(before.error());
  if (!*before) return {};
  if (auto sound = check(**before); !sound) {
    if (auto moved = setAside(path, sound.error().text); !moved) return fail(moved.error());
  }
  return {};
}

}  // namespace

bool isUtf8(std::string_view bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString decoded = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return !decoder.hasError();
}

Result<std::optional<std::string>> readIfExists(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::optional<std::string>();
  QFile f(qpath(path));
  if (!f.open(QIODevice::ReadOnly)) return fail(reasonOf(f));
  QByteArray bytes = f.readAll();
  if (f.error() != QFile::NoError) return fail(reasonOf(f));
  return std::optional<std::string>(bytes.toStdString());
}

Result<fs::path> setAside(const fs::path& path, std::string_view reason) {
  const auto stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMddTHHmmsszzzZ").toStdString();
  auto target = path;
  target += ".bad-" + stamp;
  // Never over an earlier copy, however close together two of them come.
  std::error_code ec;
  for (int n = 1; fs::exists(fs::symlink_status(target, ec)); ++n) {
    target = path;
    target += fmt::format(".bad-{}-{}", stamp, n);
  }
  fs::rename(path, target, ec);
  if (ec) return fail(fmt::format("Could not move {} aside: {}", path.string(), ec.message()));
  log("files")->error("{} is damaged ({}); kept it as {}", path.string(), reason, target.string());

  auto& logs = inUse();
  std::lock_guard lk(logs.mutex);
  if (!logs.logs.empty()) logs.logs.back()->note({path, target});
  return target;
}

SetAsideLog::SetAsideLog() {
  auto& logs = inUse();
  std::lock_guard lk(logs.mutex);
  logs.logs.push_back(this);
}

SetAsideLog::~SetAsideLog() {
  auto& logs = inUse();
  std::lock_guard lk(logs.mutex);
  std::erase(logs.logs, this);
}

void SetAsideLog::note(SetAside aside) {
  std::lock_guard lk(mutex_);
  files_.push_back(std::move(aside));
  for (const auto& [id, listener] : listeners_) listener(files_.back());
}

std::vector<SetAside> SetAsideLog::files() const {
  std::lock_guard lk(mutex_);
  return files_;
}

int SetAsideLog::watch(std::function<void(const SetAside&)> listener) {
  std::lock_guard lk(mutex_);
  const int id = nextId_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void SetAsideLog::unwatch(int id) {
  std::lock_guard lk(mutex_);
  listeners_.erase(id);
}

std::vector<SetAside> setAsideFiles() {
  auto& logs = inUse();
  std::lock_guard lk(logs.mutex);
  return logs.logs.empty() ? std::vector<SetAside>{} : logs.logs.back()->files();
}

Result<> writeWhole(const fs::path& path, std::string_view bytes, const Options& options) {
  if (auto checked = setAsideIfDamaged(path, options.check); !checked) return checked;
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(ec.message());

  QSaveFile f(qpath(path));
  // Unbuffered, so that every write reaches the system and answers its error: a buffered rest
  // that fails to flush inside commit() would pass unnoticed and leave a cut file.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return fail(reasonOf(f));
  if (options.ownerOnly && !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    return fail(reasonOf(f));
  // A short write is followed by another one, which answers the system's reason for stopping.
  // Returning without commit() discards the temporary file.
  const auto size = static_cast<qint64>(bytes.size());
  for (qint64 done = 0; done < size;) {
    const qint64 n = f.write(bytes.data() + done, size - done);
    if (n <= 0) return fail(reasonOf(f));
    done += n;
  }
  if (!f.flush()) return fail(reasonOf(f));
  // On disk before the rename, so that a crash after it cannot leave an empty file in its place.
  if (::fsync(f.handle()) != 0) return fail(std::generic_category().message(errno));
  if (!f.commit()) return fail(reasonOf(f));
  return {};
}

Result<bool> removeFile(const fs::path& path, const ContentCheck& check) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return false;
  if (auto checked = setAsideIfDamaged(path, check); !checked) return fail(checked.error());
  if (!fs::remove(path, ec) && ec) return fail(ec.message());
  return true;
}

}  // namespace core::files
