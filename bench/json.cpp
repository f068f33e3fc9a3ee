// The JSON reader on four real-shaped documents, beside python3's `json` reading the same files in
// the same run: one object of 30,000 keys and one of 300,000 (targets: within 2 times python3's
// time per read), a 15 MB document of Helix-like stream records (target: at least python3's MB/s)
// and a 40 KB obs-websocket answer to GetSceneItemList for a large scene collection, read on this
// (the main) thread as the OBS connection reads its frames. Both `parse(text)` and
// `parse(text, RepeatedKeys::Listed)` are timed. Each figure is the best of several rounds of
// reads, on both sides, so that other work on the machine weighs on it as little as it can; it
// still swings with load. Run with no arguments.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "core/json.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string manyKeys(int count) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) text += fmt::format("{}\"k{:07d}\":{}", i ? "," : "", i, (i * 7919) % 100000);
  return text + "}";
}

// Helix's answer to Get Streams, many pages of it in one: a record of fifteen members per live
// stream, with titles in several scripts and an escape now and then.
std::string helixLike(std::size_t bytes) {
  static constexpr const char* games[] = {"Just Chatting",      "Fortnite",   "Minecraft",
                                          "Grand Theft Auto V", "Élden Ring", "Counter-Strike"};
  static constexpr const char* titles[] = {"Playing with chat — day {} ❤ !socials", "ranked grind \\\"no tilt\\\" #{}",
                                           "チャットと一緒に {}", "late night chill stream {} | !discord"};
  std::string text = "{\"data\":[";
  for (int i = 0; text.size() < bytes; ++i) {
    const int who = i % 5000;
    text += fmt::format(
        "{}{{\"id\":\"{}\",\"user_id\":\"{}\",\"user_login\":\"streamer_{}\",\"user_name\":\"Streamer{}\","
        "\"game_id\":\"{}\",\"game_name\":\"{}\",\"type\":\"live\",\"title\":\"{}\",\"viewer_count\":{},"
        "\"started_at\":\"2026-12-16T19:{:02d}:{:02d}Z\",\"language\":\"en\","
        "\"thumbnail_url\":\"https://static-cdn.jtvnw.net/previews-ttv/live_user_streamer_{}-{{width}}x{{height}}.jpg\","
        "\"tag_ids\":[],\"tags\":[\"English\",\"Chill\"],\"is_mature\":{}}}",
        i ? "," : "", 40000000000LL + i, 100000 + who, who, who, 500000 + i % 300, games[i % 6],
        fmt::format(fmt::runtime(titles[i % 4]), i), (i * 2654435761u) % 90000, i % 60, (i * 7) % 60, who,
        i % 3 == 0 ? "true" : "false");
  }
  return text + "],\"pagination\":{\"cursor\":\"eyJiIjpudWxsLCJhIjp7Ik9mZnNldCI6MjB9fQ\"}}";
}

// obs-websocket's answer (op 7) to GetSceneItemList, with as many items as make it `bytes` long.
std::string sceneItemList(std::size_t bytes) {
  std::string items;
  std::string text;
  for (int k = 0;; ++k) {
    items += fmt::format(
        "{}{{\"inputKind\":\"{}\",\"isGroup\":null,\"sceneItemBlendMode\":\"OBS_BLEND_NORMAL\","
        "\"sceneItemEnabled\":{},\"sceneItemId\":{},\"sceneItemIndex\":{},\"sceneItemLocked\":false,"
        "\"sceneItemTransform\":{{\"alignment\":5,\"boundsAlignment\":0,\"boundsHeight\":0.0,"
        "\"boundsType\":\"OBS_BOUNDS_NONE\",\"boundsWidth\":0.0,\"cropBottom\":0,\"cropLeft\":0,\"cropRight\":0,"
        "\"cropTop\":0,\"height\":540.0,\"positionX\":{},\"positionY\":{},\"rotation\":0.0,\"scaleX\":0.5,"
        "\"scaleY\":0.5,\"sourceHeight\":1080.0,\"sourceWidth\":1920.0,\"width\":960.0}},"
        "\"sourceName\":\"Camera {}\",\"sourceType\":\"OBS_SOURCE_TYPE_INPUT\"}}",
        k ? "," : "", k % 3 ? "ffmpeg_source" : "v4l2_input", k % 4 ? "true" : "false", k + 1, k, 12.5 * k,
        7.25 * (k % 9), k);
    text = fmt::format(
        "{{\"op\":7,\"d\":{{\"requestType\":\"GetSceneItemList\",\"requestId\":\"7f0c2a1e-3b4d-4c5e-8f9a-0b1c2d3e4f50\","
        "\"requestStatus\":{{\"result\":true,\"code\":100}},\"responseData\":{{\"sceneItems\":[{}]}}}}}}",
        items);
    if (text.size() >= bytes) return text;
  }
}

struct Document {
  std::string name;
  std::string text;
  fs::path file;
  int readsPerRound;
  int rounds;
  enum Target { Time, Rate, None } target;
};

// The best time per read over `rounds` rounds of `reads` reads.
template <class F>
double bestPerRead(int rounds, int reads, F&& read) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    for (int i = 0; i < reads; ++i) read();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() / reads);
  }
  return best;
}

// python3 reads each file the same way: its text read once, then `json.loads` timed.
std::map<std::string, double> pythonPerRead(const std::vector<Document>& documents) {
  std::string command =
      "python3 -c '\n"
      "import json, sys, time\n"
      "args = sys.argv[1:]\n"
      "for i in range(0, len(args), 3):\n"
      "    path, reads, rounds = args[i], int(args[i + 1]), int(args[i + 2])\n"
      "    text = open(path, encoding=\"utf-8\").read()\n"
      "    best = 1e300\n"
      "    for _ in range(rounds):\n"
      "        start = time.perf_counter()\n"
      "        for _ in range(reads): json.loads(text)\n"
      "        best = min(best, (time.perf_counter() - start) / reads)\n"
      "    print(path, repr(best))\n"
      "'";
  for (const auto& d : documents) command += fmt::format(" '{}' {} {}", d.file.string(), d.readsPerRound, d.rounds);
  std::map<std::string, double> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream in(line);
    std::string path;
    double seconds = 0;
    if (in >> path >> seconds) out[path] = seconds;
  }
  pclose(pipe);
  return out;
}

std::string rate(double seconds, std::size_t bytes) { return fmt::format("{:8.1f} MB/s", bytes / seconds / 1e6); }

}  // namespace

int main() {
  const fs::path folder = fs::temp_directory_path() / fmt::format("corvuline-bench-json-{}", getpid());
  fs::create_directories(folder);
  std::vector<Document> documents = {
      {"one object of 30,000 keys", manyKeys(30'000), {}, 5, 7, Document::Time},
      {"one object of 300,000 keys", manyKeys(300'000), {}, 1, 5, Document::Time},
      {"Helix-like records, 15 MB", helixLike(15'000'000), {}, 1, 5, Document::Rate},
      {"obs-websocket GetSceneItemList", sceneItemList(40'000), {}, 500, 9, Document::None},
  };
  for (std::size_t i = 0; i < documents.size(); ++i) {
    auto& d = documents[i];
    d.file = folder / fmt::format("doc{}.json", i);
    std::ofstream(d.file, std::ios::binary) << d.text;
  }

  struct Figures {
    double strict, listed;
  };
  std::vector<Figures> ours;
  for (const auto& d : documents) {
    bool ok = true;
    const double strict =
        bestPerRead(d.rounds, d.readsPerRound, [&] { ok = ok && core::json::parse(d.text).has_value(); });
    const double listed = bestPerRead(d.rounds, d.readsPerRound, [&] {
      ok = ok && core::json::parse(d.text, core::json::RepeatedKeys::Listed).has_value();
    });
    if (!ok) {
      std::fprintf(stderr, "%s did not parse\n", d.name.c_str());
      return 1;
    }
    ours.push_back({strict, listed});
  }
  const auto python = pythonPerRead(documents);
  fs::remove_all(folder);

  fmt::print("{:<32} {:>10} {:>26} {:>26} {:>26}  {}\n", "document", "bytes", "parse(text)", "parse(text, Listed)",
             "python3 json.loads", "target");
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const auto& d = documents[i];
    const auto found = python.find(d.file.string());
    const double py = found == python.end() ? 0 : found->second;
    auto cell = [&](double s) { return fmt::format("{:9.3f} ms {}", s * 1e3, rate(s, d.text.size())); };
    std::string target;
    if (py > 0) {
      const double worst = std::max(ours[i].strict, ours[i].listed);
      if (d.target == Document::Time)
        target = fmt::format("<= 2.00 x python3's time: {:.2f} x, {}", worst / py, worst <= 2 * py ? "met" : "MISSED");
      else if (d.target == Document::Rate)
        target = fmt::format(">= 1.00 x python3's MB/s: {:.2f} x, {}", py / worst, worst <= py ? "met" : "MISSED");
      else target = fmt::format("(per read on the main thread) {:.2f} x python3's time", worst / py);
    } else {
      target = "python3 did not run";
    }
    fmt::print("{:<32} {:>10} {:>26} {:>26} {:>26}  {}\n", d.name, d.text.size(), cell(ours[i].strict),
               cell(ours[i].listed), py > 0 ? cell(py) : std::string("-"), target);
  }
  return 0;
}
