// Watch together: the identifier rule, the title look-up against the loopback oEmbed proxy (and a
// closed port), the queue's commands and file, the watch server's routes over a real loopback
// server, and the chat listener's watch step through the loopback chat server.
#include <gtest/gtest.h>

#include <httplib.h>

#include <QTcpServer>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "peers/storage.h"
#include "features/twitch_chat/send.h"
#include "features/watch_together/queue.h"
#include "features/watch_together/server.h"
#include "features/watch_together/title.h"
#include "core/json.h"
#include "fakes/irc/server.h"
#include "fakes/oembed/server.h"
#include "shell/loopback_server.h"
#include "features/twitch_chat/state.h"
#include "features/watch_together/state.h"
#include "peers/twitch/state.h"
#include "support/support.h"

namespace {

using core::json::Json;
using testing_support::call;
using testing_support::put;
using testing_support::slurp;
using testing_support::waitUntil;
using watch_together::VideoEntry;
using watch_together::VideoQueue;

// A loopback port that nothing listens on.
std::uint16_t closedPort() {
  // Listening first makes the system choose a port that was free; after the close, a connection to
  // it is refused at once instead of running into a time limit.
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  const auto port = server.serverPort();
  server.close();
  return port;
}

// One text serves as the entry's id and as its video id, so a test can name an entry by either.
// The title is left out, as after a look-up that found none.
VideoEntry entry(std::string id, bool approved, bool played = false) {
  return VideoEntry{id,           "https://www.youtube.com/watch?v=" + id,
                    id,           watch_together::Platform::YouTube,
                    std::nullopt, "viewer",
                    approved,     played};
}

// Needs a reply that is valid JSON. A refused command answers with a JSON string, so it can be
// read this way too.
Json parsed(const app::Reply& reply) { return *core::json::parse(reply.json); }

// Every test starts from an empty queue and sends its look-ups to the fake proxy, never out.
class WatchTogether : public ::testing::Test {
 protected:
  WatchTogether() {
    // Both addresses a look-up can use lead to the fake: the site's own oEmbed address, and the
    // proxy's base, to which curl_arguments adds /embed. The members are built before this body
    // runs, so the fake already has its port.
    setenv("CORVULINE_YOUTUBE_OEMBED_URL", (proxy.url() + "/oembed").c_str(), 1);
    setenv("CORVULINE_OEMBED_PROXY_URL", proxy.url().c_str(), 1);
    *videoQueue().lock() = VideoQueue{};
  }
  ~WatchTogether() override {
    // The environment belongs to the whole process, so a value left behind would send a later test
    // to a fake that is gone.
    unsetenv("CORVULINE_YOUTUBE_OEMBED_URL");
    unsetenv("CORVULINE_OEMBED_PROXY_URL");
  }
  // Goes through the command, so the arguments are parsed, the title is looked up and the file is
  // written as for a real page.
  app::Reply add(const std::string& url, bool autoApprove = true) {
    return call(*core, "add_to_queue",
                core::json::dump(Json{{"url", url}, {"submittedBy", "Divedeer"}, {"autoApprove", autoApprove}}));
  }
  // Sets the record directly: no look-up, no save. A test that wants the file has to run a command
  // afterwards.
  void fill(std::vector<VideoEntry> entries) { videoQueue().lock()->queue = std::move(entries); }
  // The queue record of this test's state.
  core::LazyGuarded<VideoQueue>& videoQueue() { return core->record<watch_together::State>().queue->VIDEO_QUEUE; }
  std::filesystem::path file() const { return home.path() / ".corvuline" / "watch_queue.json"; }

  // Declared first, so the temporary home is in place before the program is built and goes only
  // after it.
  testing_support::TempHome home;
  fakes::OEmbedProxy proxy;
  // Declared last, so the program is destroyed first, while the home and the fake proxy it uses
  // still exist.
  std::unique_ptr<app::Program> core = std::make_unique<app::Program>();
};

TEST(WatchTogetherRules, TheIdentifierComesFromTheFirstFormThatYieldsOne) {
  // The identifier ends at "&" or "?", so "abc_DEF-123&t=42s" gives "abc_DEF-123" and
  // "xyz789?si=share" gives "xyz789". The site's name is matched with its case, and an empty
  // identifier counts as none.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"https://www.youtube.com/watch?v=abc_DEF-123&t=42s", "abc_DEF-123"},
      {"https://youtu.be/xyz789?si=share", "xyz789"},
      {"https://youtube.com/shorts/Sh0rt1d", "Sh0rt1d"},
      {"https://m.youtube.com/watch?v=mobile1", "mobile1"},
      {"https://www.youtube.com/watch?nav=1&v=abc", "1"},  // the first "v=" of the whole text
      {"https://www.youtube.com/watch?v=ünï_1", "ünï_1"},  // letters of any script
      {"https://www.youtube.com/watch?v=", std::nullopt},
      {"https://www.YouTube.com/watch?v=abc", std::nullopt},
      {"https://vimeo.com/12345", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [url, id] : cases) EXPECT_EQ(watch_together::extract_video_id(url), id) << url;
}

TEST(WatchTogetherRules, TheTitleIsTheFirstTitleValueWithQuotesAndBackslashesUnescaped) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"author_name":"A","title":"Say \"hi\" and \"bye\""})", R"(Say "hi" and "bye")"},
      {R"({"title":"back\\slash"})", R"(back\slash)"},
      {R"({"title":"tab\tstays"})", R"(tab\tstays)"},
      {R"({"title":"Ünïcode ✓","title":"second"})", "Ünïcode ✓"},
      {R"({"error":"no matching providers found"})", std::nullopt},
      {R"({"title":"never closed)", std::nullopt},
      {std::string("{\"title\":\"bad \xff\"}"), std::nullopt},
  };
  for (const auto& [answer, title] : cases) EXPECT_EQ(watch_together::title_from_answer(answer), title) << answer;
}

TEST(WatchTogetherRules, CurlGetsItsArgumentsAsAListWithTheAddressEncoded) {
  setenv("CORVULINE_OEMBED_PROXY_URL", "https://proxy.test", 1);
  // The video's address is a single value inside the outer query, so its own "?" and "=" have to
  // be encoded as %3F and %3D. Each argument is an item of its own, so nothing needs quoting for a
  // shell.
  EXPECT_EQ(watch_together::curl_arguments("abc"),
            (std::vector<std::string>{"-s", "-L", "--max-time", "10",
                                      "https://proxy.test/embed?url=https%3A%2F%2Fwww.youtube.com%2Fwatch%3Fv%3Dabc"}));
  unsetenv("CORVULINE_OEMBED_PROXY_URL");
}

TEST_F(WatchTogether, AnAddedVideoCarriesItsTitleOrNullAndIsSaved) {
  // Quotes and a backslash in the title show that it survives the proxy's answer, the command's
  // reply and the saved file, each of which escapes them.
  proxy.addVideo("abc_DEF-123", R"(A "quoted" \ title)");
  auto added = add("https://www.youtube.com/watch?v=abc_DEF-123&t=42s");
  ASSERT_TRUE(added.ok) << added.json;
  auto video = parsed(added);
  EXPECT_EQ(video["title"], R"(A "quoted" \ title)");
  EXPECT_EQ(video["video_id"], "abc_DEF-123");
  EXPECT_EQ(video["url"], "https://www.youtube.com/watch?v=abc_DEF-123&t=42s");
  EXPECT_EQ(video["platform"], "YouTube");
  EXPECT_EQ(video["submitted_by"], "Divedeer");
  // The look-up asks for an address rebuilt from the identifier, without "&t=42s", while the entry
  // keeps the link as it was submitted.
  EXPECT_EQ(proxy.requests(), std::vector<std::string>{"https://www.youtube.com/watch?v=abc_DEF-123"});

  // Unknown to the proxy: added all the same, without a title; the same link twice is two entries.
  auto again = add("https://youtu.be/zzz", false);
  auto twice = add("https://youtu.be/zzz", false);
  ASSERT_TRUE(again.ok && twice.ok);
  EXPECT_TRUE(parsed(again)["title"].is_null());
  EXPECT_FALSE(parsed(again)["approved"].get<bool>());
  // An entry's id is its own and not the video's, so two entries for one link can be approved or
  // removed separately.
  EXPECT_NE(parsed(again)["id"], parsed(twice)["id"]);

  const auto saved = core::json::readText<VideoQueue>(slurp(file()));
  ASSERT_TRUE(saved) << saved.error().text;
  ASSERT_EQ(saved->queue.size(), 3u);
  EXPECT_EQ(saved->queue[0].title, R"(A "quoted" \ title)");

  auto refused = add("https://vimeo.com/1");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, R"("Only YouTube videos are supported")");
  // One for the first video and one for each of the two equal links, so a repeated link is looked
  // up again.
  EXPECT_EQ(proxy.requests().size(), 3u);  // no look-up for a link without an identifier
}

TEST_F(WatchTogether, AnUnreachableSiteGivesNoTitleAndAStalledLookUpHoldsNobodyElse) {
  // The program already exists here, and the change still takes effect: the address is read at the
  // look-up, not once at the start.
  setenv("CORVULINE_YOUTUBE_OEMBED_URL", fmt::format("http://127.0.0.1:{}/oembed", closedPort()).c_str(), 1);
  auto offline = add("https://youtu.be/offline1");
  ASSERT_TRUE(offline.ok) << offline.json;
  EXPECT_TRUE(parsed(offline)["title"].is_null());
  EXPECT_TRUE(proxy.requests().empty());  // curl never ran

  setenv("CORVULINE_YOUTUBE_OEMBED_URL", (proxy.url() + "/oembed").c_str(), 1);
  proxy.addVideo("slow1", "Slow one");
  proxy.stall();
  std::optional<app::Reply> slow;
  // invoke returns before the reply is there, and the callback fills `slow` later. It holds a
  // reference, so `slow` has to live until the wait below has ended.
  core->invoke("add_to_queue", R"({"url":"https://youtu.be/slow1","submittedBy":"a","autoApprove":true})",
               [&](app::Reply r) { slow = std::move(r); });
  // The fake has the request and is holding it back, so the look-up is really under way when the
  // next command is sent.
  ASSERT_TRUE(proxy.holding());
  auto meanwhile = call(*core, "get_watch_queue");
  ASSERT_TRUE(meanwhile.ok);
  // Only the offline video is in the list: an entry joins the queue after its look-up, and the
  // queue is not locked in the meantime.
  EXPECT_EQ(parsed(meanwhile)["queue"].size(), 1u);
  EXPECT_FALSE(slow);
  proxy.release();
  ASSERT_TRUE(waitUntil([&] { return slow.has_value(); }));
  EXPECT_EQ(parsed(*slow)["title"], "Slow one");
}

TEST_F(WatchTogether, QueueCommandsFollowTheCurrentVideoAndRefuseWhatTheyCannotDo) {
  // One entry of each kind: pending, two approved, and one approved but already played. The
  // current video is the first that is approved and not played, so p1 is passed over and a1 comes
  // up.
  fill({entry("p1", false), entry("a1", true), entry("a2", true), entry("done", true, true)});
  const auto current = [&] { return parsed(call(*core, "get_watch_queue"))["current"]; };
  EXPECT_EQ(current()["id"], "a1");

  struct Case {
    std::string name, args, json;
    bool ok;
  };
  // The cases run in order on one queue, and what they change stays. With four entries, index 4 is
  // one past the last place. Removing an unknown id succeeds with false, while approving or moving
  // one is an error. A volume of 150 is cut to 100. The last case moves a2 to the front, giving
  // a2, p1, a1, done.
  const Case cases[] = {
      {"reorder_queue_video", R"({"videoId":"a1","newIndex":4})", R"("Invalid new index")", false},
      {"reorder_queue_video", R"({"videoId":"nope","newIndex":0})", R"("Video not found")", false},
      {"approve_video", R"({"videoId":"nope"})", R"("Video not found")", false},
      {"remove_from_queue", R"({"videoId":"nope"})", "false", true},
      {"set_watch_volume", R"({"volume":150})", "100", true},
      {"set_watch_volume", R"({"volume":0})", "0", true},
      {"toggle_watch_playback", "{}", "true", true},
      {"reorder_queue_video", R"({"videoId":"a2","newIndex":0})", "true", true},
  };
  for (const auto& c : cases) {
    auto reply = call(*core, c.name, c.args);
    EXPECT_EQ(reply.ok, c.ok) << c.name << " " << c.args;
    EXPECT_EQ(reply.json, c.json) << c.name << " " << c.args;
  }
  EXPECT_EQ(current()["id"], "a2");
  // 256 is one more than eight bits can hold. It is refused as an argument and not cut to 100 as
  // 150 was, so the volume keeps the 0 set in the table.
  auto volume = call(*core, "set_watch_volume", R"({"volume":256})");
  EXPECT_FALSE(volume.ok);
  EXPECT_EQ(videoQueue().lock()->volume, 0);

  // Skipping walks the upcoming entries; pending ones are never played.
  EXPECT_EQ(parsed(call(*core, "skip_video"))["id"], "a1");
  EXPECT_EQ(call(*core, "skip_video").json, "null");
  // With the old file gone, finding one afterwards proves that this very call wrote it.
  std::filesystem::remove(file());
  EXPECT_EQ(call(*core, "skip_video").json, "null");
  EXPECT_TRUE(std::filesystem::exists(file()));  // written even when nothing was skipped
  // The three are "done" and the two skipped videos, a2 and a1: skipping marks an entry as played
  // and leaves it in the queue. Only p1 remains.
  EXPECT_EQ(call(*core, "clear_played_videos").json, "3");
  ASSERT_TRUE(call(*core, "approve_video", R"({"videoId":"p1"})").ok);
  EXPECT_EQ(current()["id"], "p1");
  // The toggle in the table turned playing on, and it is still on after the queue ran dry and got
  // a new current video.
  EXPECT_TRUE(parsed(call(*core, "get_watch_queue"))["is_playing"].get<bool>());
}

TEST_F(WatchTogether, SettingsAreReplacedWholeAndTheQueueStays) {
  fill({entry("a1", true)});
  auto settings = parsed(call(*core, "get_watch_settings"));
  // Compared as parsed values, so the line breaks and the order of the keys in this text do not
  // matter. These are the values of a queue that has never been configured.
  EXPECT_EQ(settings, *core::json::parse(R"({"trigger_command":"!watch","require_approval":true,"auto_mute_mic":false,
      "mic_source_name":"Mic/Aux","audio_source_name":"Browser","auto_restore_audio":false,"ptt_enabled":true,
      "ptt_hotkey":"Control+Shift+Space","ptt_duck_volume":20})"));
  settings["trigger_command"] = "!yt";
  settings["ptt_duck_volume"] = 35;
  ASSERT_TRUE(call(*core, "save_watch_settings", core::json::dump(Json{{"settings", settings}})).ok);
  EXPECT_EQ(parsed(call(*core, "get_watch_settings")), settings);
  // The settings and the entries live in the same VideoQueue record, so a save has to copy the
  // settings in one by one; replacing the record would empty the queue.
  EXPECT_EQ(parsed(call(*core, "get_watch_queue"))["queue"].size(), 1u);

  // A missing field is not filled from the default or from the present value: the whole save is
  // refused, and the earlier trigger stays.
  auto missing = call(*core, "save_watch_settings", R"({"settings":{"require_approval":false}})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.json,
            R"("invalid args `settings` for command `save_watch_settings`: missing field `trigger_command`")");
  EXPECT_EQ(parsed(call(*core, "get_watch_settings"))["trigger_command"], "!yt");
}

TEST_F(WatchTogether, TheFileLoadsStrictlyAndADamagedOneIsSetAsideBeforeTheNextSave) {
  // A file without a volume. It also has an unknown field in its entry, no title, no push-to-talk
  // values, and an index of 3 for a single entry.
  const std::string base =
      R"("queue":[{"id":"a","url":"u","video_id":"v","platform":"Unknown","submitted_by":"s","approved":true,"played":false,"extra":1}],
         "current_index":3,"is_playing":true,"trigger_command":"!w","require_approval":false)";
  // With the volume added, the rest is accepted: the unknown field is ignored, the missing hotkey
  // gets its default, and the index is kept at 3 although there is only one entry.
  put(file(), "{" + base + R"(,"volume":70})");
  auto loaded = watch_together::load_video_queue();
  EXPECT_EQ(loaded.volume, 70);
  EXPECT_EQ(loaded.current_index, 3u);
  EXPECT_EQ(loaded.ptt_hotkey, "Control+Shift+Space");
  EXPECT_EQ(loaded.queue.at(0).platform, watch_together::Platform::Unknown);
  EXPECT_FALSE(loaded.queue.at(0).title);

  // The volume missing, the volume out of range, and no JSON at all. Each gives a complete default
  // queue; nothing is taken over from the readable part of the file.
  for (const auto& damaged : {"{" + base + "}", "{" + base + R"(,"volume":300})", std::string("not json")}) {
    put(file(), damaged);
    auto fresh = watch_together::load_video_queue();
    EXPECT_TRUE(fresh.queue.empty()) << damaged;
    EXPECT_EQ(fresh.volume, 50);
    EXPECT_EQ(fresh.trigger_command, "!watch");
    EXPECT_EQ(slurp(file()), damaged);  // left alone until a change
  }
  *videoQueue().lock() = watch_together::load_video_queue();
  // The first change after the damaged load is what moves the file aside. Three damaged texts
  // passed through this path, but loading alone sets nothing aside, so there is a single copy.
  ASSERT_TRUE(call(*core, "toggle_watch_playback").ok);
  EXPECT_EQ(testing_support::setAsideCopies(file()).size(), 1u);
  const auto text = slurp(file());
  // Compared as text, because the saved form itself is fixed: two spaces of indentation, the keys
  // in this order and no line break at the end.
  EXPECT_TRUE(text.starts_with("{\n  \"queue\": [],\n  \"current_index\": 0,\n  \"is_playing\": true,")) << text;
  EXPECT_FALSE(text.ends_with("\n"));
}

// ---- the watch server --------------------------------------------------------------------------

class WatchServer : public WatchTogether {
 protected:
  // The handler reads `port` through `this` at each request. Port 0 lets the system choose, so the
  // number is known only after listening and has to be stored before start() lets requests in.
  WatchServer() {
    auto opened = shell::LoopbackServer::listenOn(0,
                                                  [this](const shell::LoopbackServer::Request& r) {
                                                    return watch_together::answer_watch_request(
                                                        r, port,
                                                        [](std::string_view file) -> std::optional<std::string> {
                                                          // Stands in for the page files on disk. The {{PORT}}
                                                          // mark is left for answer_watch_request to fill in,
                                                          // which the page test relies on.
                                                          if (file == "watch.html")
                                                            return std::string("<p>state at {{PORT}}</p>");
                                                          if (file == "overlay-kit.js") return std::string("kit();");
                                                          return std::nullopt;
                                                        },
                                                        *core->record<watch_together::State>().queue);
                                                  },
                                                  {});
    server = std::move(*opened);
    port = server->port();
    server->start();
  }
  // Any method but POST is sent as GET. Each call uses a new client, so no connection is carried
  // over between requests.
  httplib::Result send(const std::string& method, const std::string& target, httplib::Headers headers = {}) {
    httplib::Client client("127.0.0.1", port);
    if (method == "POST") return client.Post(target.c_str(), headers, "", "text/plain");
    return client.Get(target.c_str(), headers);
  }

  std::uint16_t port = 0;
  // A member of the derived class, so it goes before the base's program, whose queue the handler
  // reads.
  std::unique_ptr<shell::LoopbackServer> server;
};

TEST_F(WatchServer, RoutesMatchTheWholeTargetAndTheMethodIsNotLookedAt) {
  fill({entry("p1", false), entry("a1", true), entry("p2", false)});
  const auto page = fmt::format("<p>state at {}</p>", port);
  // Compared byte for byte, so the order of the keys counts. p1 and p2 both wait for approval and
  // a1 is approved, yet pendingCount is 1: it is not the number of unapproved entries.
  const auto state =
      R"({"current":{"approved":true,"id":"a1","platform":"YouTube","played":false,"submitted_by":"viewer","title":null,)"
      R"("url":"https://www.youtube.com/watch?v=a1","video_id":"a1"},"isPlaying":false,"pendingCount":1,"volume":50})";
  struct Case {
    std::string method, target;
    int status;
    std::string contentType, body;
  };
  // The closing slash of /watch/ is accepted, but a query is part of the target, so "/watch?x" and
  // "/api/watch-state?t=1" match no route and get a 404.
  const Case cases[] = {
      {"GET", "/watch", 200, "text/html; charset=utf-8", page},
      {"POST", "/watch/", 200, "text/html; charset=utf-8", page},
      {"GET", "/watch?x", 404, "text/plain", "Not Found"},
      {"GET", "/api/watch-state", 200, "application/json", state},
      {"POST", "/api/watch-state", 200, "application/json", state},
      {"GET", "/api/watch-state?t=1", 404, "text/plain", "Not Found"},
      // The overlay pages' shared helpers, as the overlay server sends them.
      {"GET", "/overlay-kit.js", 200, "text/javascript; charset=utf-8", "kit();"},
      {"GET", "/", 404, "text/plain", "Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    // The server's own page as the browser names it: localhost with the server's port, although
    // the client connects to 127.0.0.1.
    auto reply = send(c.method, c.target, {{"Origin", fmt::format("http://localhost:{}", port)}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->get_header_value("Content-Type"), c.contentType);
    EXPECT_EQ(reply->body, c.body);
  }
  // The state is shared with the server's own pages only.
  auto foreign = send("GET", "/api/watch-state", {{"Origin", "https://elsewhere.test"}});
  // An absent header reads as an empty text here. Without it a browser keeps the answer from the
  // foreign page's script.
  EXPECT_EQ(foreign->get_header_value("Access-Control-Allow-Origin"), "");
}

TEST_F(WatchServer, VideoEndedSkipsOnceForAnyClientButAnotherSitesPage) {
  // With nothing in the queue there is nothing to skip, and the call still succeeds.
  auto empty = send("POST", "/api/video-ended");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->body, "ok");
  fill({entry("a1", true), entry("a2", true)});
  auto refused = send("POST", "/api/video-ended", {{"Origin", "https://elsewhere.test"}});
  EXPECT_EQ(refused->status, 403);
  // The refusal comes before the skip, so a1 is still the current video.
  EXPECT_EQ(videoQueue().lock()->current()->id, "a1");
  // A request without an Origin is accepted, by GET as well as by POST, and moves the queue on by
  // exactly one video.
  EXPECT_EQ(send("GET", "/api/video-ended")->body, "ok");
  EXPECT_EQ(videoQueue().lock()->current()->id, "a2");
}

TEST_F(WatchTogether, TheOverlayAddressStartsTheServerOnceAndABusyPortLetsTheNextStartTry) {
  // Holds the port for the first half of the test, so the watch server's first start has to fail.
  QTcpServer squatter;
  ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
  const auto busy = squatter.serverPort();
  setenv("CORVULINE_WATCH_PORT", std::to_string(busy).c_str(), 1);
  testing_support::LogCapture log;
  const auto url = fmt::format(R"("http://localhost:{}/watch")", busy);
  // The address comes back even though the server cannot listen. The failure shows only in the log
  // and in the flag, which falls again and so lets a later call try.
  EXPECT_EQ(call(*core, "get_watch_overlay_url").json, url);
  ASSERT_TRUE(waitUntil([&] { return !core->record<watch_together::State>().SERVER_RUNNING; }));
  EXPECT_TRUE(log.contains(fmt::format("Watch Together unavailable: port {} is in use by another application", busy)));

  squatter.close();
  // The port is free now, so this call starts the server, and the one after it finds it running
  // and only gives the address.
  EXPECT_EQ(call(*core, "get_watch_overlay_url").json, url);
  EXPECT_EQ(call(*core, "get_watch_overlay_url").json, url);
  ASSERT_TRUE(waitUntil(
      [&] { return log.contains(fmt::format("📺 Watch server started at http://localhost:{}/watch", busy)); }));
  httplib::Client client("127.0.0.1", busy);
  auto state = client.Get("/api/watch-state");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->body, R"({"current":null,"isPlaying":false,"pendingCount":0,"volume":50})");
  unsetenv("CORVULINE_WATCH_PORT");
}

// ---- the chat listener's watch step --------------------------------------------------------------

class WatchFromChat : public WatchTogether {
 protected:
  WatchFromChat() {
    setenv("CORVULINE_IRC_URL", irc.url().c_str(), 1);
    irc.addToken("t", "streamerx");
    // Signs the streamer in by writing the state directly, with the token the chat server has just
    // been told of. The display name has capitals while the channel is in lower case, so the code
    // has to convert it.
    core->record<twitch::SharedState>().with([](twitch::State& s) {
      s.access_token = "t";
      s.user_name = "StreamerX";
    });
  }
  ~WatchFromChat() override {
    // Runs before the members are destroyed, so the sender is dropped while the chat server and
    // the program still exist.
    twitch_chat::forget_chat_sender_of(core->record<twitch_chat::SharedState>());
    unsetenv("CORVULINE_IRC_URL");
  }
  void connect() {
    auto reply = call(*core, "connect_twitch_chat");
    ASSERT_TRUE(reply.ok) << reply.json;
    // Both are needed: a line said before the reader has joined would be lost, and an answer needs
    // the bot to be ready to send.
    ASSERT_TRUE(waitUntil([&] {
      return irc.readers("streamerx") == 1 && twitch_chat::bot_status(core->record<twitch_chat::SharedState>()).ready;
    }));
  }
  void say(const std::string& user, const std::string& text) {
    // The sender's login goes out in lower case and the name as written goes in the display-name
    // tag, which is how a test can tell that "@Ann" comes from the tag.
    irc.say("streamerx", QString::fromStdString(user).toLower().toStdString(), text,
            fmt::format("badges=;color=;display-name={}", user));
  }
  // The replies to the lines said since the last call: lines are handled in turn, so once a line
  // that always gets the same answer is answered, those before it are done.
  std::vector<std::string> replies() {
    say("probe", "!poll ?");
    const std::string probe = "@probe Only broadcasters/mods can create polls!";
    const std::string marker = " PRIVMSG #streamerx :";
    std::vector<std::string> out;
    EXPECT_TRUE(waitUntil([&] {
      std::vector<std::string> all;
      for (const auto& l : irc.log())
        if (auto at = l.find(marker); at != std::string::npos) all.push_back(l.substr(at + marker.size()));
      // The search starts after what earlier calls have used up. Say the first call found only its
      // probe: it returns nothing and seen_ becomes 1. If two replies and a new probe follow, the
      // probe is found at 3, the entries 1 and 2 are returned, and seen_ becomes 4. The start is
      // capped at the list's length, so it cannot pass the end.
      auto at = std::find(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end(), probe);
      if (at == all.end()) return false;
      out.assign(all.begin() + static_cast<std::ptrdiff_t>(seen_), at);
      seen_ = static_cast<std::size_t>(at - all.begin()) + 1;
      return true;
    }));
    return out;
  }

  fakes::FakeIrc irc;
  // How many of the bot's messages earlier calls have dealt with, their probe answers included.
  std::size_t seen_ = 0;
};

TEST_F(WatchFromChat, ATriggerWithALinkIsQueuedAndAnsweredByTheApprovalSetting) {
  connect();
  // The trigger alone, a longer word that begins with it, and the trigger followed by blanks: none
  // of them is a request, so the bot stays silent and does not complain about a missing link.
  say("Ann", "!watch");
  say("Ann", "!watchx https://youtu.be/abc");
  say("Ann", "!watch    ");
  EXPECT_EQ(replies(), std::vector<std::string>{});
  EXPECT_TRUE(videoQueue().lock()->queue.empty());

  // The trigger matches whatever its case. A link that is not accepted gets the command's own
  // error text in the answer, and approval is required by default.
  say("Ann", "!WATCH https://youtu.be/abc123");
  say("Bob", "!watch https://vimeo.com/1");
  EXPECT_EQ(replies(), (std::vector<std::string>{"📺 @Ann Your video has been added to the queue for approval!",
                                                 "@Bob Could not add video: Only YouTube videos are supported"}));
  {
    // The lock is held for this block only: the settings commands below use the same record and
    // could not get at it otherwise.
    auto queue = videoQueue().lock();
    ASSERT_EQ(queue->queue.size(), 1u);
    EXPECT_EQ(queue->queue[0].url, "https://youtu.be/abc123");
    EXPECT_EQ(queue->queue[0].submitted_by, "Ann");
    EXPECT_FALSE(queue->queue[0].approved);
  }
  auto settings = parsed(call(*core, "get_watch_settings"));
  settings["require_approval"] = false;
  // Stored in capitals and said in lower case, so the comparison has to ignore case on both sides.
  settings["trigger_command"] = "!YT";
  ASSERT_TRUE(call(*core, "save_watch_settings", core::json::dump(Json{{"settings", settings}})).ok);
  say("Cat", "!yt https://www.youtube.com/watch?v=xyz_9");
  EXPECT_EQ(replies(), std::vector<std::string>{"📺 @Cat Added to queue! Video ID: xyz_9"});
  // Without the approval setting the entry is approved as it is added, so it can play without
  // anyone's further action.
  EXPECT_TRUE(videoQueue().lock()->queue.back().approved);
}

}  // namespace
