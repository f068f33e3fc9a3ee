#pragma once
// A loopback model hub: "/{repository}/resolve/main/{file}" redirects the small files to a
// cached copy on the hub itself and sends the weight file, as the hub sends files of large-file storage, through a redirect to its
// store that carries X-Linked-Size and X-Linked-Etag. Missing files get 404 with
// "X-Error-Code: EntryNotFound", unknown repositories 401 with "RepositoryNotFound". On demand
// the store stalls mid-body, cuts the body short, or the redirect lies about the checksum; and it
// can send at a slow rate, so that a download takes a while.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

class ModelHub {
 public:
  enum class Fault { None, Stall, CutBody, WrongHash };

  ModelHub();
  ~ModelHub();
  std::string url() const;

  void publish(const std::string& repository, const std::string& file, std::string bytes);
  // Publishes the two files of a model folder the speech tests made (config.json and the weights).
  void publishFolder(const std::string& repository, const std::string& folder);
  void withdraw(const std::string& repository, const std::string& file);
  void setFault(Fault fault);
  // The store's bytes per second from the next transfer on; 0 (the default) sends at full speed.
  void setRate(std::size_t bytesPerSecond);
  // Where the weight file's redirect sends the client ("scheme://host:port"): the hub itself
  // unless set, as to a TLS front of it (the real store is a host of its own).
  void setStoreOrigin(std::string origin);
  // "METHOD path" of every request, in order.
  std::vector<std::string> requests() const;
  // True once a stalled transfer holds part of its body back (false when none did in the limit).
  bool stalled(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::map<std::string, std::string>> repositories_;
  std::vector<std::string> requests_;
  Fault fault_ = Fault::None;
  std::size_t rate_ = 0;
  std::string storeOrigin_;
  bool stalling_ = false;
  bool stopping_ = false;
};

}  // namespace fakes
