#include "features/watch_together/title.h"

#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <QUrl>

#include <fmt/format.h>

#include "core/endpoint.h"
#include "core/files.h"
#include "core/http.h"
#include "core/off_thread.h"

namespace watch_together {
namespace {

constexpr std::string_view kSiteHost = "www.youtube.com";
constexpr int kReachabilityMs = 3000;
constexpr int kCurlSeconds = 10;
// curl ends itself after its own limit; this only guards against one that hangs past it.
constexpr int kCurlGraceMs = (kCurlSeconds + 5) * 1000;

// The video site answers on its oEmbed endpoint's host and port (the fakes' in tests).
bool siteReachable() {
  const QUrl site(QString::fromStdString(core::endpoint("YOUTUBE_OEMBED")));
  const auto port = site.port(site.scheme() == "http" ? 80 : 443);
  QTcpSocket socket;
  socket.connectToHost(site.host(), static_cast<quint16>(port));
  const bool open = socket.waitForConnected(kReachabilityMs);
  socket.abort();
  return open;
}

std::optional<std::string> runCurl(std::string_view video_id) {
  QStringList arguments;
  for (const auto& argument : curl_arguments(video_id)) arguments << QString::fromStdString(argument);
  QProcess curl;
  curl.setProcessChannelMode(QProcess::SeparateChannels);
  curl.setStandardInputFile(QProcess::nullDevice());
  curl.start(QStringLiteral("curl"), arguments);
  if (!curl.waitForStarted()) return std::nullopt;
  if (!curl.waitForFinished(kCurlGraceMs)) {
    curl.kill();
    curl.waitForFinished();
    return std::nullopt;
  }
  return curl.readAllStandardOutput().toStdString();
}

}  // namespace

std::string title_lookup_url(std::string_view video_id) {
  const auto watch = fmt::format("https://{}/watch?v={}", kSiteHost, video_id);
  return fmt::format("{}/embed?url={}", core::endpoint("OEMBED_PROXY"), core::http::percentEncode(watch));
}

std::vector<std::string> curl_arguments(std::string_view video_id) {
  return {"-s", "-L", "--max-time", std::to_string(kCurlSeconds), title_lookup_url(video_id)};
}

std::optional<std::string> title_from_answer(std::string_view answer) {
  if (!core::files::isUtf8(answer)) return std::nullopt;
  constexpr std::string_view marker = R"("title":")";
  const auto start = answer.find(marker);
  if (start == std::string_view::npos) return std::nullopt;
  // A backslash takes the next character with it, whatever it is; an escaped double quote and an
  // escaped backslash are unescaped, the other pairs stay as they are.
  std::string value;
  for (auto at = start + marker.size(); at < answer.size(); ++at) {
    const char c = answer[at];
    if (c == '"') return value;
    if (c != '\\') {
      value += c;
      continue;
    }
    if (++at == answer.size()) break;
    const char next = answer[at];
    if (next != '"' && next != '\\') value += c;
    value += next;
  }
  return std::nullopt;
}

QCoro::Task<std::optional<std::string>> look_up_title(std::string video_id) {
  auto looking = core::offThread([id = std::move(video_id)]() -> std::optional<std::string> {
    if (!siteReachable()) return std::nullopt;
    auto answer = runCurl(id);
    if (!answer) return std::nullopt;
    return title_from_answer(*answer);
  });
  co_return co_await std::move(looking);
}

}  // namespace watch_together
