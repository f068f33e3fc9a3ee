#pragma once
// An httplib server whose handlers can spoil their own answer, as a connection that breaks on the
// way back does: the request is handled as usual (the fake has acted on it), then the connection
// closes with none of the answer sent, or with only part of its body. One request a connection;
// answers are not compressed.
#include <httplib.h>

#include <cstddef>

namespace fakes {

class AnswerControlServer : public httplib::Server {
 public:
  // From a handler, for the request it is answering: nothing of the answer is sent.
  static void dropAnswer();
  // From a handler: the status line and headers go out, then only `bytes` of the body.
  static void cutBodyAfter(std::size_t bytes);

 private:
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace fakes
