/*
 * A download starts at the resolve route, which redirects small files to the cache route and the
 * weight file to the store route, where the body is sent in steps. Requests are served on the HTTP
 * server's threads while the test calls the setters, so mutex_ guards the published files, the
 * request log, the fault, the rate and the flags. changed_ wakes both a test waiting in stalled()
 * and a body that is waiting when the hub stops.
 */
#include "fakes/model_hub/server.h"

#include <QCryptographicHash>
#include <QFile>

#include <stdexcept>

namespace fakes {
namespace {

constexpr const char* kLargeFile = "model.safetensors";

std::string sha256(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

std::string readAll(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path);
  return file.readAll().toStdString();
}

}  // namespace

ModelHub::ModelHub() {
  // One request a connection: a connection kept alive would hold the server up for seconds at stop.
  server_.set_keep_alive_max_count(1);
  server_.set_logger([this](const httplib::Request& req, const httplib::Response&) {
    std::lock_guard lk(mutex_);
    requests_.push_back(req.method + " " + req.path);
  });

  // The first group may contain slashes and the file may not: "/org/name/resolve/main/config.json"
  // gives "org/name" and "config.json".
  server_.Get(R"(/(.+)/resolve/main/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string repository = req.matches[1], file = req.matches[2];
    std::lock_guard lk(mutex_);
    auto repo = repositories_.find(repository);
    if (repo == repositories_.end()) {
      res.status = 401;
      res.set_header("X-Error-Code", "RepositoryNotFound");
      res.set_content("Repository not found", "text/plain");
      return;
    }
    auto entry = repo->second.find(file);
    if (entry == repo->second.end()) {
      res.status = 404;
      res.set_header("X-Error-Code", "EntryNotFound");
      res.set_content("Entry not found", "text/plain");
      return;
    }
    if (file != kLargeFile) {
      // As the hub does for small files: a redirect within itself, to a cached copy.
      res.status = 307;
      res.set_header("Location", "/api/resolve-cache/models/" + repository + "/main/" + file);
      return;
    }
    res.status = 302;
    // url() takes no lock, so it can be called here with mutex_ held; a member that locks it would
    // deadlock.
    res.set_header("Location", (storeOrigin_.empty() ? url() : storeOrigin_) + "/store/" + repository + "/" + file);
    res.set_header("X-Linked-Size", std::to_string(entry->second.size()));
    // The false hash is a well-formed digest of the bytes plus one "x". The body is sent
    // unchanged, so just the client's checksum test can notice.
    const auto hash = fault_ == Fault::WrongHash ? sha256(entry->second + "x") : sha256(entry->second);
    res.set_header("X-Linked-Etag", "\"" + hash + "\"");
  });

  server_.Get(R"(/api/resolve-cache/models/(.+)/main/([^/]+))",
              [this](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lk(mutex_);
                auto repo = repositories_.find(req.matches[1]);
                if (repo == repositories_.end() || !repo->second.contains(req.matches[2])) {
                  res.status = 404;
                  return;
                }
                res.set_content(repo->second[req.matches[2]], "application/octet-stream");
              });

  server_.Get(R"(/store/(.+)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string repository = req.matches[1], file = req.matches[2];
    std::string bytes;
    Fault fault;
    std::size_t rate;
    {
      std::lock_guard lk(mutex_);
      auto repo = repositories_.find(repository);
      if (repo == repositories_.end() || !repo->second.contains(file)) {
        res.status = 404;
        return;
      }
      // Copied under the lock because the body is produced after this handler returns. A
      // publish(), setFault() or setRate() during a transfer therefore affects later transfers
      // alone.
      bytes = repo->second[file];
      fault = fault_;
      rate = rate_;
    }
    const auto size = bytes.size();
    res.set_content_provider(
        size, "application/octet-stream",
        [this, bytes = std::move(bytes), fault, rate](size_t offset, size_t length, httplib::DataSink& sink) {
          // Rounded down: with 11 bytes, the first 5 are sent, and the call at offset 5 stalls or
          // cuts. Returning false ends the body short of its declared size.
          const size_t half = bytes.size() / 2;
          if (fault == Fault::Stall || fault == Fault::CutBody) {
            if (offset < half) {
              sink.write(bytes.data() + offset, std::min(length, half - offset));
              return true;
            }
            if (fault == Fault::CutBody) return false;
            std::unique_lock lk(mutex_);
            // Stays set for the hub's lifetime, so after one stall stalled() returns true at once.
            stalling_ = true;
            changed_.notify_all();
            changed_.wait(lk, [this] { return stopping_; });
            return false;
          }
          if (rate > 0) {
            // A tenth of a second's worth at a time; a stopping hub ends the body.
            std::unique_lock lk(mutex_);
            if (changed_.wait_for(lk, std::chrono::milliseconds(100), [this] { return stopping_; })) return false;
            lk.unlock();
            // A rate of 50000 sends 5000 bytes per step. A rate below 10 would round to 0 and make
            // no progress, so at least one byte goes out. The lock is released first, so a slow
            // client does not block the setters.
            sink.write(bytes.data() + offset, std::min<size_t>({length, std::max<size_t>(rate / 10, 1)}));
            return true;
          }
          sink.write(bytes.data() + offset, std::min<size_t>(length, 1 << 16));
          return true;
        });
  });

  // Binding happens before the thread starts, so url() has the real port once the constructor
  // returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the model hub could not bind");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

ModelHub::~ModelHub() {
  {
    std::lock_guard lk(mutex_);
    // Set under the lock so that a body about to wait cannot miss the wake-up. It must come before
    // stop() and join(), since a stalled body would otherwise hold its thread forever.
    stopping_ = true;
  }
  changed_.notify_all();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string ModelHub::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void ModelHub::setStoreOrigin(std::string origin) {
  std::lock_guard lk(mutex_);
  storeOrigin_ = std::move(origin);
}

void ModelHub::publish(const std::string& repository, const std::string& file, std::string bytes) {
  std::lock_guard lk(mutex_);
  repositories_[repository][file] = std::move(bytes);
}

void ModelHub::publishFolder(const std::string& repository, const std::string& folder) {
  // publish() takes the lock for each file, so a client can see the configuration before the
  // weights. If the weights cannot be read, the configuration stays published.
  publish(repository, "config.json", readAll(folder + "/config.json"));
  publish(repository, kLargeFile, readAll(folder + "/" + kLargeFile));
}

void ModelHub::withdraw(const std::string& repository, const std::string& file) {
  std::lock_guard lk(mutex_);
  // The repository's entry remains even when empty, so a withdrawn file gives 404 and not the 401
  // of an unknown repository.
  repositories_[repository].erase(file);
}

void ModelHub::setFault(Fault fault) {
  std::lock_guard lk(mutex_);
  fault_ = fault;
}

void ModelHub::setRate(std::size_t bytesPerSecond) {
  std::lock_guard lk(mutex_);
  rate_ = bytesPerSecond;
}

std::vector<std::string> ModelHub::requests() const {
  std::lock_guard lk(mutex_);
  return requests_;
}

bool ModelHub::stalled(std::chrono::milliseconds limit) {
  std::unique_lock lk(mutex_);
  return changed_.wait_for(lk, limit, [this] { return stalling_; });
}

}  // namespace fakes
