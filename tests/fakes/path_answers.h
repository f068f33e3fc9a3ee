#pragma once
// Misbehaviour on demand for an HTTP fake, by request path: canned answers in place of the
// service's own, and stalls that hold requests until they are cleared or the fake goes. It shares
// the fake's own lock, so a request sees the fake's data and these in one state.
#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/answer_control.h"

namespace fakes {

class PathAnswers {
 public:
  explicit PathAnswers(std::mutex& lock) : lock_(lock) {}

  // Requests for `path` get this status and body: the next `times` ones, or all until cleared when
  // `times` is 0. Status 0 (on an AnswerControlServer): the request is handled, then its connection
  // closes with no answer.
  void answer(const std::string& path, int status, std::string body, int times) {
    std::lock_guard lk(lock_);
    canned_.push_back({path, status, std::move(body), times});
  }
  void stall(const std::string& path) {
    std::lock_guard lk(lock_);
    stalls_.push_back(path);
  }
  // The canned answers and the stalls; stalled requests go on.
  void clear() {
    {
      std::lock_guard lk(lock_);
      canned_.clear();
      stalls_.clear();
    }
    unstalled_.notify_all();
  }
  // The fake is going: stalled requests end unanswered.
  void close() {
    {
      std::lock_guard lk(lock_);
      closing_ = true;
    }
    unstalled_.notify_all();
  }

  // In a handler, with the fake's lock held by `lk`: waits while `path` is stalled, then answers
  // the canned answer for it. True when the request is done with here (answered, or the fake is
  // going); false when the service's own answer is wanted.
  bool intercept(std::unique_lock<std::mutex>& lk, const std::string& path, httplib::Response& res,
                 const char* contentType) {
    unstalled_.wait(lk, [&] { return closing_ || std::ranges::find(stalls_, path) == stalls_.end(); });
    if (closing_) return true;
    auto canned = std::ranges::find_if(canned_, [&](const Canned& c) { return c.path == path; });
    if (canned == canned_.end()) return false;
    if (canned->status == 0) AnswerControlServer::dropAnswer();
    res.status = canned->status == 0 ? 500 : canned->status;
    res.set_content(canned->body, contentType);
    if (canned->times > 0 && --canned->times == 0) canned_.erase(canned);
    return true;
  }

 private:
  struct Canned {
    std::string path;
    int status;
    std::string body;
    int times;
  };

  std::mutex& lock_;
  std::condition_variable unstalled_;
  bool closing_ = false;
  std::vector<Canned> canned_;
  std::vector<std::string> stalls_;
};

}  // namespace fakes
