// Round trips through obs::send_obs_request_with_response against the loopback obs-websocket
// fake, beside a bare QWebSocket client that sends the same frames to the same server and reads
// each answer's id, the least any client does: 1,000 sequential requests and 1,000 in flight, in
// five alternating rounds, with the median over the rounds of each figure. Target: our sequential
// p50 and our in-flight total within 1.10 times the bare client's, and the p50 under 2 ms.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/state.h"
#include "features/obs/connection.h"
#include "core/async.h"
#include "core/json.h"
#include "core/logging.h"
#include "fakes/obs/server.h"
#include "platform/secrets.h"

namespace {

using Clock = std::chrono::steady_clock;
using core::json::Json;
// Requests in each measured run: 1,000 one after the other, or 1,000 at once.
constexpr int kRequests = 1000;
// Sequential requests made by each side before the measured rounds; their figures are thrown away.
constexpr int kWarmup = 100;

// p50 and p99 are in microseconds, totalMs in milliseconds, so callers of figures() divide since()
// by 1000 for the total alone.
struct Figures {
  double p50 = 0;
  double p99 = 0;
  double totalMs = 0;
};

// Takes the samples by value because it sorts them. The index is cut down to a whole number: of
// 1,000 samples, p50 is index 499 (0.50 * 999 = 499.5) and p99 is index 989 (989.01). There must
// be at least one sample, since size() - 1 wraps round on an empty vector.
Figures figures(std::vector<double> micros, double totalMs) {
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))]; };
  return Figures{at(0.50), at(0.99), totalMs};
}

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Blocks on a coroutine from plain code by running a nested event loop until the result is stored.
// The task, the result and the loop go in as parameters, not captures: parameters live in the
// coroutine's frame, while the lambda object is gone once the spawn statement ends. The two
// references stay valid because this function outlives the wait.
template <class T>
T runLoop(QCoro::Task<T> task) {
  QEventLoop loop;
  std::optional<T> out;
  core::spawn(
      [](QCoro::Task<T> t, std::optional<T>& out, QEventLoop& loop) -> QCoro::Task<> {
        out.emplace(co_await std::move(t));
        loop.quit();
      }(std::move(task), out, loop),
      "bench");
  // A task that finished inside spawn has already called quit(), which does nothing to a loop not
  // yet running; exec() would then wait forever.
  if (!out) loop.exec();
  return std::move(*out);
}

// The id is the number in decimal, which is what Bare compares or looks up when the answer comes
// back.
std::string frame(int n) {
  return core::json::dump(Json{{"op", 6}, {"d", {{"requestType", "GetVersion"}, {"requestId", std::to_string(n)}}}});
}

// ---- our layer ----------------------------------------------------------------------------------

QCoro::Task<Figures> oursSequential(obs::Session& session, int count) {
  std::vector<double> micros;
  const auto all = Clock::now();
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    auto pendingAnswer = obs::send_obs_request_with_response(session, "GetVersion");
    auto answer = co_await std::move(pendingAnswer);
    if (!answer) std::fprintf(stderr, "request failed: %s\n", answer.error().text.c_str());
    micros.push_back(since(start));
  }
  co_return figures(micros, since(all) / 1000.0);
}

QCoro::Task<Figures> oursInFlight(obs::Session& session, int count) {
  // Sized in full before any request starts: each coroutine keeps a reference to its own slot, and
  // a vector that grew would move the slots away.
  std::vector<double> micros(static_cast<std::size_t>(count));
  auto [tx, rx] = core::OneShot<bool>::make();
  auto left = std::make_shared<int>(count);
  const auto all = Clock::now();
  for (int i = 0; i < count; ++i) {
    core::spawn(
        [](obs::Session& session, double& slot, std::shared_ptr<int> left,
           std::shared_ptr<core::OneShot<bool>::Sender> tx) -> QCoro::Task<> {
          // Taken inside each coroutine, so a sample also holds the time its request waits behind
          // the others in flight.
          const auto start = Clock::now();
          auto pendingAnswer2 = obs::send_obs_request_with_response(session, "GetVersion");
          auto answer = co_await std::move(pendingAnswer2);
          if (!answer) std::fprintf(stderr, "request failed: %s\n", answer.error().text.c_str());
          slot = since(start);
          // Whichever request finishes last wakes the waiting coroutine, whatever order the
          // answers come in.
          if (--*left == 0) tx->send(true);
        }(session, micros[static_cast<std::size_t>(i)], left, tx),
        "bench request");
  }
  // Drops this coroutine's own hold on the sender, leaving it to the requests alone.
  tx.reset();
  co_await rx;
  co_return figures(micros, since(all) / 1000.0);
}

// ---- the bare client ----------------------------------------------------------------------------

class Bare {
 public:
  // Returns once the handshake is done: the first message is answered with the identify frame, and
  // the second ends the loop. The handler is connected before the socket opens so that neither is
  // missed, and removed afterwards because it refers to locals.
  explicit Bare(std::uint16_t port) {
    QEventLoop loop;
    int step = 0;
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, &loop, [&](const QString&) {
      if (step++ == 0) {
        socket_.sendTextMessage(R"({"op":1,"d":{"rpcVersion":1,"eventSubscriptions":65536}})");
      } else {
        loop.quit();
      }
    });
    QWebSocketHandshakeOptions options;
    options.setSubprotocols({QStringLiteral("obswebsocket.json")});
    socket_.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)), options);
    loop.exec();
    QObject::disconnect(&socket_, nullptr, &loop, nullptr);
  }

  Figures sequential(int count) {
    std::vector<double> micros;
    QEventLoop loop;
    // Both the id of the request now out and the number answered so far. Ids start again at 0 in
    // every run, so no answer from an earlier run may still be on its way.
    int n = 0;
    Clock::time_point start;
    const auto all = Clock::now();
    auto next = [&] {
      start = Clock::now();
      socket_.sendTextMessage(QString::fromStdString(frame(n)));
    };
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, &loop, [&](const QString& text) {
      auto answer = Json::parse(text.toStdString());
      if (answer["d"]["requestId"].get<std::string>() != std::to_string(n)) return;
      micros.push_back(since(start));
      if (++n == count) return loop.quit();
      next();
    });
    next();
    loop.exec();
    QObject::disconnect(&socket_, nullptr, &loop, nullptr);
    return figures(micros, since(all) / 1000.0);
  }

  // Sends all the frames first and then reads: answers are delivered by the event loop, which runs
  // only from exec() on, so the map cannot empty before the last request is in it.
  Figures inFlight(int count) {
    std::vector<double> micros;
    std::unordered_map<std::string, Clock::time_point> started;
    QEventLoop loop;
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, &loop, [&](const QString& text) {
      auto answer = Json::parse(text.toStdString());
      auto it = started.find(answer["d"]["requestId"].get<std::string>());
      // Erasing an id once answered means a repeated or unknown id adds no sample.
      if (it == started.end()) return;
      micros.push_back(since(it->second));
      started.erase(it);
      if (started.empty()) loop.quit();
    });
    const auto all = Clock::now();
    for (int i = 0; i < count; ++i) {
      started[std::to_string(i)] = Clock::now();
      socket_.sendTextMessage(QString::fromStdString(frame(i)));
    }
    loop.exec();
    QObject::disconnect(&socket_, nullptr, &loop, nullptr);
    return figures(micros, since(all) / 1000.0);
  }

 private:
  QWebSocket socket_;
};

void print(const char* what, const Figures& f) {
  std::printf("  %-34s p50 %8.1f us   p99 %8.1f us   total %8.1f ms\n", what, f.p50, f.p99, f.totalMs);
}

}  // namespace

int main(int argc, char** argv) {
  // A private home: connecting saves the connection settings.
  QTemporaryDir home;
  setenv("HOME", home.path().toUtf8().constData(), 1);
  setenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8().constData(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8().constData(), 1);
  // Quiet by default, but a level already set in the environment wins. It has to be set before
  // initLogging() runs.
  if (!std::getenv("CORVULINE_LOG")) setenv("CORVULINE_LOG", "warn", 1);
  QCoreApplication app(argc, argv);
  core::initLogging();
  secrets::install(std::make_shared<secrets::MemoryStore>());

  fakes::FakeObs server;
  // Both sides get this same fixed answer, so neither has more to read than the other.
  server.handler = [](const std::string& type, const Json&) -> std::optional<fakes::ObsReply> {
    if (type != "GetVersion") return std::nullopt;
    return fakes::ObsReply::success(
        Json{{"obsVersion", "29.0.2"}, {"obsWebSocketVersion", "5.1.0"}, {"rpcVersion", 1}});
  };

  state::AppState state;
  app::Handle handle;  // no page to tell of OBS's events
  auto connected =
      runLoop(obs::connect_obs(obs::OBSConnectionConfig{"127.0.0.1", server.port(), std::nullopt}, state.obs, handle));
  if (!connected) {
    std::fprintf(stderr, "connect failed: %s\n", connected.error().text.c_str());
    return 1;
  }
  Bare bare(server.port());

  runLoop(oursSequential(*state.obs.session, kWarmup));
  bare.sequential(kWarmup);

  // Alternating rounds, so that a busy moment of the machine does not land on one side only.
  constexpr int kRounds = 5;
  std::vector<Figures> bareSeq, oursSeq, bareFlight, oursFlight;
  for (int round = 0; round < kRounds; ++round) {
    // The fake keeps every request it saw; a growing list would cost whichever side it grows on.
    server.requests.clear();
    // Room for the round's four runs of 1,000 requests, so the list need not reallocate while a
    // run is timed.
    server.requests.reserve(static_cast<std::size_t>(4 * kRequests));
    bareSeq.push_back(bare.sequential(kRequests));
    oursSeq.push_back(runLoop(oursSequential(*state.obs.session, kRequests)));
    bareFlight.push_back(bare.inFlight(kRequests));
    oursFlight.push_back(runLoop(oursInFlight(*state.obs.session, kRequests)));
  }
  // Takes the median of each figure by itself, so the p50, p99 and total shown may come from
  // different rounds. With five rounds it is the third smallest value.
  auto median = [](const std::vector<Figures>& rounds) {
    auto pick = [&](double Figures::*member) {
      std::vector<double> values;
      for (const auto& f : rounds) values.push_back(f.*member);
      std::sort(values.begin(), values.end());
      return values[values.size() / 2];
    };
    return Figures{pick(&Figures::p50), pick(&Figures::p99), pick(&Figures::totalMs)};
  };

  std::printf("obs_roundtrip: %d requests against a loopback obs-websocket server, median of %d rounds\n", kRequests,
              kRounds);
  const Figures bs = median(bareSeq), os = median(oursSeq), bf = median(bareFlight), of = median(oursFlight);
  std::printf("sequential\n");
  print("bare QWebSocket", bs);
  print("obs::send_obs_request_with_response", os);
  std::printf("  ratio of p50: %.3f\n", os.p50 / bs.p50);
  std::printf("in flight\n");
  print("bare QWebSocket", bf);
  print("obs::send_obs_request_with_response", of);
  std::printf("  ratio of total: %.3f\n", of.totalMs / bf.totalMs);
  // The p50s are in microseconds, hence 2000 for 2 ms. With a bare p50 of 100 us, ours passes at
  // 109 and misses at 111. A miss is only printed; the exit code stays 0.
  const bool met = os.p50 / bs.p50 <= 1.10 && of.totalMs / bf.totalMs <= 1.10 && os.p50 < 2000.0;
  std::printf("target (sequential p50 and in-flight total within 1.10 x bare, p50 under 2 ms): %s\n",
              met ? "met" : "not met");

  // Closes the session while an event loop can still run for it and the server still exists. The
  // bool is there because runLoop stores a result and cannot take a task without one.
  runLoop([](obs::Session& session) -> QCoro::Task<bool> {
    auto pendingCleanupObsConnection = obs::cleanup_obs_connection(session);
    co_await std::move(pendingCleanupObsConnection);
    co_return true;
  }(*state.obs.session));
  return 0;
}
