/*
 * Finds the title, artist and picture of a requested video link and returns them as a Song.
 * fetch_youtube_metadata runs the yt-dlp program first, which also gives the duration, and asks
 * the oEmbed service over HTTP if that fails for any reason. Both ways end in freshSong, filled
 * from the fields their answer held. The helpers keep no state, and the waits are coroutines, so
 * the event loop runs on during a look-up.
 */
#include "peers/yt_dlp/lookup.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "core/endpoint.h"
#include "core/http.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/stamps.h"

namespace yt_dlp {
namespace {

using core::Result;
using namespace std::chrono_literals;

// The video site's hosts and the markers of its link forms.
constexpr std::string_view kMainHost = "www.youtube.com";
constexpr std::string_view kImageHost = "i.ytimg.com";
constexpr std::string_view kShortMarker = "youtu.be/";
constexpr std::string_view kSiteMarker = "youtube.com";
// Whole host names, compared after lower-casing; another subdomain needs its own entry.
constexpr std::array<std::string_view, 5> kOwnHosts = {"youtube.com", "www.youtube.com", "m.youtube.com",
                                                       "music.youtube.com", "youtu.be"};
// This text is also a signal: fetch_youtube_metadata compares the error with it to choose its log
// line, so both must use this constant.
constexpr std::string_view kNotInstalled = "yt-dlp not installed";

auto logger() { return core::log("music"); }

// The fields read of the tool's `-j` object; any may be missing.
struct YtDlpOutput {
  std::optional<std::string> title;
  std::optional<std::string> uploader;
  std::optional<double> duration;
  std::optional<std::string> thumbnail;
  std::optional<std::string> webpage_url;
};

struct YouTubeOEmbedResponse {
  std::optional<std::string> title;
  std::optional<std::string> author_name;
};

// Called once an answer has been read, so requestedAt is the time the look-up succeeded, not the
// time it began. The id is new on each call, even for the same link.
Song freshSong() {
  Song song;
  song.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  song.requestedAt = core::rfc3339(std::chrono::system_clock::now());
  return song;
}

// The comparison is written as !(x > 0) so that NaN gives 0 too, like a missing or negative
// duration. The top is tested before the cast, because casting a double outside the target's range
// is undefined. So 212.9 gives 212, and 5000000000 gives 4294967295.
std::uint32_t wholeSeconds(std::optional<double> duration) {
  if (!duration || !(*duration > 0)) return 0;
  constexpr double top = std::numeric_limits<std::uint32_t>::max();
  return *duration >= top ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(*duration);
}

std::string textOf(const QByteArray& bytes) { return QString::fromUtf8(bytes).toStdString(); }

// The text after `marker` up to the first of `stops`, or to the end.
std::string after(std::string_view text, std::string_view marker, std::string_view stops) {
  // The marker must be in the text, which each caller tests first. With "v=" and the stops "&#",
  // "watch?v=abc&t=5" gives "abc"; when no stop follows, find_first_of returns npos and the whole
  // rest is kept.
  auto rest = text.substr(text.find(marker) + marker.size());
  return std::string(rest.substr(0, rest.find_first_of(stops)));
}

}  // namespace
}  // namespace yt_dlp

// A specialization of a core::json template cannot be declared inside yt_dlp, so that namespace is
// closed here and opened again below. It must also stand before the first readText of its type.
template <>
struct core::json::Record<yt_dlp::YtDlpOutput> {
  using T = yt_dlp::YtDlpOutput;
  static constexpr std::string_view name = "YtDlpOutput";
  static constexpr auto fields =
      std::make_tuple(field("title", &T::title), field("uploader", &T::uploader), field("duration", &T::duration),
                      field("thumbnail", &T::thumbnail), field("webpage_url", &T::webpage_url));
};

template <>
struct core::json::Record<yt_dlp::YouTubeOEmbedResponse> {
  using T = yt_dlp::YouTubeOEmbedResponse;
  static constexpr std::string_view name = "YouTubeOEmbedResponse";
  static constexpr auto fields = std::make_tuple(field("title", &T::title), field("author_name", &T::author_name));
};

namespace yt_dlp {

// The forms are tried in order and the first marker found decides: "youtu.be/abc?t=5" gives "abc".
// Markers are searched for anywhere in the text, so this finds an id but does not prove the host;
// is_youtube_host_link does that.
std::optional<std::string> extract_youtube_video_id(std::string_view url) {
  if (url.find(kShortMarker) != std::string_view::npos) {
    auto piece = url.substr(url.find(kShortMarker) + kShortMarker.size());
    // A second short marker also ends the piece.
    piece = piece.substr(0, piece.find(kShortMarker));
    return std::string(piece.substr(0, piece.find_first_of("?&#")));
  }
  if (url.find(kSiteMarker) == std::string_view::npos) return std::nullopt;
  if (url.find("v=") != std::string_view::npos) return after(url, "v=", "&#");
  if (url.find("/v/") != std::string_view::npos) return after(url, "/v/", "?&#");
  if (url.find("/embed/") != std::string_view::npos) return after(url, "/embed/", "?&#");
  return std::nullopt;
}

// Strict parsing and a required scheme mean that a bare "youtube.com/watch?v=abc" is false. The
// whole host is compared, so a name that merely contains one of the hosts does not match.
bool is_youtube_host_link(std::string_view url) {
  const QUrl link(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
  if (!link.isValid() || (link.scheme() != "http" && link.scheme() != "https")) return false;
  const auto host = link.host().toLower().toStdString();
  return std::find(kOwnHosts.begin(), kOwnHosts.end(), host) != kOwnHosts.end();
}

// The limit applies to the start and to the run separately, so a look-up can last about twice the
// limit, plus the 2 seconds allowed after a kill.
QCoro::Task<Result<Song>> fetch_youtube_ytdlp(std::string url, std::chrono::milliseconds limit) {
  if (!is_youtube_host_link(url)) co_return core::fail("only links of the video site are looked up with yt-dlp");
  const auto program = QStandardPaths::findExecutable(QStringLiteral("yt-dlp"));
  if (program.isEmpty()) co_return core::fail(std::string(kNotInstalled));

  // Its own configuration files could add options of any kind; the link after "--" is never one.
  auto process = std::make_unique<QProcess>();
  // With the null device as input, a read by the tool meets the end of the input at once instead
  // of waiting.
  process->setStandardInputFile(QProcess::nullDevice());
  // A look-up still running when the program ends must not outlive it.
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, process.get(), &QProcess::kill);
  // The arguments go to the program as a list, with no shell to interpret the link. --no-playlist
  // keeps a link that names both a video and a list to the one video.
  const QStringList arguments{"--ignore-config", "-j", "--no-download",
                              "--no-playlist",   "--", QString::fromStdString(url)};
  // The waits are the wrapper's own coroutines: it lives as long as they do.
  auto waits = qCoro(*process);
  auto starting = waits.start(program, arguments, QIODevice::ReadOnly, limit);
  if (!co_await std::move(starting)) {
    // Read before the kill, which can set an error of its own on the process.
    const auto why = process->errorString().toStdString();
    process->kill();
    co_return core::fail(fmt::format("Failed to run yt-dlp: {}", why));
  }
  auto finishing = waits.waitForFinished(limit);
  // False also when it had ended before the wait began.
  const bool ended = co_await std::move(finishing) || process->state() == QProcess::NotRunning;
  if (!ended) {
    process->kill();
    // QProcess's destructor blocks until a running process has ended. Waiting here first lets the
    // event loop run meanwhile.
    auto reaping = waits.waitForFinished(2s);
    co_await std::move(reaping);
    co_return core::fail(fmt::format("yt-dlp gave no answer within {} seconds", limit.count() / 1000.0));
  }
  // An exit code means something only after a normal exit, so the exit status is tested first. A
  // process killed as the application quits ends up here too.
  if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
    co_return core::fail(fmt::format("yt-dlp error: {}", textOf(process->readAllStandardError().trimmed())));

  auto output = core::json::readText<YtDlpOutput>(textOf(process->readAllStandardOutput()));
  if (!output) co_return core::fail(fmt::format("Failed to parse yt-dlp output: {}", output.error().text));
  Song song = freshSong();
  song.title = output->title.value_or("Unknown");
  song.artist = output->uploader.value_or("Unknown");
  song.durationSeconds = wholeSeconds(output->duration);
  song.thumbnailUrl = output->thumbnail.value_or("");
  // Without a webpage_url the song keeps the link as it was given.
  song.sourceUrl = output->webpage_url.value_or(url);
  logger()->info("[Music] Fetched metadata via yt-dlp: {}", song.title);
  co_return song;
}

QCoro::Task<Result<Song>> fetch_youtube_oembed(std::string url, std::chrono::milliseconds limit) {
  const auto id = extract_youtube_video_id(url);
  if (!id) co_return core::fail("Could not extract YouTube video ID from URL");
  // The address is rebuilt from the id, so each link form asks for the same page and extras such
  // as a start time are dropped.
  const auto watch = fmt::format("https://{}/watch?v={}", kMainHost, *id);

  core::http::Request request;
  // The watch address has its own "?" and "="; encoding keeps it one value of the outer query.
  request.url =
      fmt::format("{}?url={}&format=json", core::endpoint("YOUTUBE_OEMBED"), core::http::percentEncode(watch));
  request.timeout = limit;
  request.peer = "YouTube";
  auto sending = core::http::send(std::move(request));
  const auto reply = co_await std::move(sending);
  if (!reply.sent) co_return core::fail(fmt::format("Failed to fetch video info: {}", reply.cause));
  if (!reply.success()) co_return core::fail("Video not found or is private/unavailable");
  if (!reply.bodyComplete) co_return core::fail("Failed to parse video info: the answer broke off");
  auto answer = core::json::readText<YouTubeOEmbedResponse>(reply.body);
  if (!answer) co_return core::fail(fmt::format("Failed to parse video info: {}", answer.error().text));

  // No duration is set here, so the song keeps the default of its type.
  Song song = freshSong();
  song.title = answer->title.value_or("Unknown");
  song.artist = answer->author_name.value_or("Unknown");
  song.thumbnailUrl = fmt::format("https://{}/vi/{}/maxresdefault.jpg", kImageHost, *id);
  song.sourceUrl = watch;
  logger()->info("[Music] Fetched metadata via oEmbed: {} (duration will be detected by player)", song.title);
  co_return song;
}

QCoro::Task<Result<Song>> fetch_youtube_metadata(std::string url, LookupLimits limits) {
  // The link is passed as a copy because the fallback still needs it; the second call may move it.
  auto first = fetch_youtube_ytdlp(url, limits.ytDlp);
  auto found = co_await std::move(first);
  if (found) co_return found;
  // A missing program is an expected set-up and is logged as information; other failures are
  // warnings.
  if (found.error().text == kNotInstalled) logger()->info("[Music] yt-dlp not available, falling back to oEmbed API");
  else logger()->warn("[Music] yt-dlp failed: {}, trying oEmbed fallback", found.error().text);

  auto second = fetch_youtube_oembed(std::move(url), limits.oEmbed);
  auto fallback = co_await std::move(second);
  if (fallback) co_return fallback;
  // The caller gets the fallback's reason; that of yt-dlp is in the log alone.
  co_return core::fail(fmt::format(
      "Could not fetch video info: {}. Make sure the URL is valid and the video is public.", fallback.error().text));
}

}  // namespace yt_dlp
