// Peers that never stop talking: an HTTP answer without end, one that trickles for ever, one that
// announces a length it never reaches, a chat line without a line end. Memory stays bounded, the
// client gives up with a clear error, and the event loop goes on answering the page meanwhile.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The checkers' runtime counts the heap's live bytes (g++ ships no header declaring it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#define CORVULINE_CHECKED_HEAP 1
#else
#define CORVULINE_CHECKED_HEAP 0
#endif

#include "app/program.h"
#include "peers/twitch/irc/connection.h"
#include "core/async.h"
#include "core/http.h"
#include "fakes/endless/server.h"
#include "support/support.h"

namespace {

using namespace std::chrono_literals;
using fakes::EndlessPeer;
using testing_support::call;

// The process's resident memory now, in bytes. Under the memory and thread checkers, the bytes the
// heap holds for the program: the address checker keeps freed blocks resident on purpose (its
// quarantine, to catch late uses), and both grow their shadow memory with every block touched.
std::int64_t residentBytes() {
#if CORVULINE_CHECKED_HEAP
  return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6)) * 1024;
  return 0;
#endif
}

// While it lives: the longest the event loop went without turning, the most resident memory, and
// the slowest answer to a page command asked every 100 ms.
class LoopWatch {
 public:
  explicit LoopWatch(app::Program& core) : core_(core) {
    baseline_ = peak_ = residentBytes();
    clock_.start();
    ticks_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks_, &QTimer::timeout, [this] {
      const auto now = clock_.elapsed();
      longestStall_ = std::max<std::int64_t>(longestStall_, now - last_);
      last_ = now;
      peak_ = std::max<std::int64_t>(peak_, residentBytes());
      if (now - lastAsked_ >= 100 && !asking_) ask();
    });
    ticks_.start(5);
  }

  std::int64_t longestStallMs() const { return longestStall_; }
  std::int64_t growthBytes() const { return peak_ - baseline_; }
  std::int64_t slowestAnswerMs() const { return slowestAnswer_; }
  int answered() const { return answered_; }

 private:
  void ask() {
    asking_ = true;
    lastAsked_ = clock_.elapsed();
    core::spawn(
        [](LoopWatch* self, std::int64_t askedAt) -> QCoro::Task<> {
          auto calling = self->core_.call("get_chat_status", "{}");
          auto reply = co_await std::move(calling);
          if (reply.ok) ++self->answered_;
          self->slowestAnswer_ = std::max<std::int64_t>(self->slowestAnswer_, self->clock_.elapsed() - askedAt);
          self->asking_ = false;
        }(this, lastAsked_),
        "page command");
  }

  app::Program& core_;
  QElapsedTimer clock_;
  QTimer ticks_;
  std::int64_t last_ = 0, longestStall_ = 0, lastAsked_ = -1000, slowestAnswer_ = 0;
  std::int64_t baseline_ = 0, peak_ = 0;
  bool asking_ = false;
  int answered_ = 0;
};

constexpr std::int64_t kMiB = 1024 * 1024;

TEST(EndlessPeers, AnHttpAnswerIsCappedOrCutOffNamingThePeerWhileThePageIsAnswered) {
  struct Case {
    EndlessPeer::Mode mode;
    std::chrono::milliseconds wholeLimit;
    bool tooLarge, timedOut;
    const char* error;
  };
  const Case cases[] = {
      {EndlessPeer::Mode::FloodBody, 60s, true, false, "Twitch's answer is larger than 16 MiB"},
      {EndlessPeer::Mode::AnnouncedHuge, 60s, true, false, "Twitch's answer is larger than 16 MiB"},
      // Bytes that keep coming never trip the silence limit; the whole-request limit ends it.
      {EndlessPeer::Mode::TrickleBody, 2s, false, true, "no complete answer within 2 seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EndlessPeer peer(c.mode);
    app::Program core;
    std::optional<core::http::Reply> reply;
    {
      LoopWatch watch(core);
      core::http::Request request{
          .url = peer.httpUrl() + "/helix/streams", .wholeLimit = c.wholeLimit, .peer = "Twitch"};
      reply = testing_support::run(core::http::send(std::move(request)), 30s);
      std::printf(
          "[ figures ] %s: %.1f MiB sent by the peer, memory grew %.1f MiB at most, longest loop stall %lld ms, "
          "slowest page answer %lld ms (%d answered)\n",
          c.error, static_cast<double>(peer.sent()) / kMiB, static_cast<double>(watch.growthBytes()) / kMiB,
          static_cast<long long>(watch.longestStallMs()), static_cast<long long>(watch.slowestAnswerMs()),
          watch.answered());
      EXPECT_LT(watch.growthBytes(), 64 * kMiB);
      EXPECT_LT(watch.slowestAnswerMs(), 1000);
    }
    EXPECT_FALSE(reply->sent);
    EXPECT_FALSE(reply->success());
    EXPECT_EQ(reply->tooLarge, c.tooLarge);
    EXPECT_EQ(reply->timedOut, c.timedOut);
    EXPECT_TRUE(reply->body.empty());
    EXPECT_EQ(reply->error, c.error);
  }
}

TEST(EndlessPeers, AStreamedDownloadStopsAtItsCapAndOnlyThere) {
  EndlessPeer peer(EndlessPeer::Mode::FloodBody);
  std::int64_t handed = 0;
  core::http::Download sink{nullptr, [&](const QByteArray& chunk) { handed += chunk.size(); }, nullptr, 3 * kMiB};
  auto reply = testing_support::run(
      core::http::download({.url = peer.httpUrl() + "/model.safetensors", .peer = "the model hub"}, std::move(sink)),
      30s);
  EXPECT_TRUE(reply.tooLarge);
  EXPECT_FALSE(reply.sent);
  EXPECT_LE(handed, 3 * kMiB) << "nothing past the cap is handed on";
  EXPECT_EQ(reply.error, "the model hub's answer is larger than 3 MiB");
}

TEST(EndlessPeers, AChatLineWithoutEndIsGivenUpWithoutStallingTheLoop) {
  EndlessPeer peer(EndlessPeer::Mode::EndlessLine);
  app::Program core;
  LoopWatch watch(core);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto line = testing_support::run(twitch_chat::IrcLine::open(peer.ircUrl()));
    ASSERT_TRUE(line) << line.error().text;
    auto got = testing_support::run(line->readLine(std::chrono::milliseconds(20'000)), 30s);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, "line too long");
    line->close();
  }
  testing_support::spin(1s);
  std::printf(
      "[ figures ] endless chat line: %.1f MiB sent by the peer over %d connections, memory grew %.1f MiB "
      "at most, longest loop stall %lld ms, slowest page answer %lld ms (%d answered)\n",
      static_cast<double>(peer.sent()) / kMiB, peer.accepted(), static_cast<double>(watch.growthBytes()) / kMiB,
      static_cast<long long>(watch.longestStallMs()), static_cast<long long>(watch.slowestAnswerMs()),
      watch.answered());
  EXPECT_LT(watch.growthBytes(), 64 * kMiB);
  EXPECT_LT(watch.slowestAnswerMs(), 1000);
}

}  // namespace
