// The overlay server under the load of OBS's browser sources: 8 keep-alive clients poll four
// state routes as fast as they are answered for 10 s; in the same run the same load hits a bare
// cpp-httplib server answering a constant body of the same size. Prints requests per second, p50
// and p99 of both and the ratios. Target: at least 5,000 requests/s, p99 under 5 ms, and at least
// 0.7 of the bare server's throughput. `bench_overlay_server [seconds]` shortens the run.
#include <httplib.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/core.h"
#include "features/chat/records.h"
#include "features/chat/store.h"
#include "features/overlay_server/server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kClients = 8;
const std::vector<std::string> kRoutes = {"/chat/state", "/tts/state", "/timers/state", "/chess/state"};

struct Figures {
  double perSecond = 0;
  double p50 = 0;  // milliseconds
  double p99 = 0;
  std::size_t failed = 0;
};

Figures load(std::uint16_t port, std::chrono::seconds length) {
  std::vector<std::vector<double>> latencies(kClients);
  std::atomic<std::size_t> failed = 0;
  const auto end = Clock::now() + length;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      for (std::size_t i = c; Clock::now() < end; ++i) {
        const auto start = Clock::now();
        auto reply = client.Get(kRoutes[i % kRoutes.size()].c_str());
        if (!reply || reply->status != 200) ++failed;
        latencies[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    });
  }
  for (auto& t : clients) t.join();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  Figures f;
  if (all.empty()) return f;
  f.perSecond = static_cast<double>(all.size()) / static_cast<double>(length.count());
  f.p50 = all[all.size() / 2];
  f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  f.failed = failed;
  return f;
}

void print(const char* name, const Figures& f) {
  std::printf("%-16s %10.0f req/s   p50 %6.3f ms   p99 %6.3f ms   failed %zu\n", name, f.perSecond, f.p50, f.p99,
              f.failed);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("CORVULINE_LOG", "warn", 1);
  QCoreApplication application(argc, argv);
  const std::chrono::seconds length(argc > 1 ? std::max(1, std::atoi(argv[1])) : 10);
  app::Core core;
  for (int i = 0; i < 50; ++i)
    chat::store_chat_message(
        core.state.chat, chat::ChatMessage::create("twitch", fmt::format("viewer{}", i), "a chat line of the bench"));

  auto opened = overlay_server::listen_overlay(0);
  if (!opened) {
    std::fprintf(stderr, "could not listen: %s\n", opened.error().text.c_str());
    return 1;
  }
  auto server = std::move(*opened);
  const auto port = server->port();
  server->start();

  // The bare server's constant body has the average size of the four routes' bodies.
  std::size_t total = 0;
  {
    httplib::Client probe("127.0.0.1", port);
    for (const auto& route : kRoutes)
      if (auto r = probe.Get(route.c_str())) total += r->body.size();
  }
  const std::string body(total / kRoutes.size(), 'x');
  httplib::Server bare;
  bare.set_tcp_nodelay(true);
  bare.Get(".*",
           [&body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/json"); });
  const int barePort = bare.bind_to_any_port("127.0.0.1");
  std::thread bareThread([&] { bare.listen_after_bind(); });

  std::printf("%d keep-alive clients, %lld s each, body %zu bytes\n", kClients, static_cast<long long>(length.count()),
              body.size());
  const auto overlay = load(port, length);
  const auto plain = load(static_cast<std::uint16_t>(barePort), length);
  bare.stop();
  bareThread.join();
  print("overlay server", overlay);
  print("bare cpp-httplib", plain);
  std::printf("ratios: throughput %.2f (target >= 0.70), p99 %.2f; targets: >= 5000 req/s, p99 < 5 ms\n",
              plain.perSecond > 0 ? overlay.perSecond / plain.perSecond : 0.0,
              plain.p99 > 0 ? overlay.p99 / plain.p99 : 0.0);
  return 0;
}
