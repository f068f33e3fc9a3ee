// The yardstick of the page's OBS benchmark (bench/web/obs_scenes.mjs): a bare QWebSocket client
// of obs-websocket 5 that identifies with the given event subscriptions, sends `count` requests of
// one type one after the other and reads every frame OBS sends (meter events too) the least a
// client can: parsed, its request id compared. With PAUSE_US it sleeps that long between an answer
// and the next request, as a caller that does something between requests would. Prints one JSON
// line of milliseconds: {"p50","p99","max"}.
//
//   bench_obs_bare_client PORT COUNT [SUBSCRIPTIONS [REQUEST_TYPE [PAUSE_US]]]
#include <QCoreApplication>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PORT COUNT [SUBSCRIPTIONS [REQUEST_TYPE [PAUSE_US]]]\n", argv[0]);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int count = std::max(1, std::atoi(argv[2]));
  const long subscriptions = argc > 3 ? std::atol(argv[3]) : 0;
  const std::string type = argc > 4 ? argv[4] : "GetSceneList";
  const std::chrono::microseconds pause(argc > 5 ? std::atol(argv[5]) : 0);
  constexpr int kWarmup = 50;

  using Clock = std::chrono::steady_clock;
  QWebSocket socket;
  std::vector<double> ms;
  int step = 0;  // 0 Hello, 1 Identified, then requests
  int sent = 0;
  Clock::time_point start;
  auto next = [&] {
    start = Clock::now();
    const nlohmann::json frame = {{"op", 6}, {"d", {{"requestType", type}, {"requestId", std::to_string(sent)}}}};
    socket.sendTextMessage(QString::fromStdString(frame.dump()));
  };
  QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
    const auto frame = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (step == 0) {
      ++step;
      const nlohmann::json identify = {{"op", 1}, {"d", {{"rpcVersion", 1}, {"eventSubscriptions", subscriptions}}}};
      socket.sendTextMessage(QString::fromStdString(identify.dump()));
      return;
    }
    if (step == 1) {
      ++step;
      return next();
    }
    if (!frame.is_object() || frame.value("op", 0) != 7) return;
    const auto& d = frame["d"];
    if (!d.is_object() || d.value("requestId", std::string()) != std::to_string(sent)) return;
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // OBS answers NotReady for a moment after it starts: those do not count, nor does the warm-up.
    const bool ready = d["requestStatus"].value("code", 0) != 207;
    if (ready && sent >= kWarmup) ms.push_back(took);
    if (ready) ++sent;
    if (static_cast<int>(ms.size()) == count) return app.quit();
    if (!ready) return void(QTimer::singleShot(100, next));
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
    next();
  });
  QObject::connect(&socket, &QWebSocket::disconnected, [&] {
    std::fprintf(stderr, "OBS closed the connection: %s\n", socket.closeReason().toStdString().c_str());
    app.exit(1);
  });
  QWebSocketHandshakeOptions options;
  options.setSubprotocols({QStringLiteral("obswebsocket.json")});
  socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)), options);
  if (const int code = app.exec(); code != 0) return code;

  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) {
    return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(ms.size())))];
  };
  std::printf("{\"p50\":%.4f,\"p99\":%.4f,\"max\":%.4f}\n", at(0.5), at(0.99), ms.back());
  return 0;
}
