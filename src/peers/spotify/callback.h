#pragma once
// The one-step sign-in's loopback listener: it serves exactly one connection on 127.0.0.1, reads
// one request of at most 4096 bytes, answers it with a small page, and hands what the browser
// brought back to the sign-in waiting for it. Like the shell's loopback server, it takes only the
// methods HTTP defines, in their case (501 otherwise), and an HTTP/1.1 request only with a Host
// (400 otherwise); its other reading is lenient.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/async.h"
#include "core/result.h"

namespace spotify {

// What the browser brought back: the code and the state, or the failure text.
struct CallbackCode {
  std::string code;
  std::string state;
};
using CallbackOutcome = core::Result<CallbackCode>;
// nullopt: the sign-in's wait is over (timed out).
using CallbackChannel = core::OneShot<std::optional<CallbackOutcome>>;

// Shared by the sign-in and its listener: where the listener sends its outcome (it takes the
// sender out, so only one outcome is ever sent), and the switch that ends the listener early.
struct CallbackSlot {
  std::shared_ptr<CallbackChannel::Sender> sender;
  // Ends the listener at its current wait; nothing is sent then.
  void stop();
  bool stopped() const { return stopped_; }

  // The listener's current wait, woken by stop().
  std::shared_ptr<core::OneShot<bool>::Sender> wake;

 private:
  bool stopped_ = false;
};

// The outcome of the bytes read from the connection.
CallbackOutcome callbackOutcome(std::string_view request);
// The whole answer, byte for byte, for an outcome.
std::string callbackAnswer(const CallbackOutcome& outcome);

// Listens on 127.0.0.1:{port}, serves one connection and ends. Errors (listening, accepting,
// reading) are its own result, and nothing is sent into the slot then.
QCoro::Task<core::Result<>> run_callback_server(std::uint16_t port, std::shared_ptr<CallbackSlot> slot);

}  // namespace spotify
