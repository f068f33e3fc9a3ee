/*
 * Drives the Hue discovery, pairing, restore and disconnect commands against a scripted bridge and
 * compares whole answers as text. A success reads "ok: " followed by its JSON, a failure is the
 * bare error message, so a change of wording or key order breaks these tests. A pairing lives in
 * two places, the SharedState record in memory and the configuration file, and many tests check
 * both after a command. Others check the requests the bridge received, the events sent to pages
 * and the log lines. Each test builds its own rig or temporary home and so does not build on a
 * pairing made by another.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>
#include <fstream>
#include <memory>

#include <spdlog/spdlog.h>

#include "features/hue/bridge.h"
#include "features/hue/control.h"
#include "peers/hue/state.h"
#include "support/hue_rig.h"
#include "support/status_events.h"

namespace {

namespace fs = std::filesystem;
using core::json::Json;
using testing_support::HueRig;
using testing_support::LogCapture;

// Reads the file byte for byte. A file that cannot be opened gives an empty string instead of an
// error.
std::string fileText(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The whole answer for the unpaired state, compared as text: bridge_ip has to be null, not missing
// or empty.
const char* kUnpaired = R"(ok: {"connected":false,"bridge_ip":null,"lights_count":0,"rooms_count":0})";

TEST(HueDiscovery, ListsTheServicesBridgesOrFailsClearly) {
  HueRig rig;
  // The discovery answer holds no name, so the expected one is built from the address; the id
  // passes through unchanged.
  EXPECT_EQ(rig.outcome("hue_discover_bridges"),
            fmt::format(R"j(ok: [{{"id":"001788fffe000001","ip":"{0}","name":"Philips Hue ({0})"}}])j",
                        rig.bridge.address()));

  struct Case {
    int status;
    std::string body, expected;
  };
  // An entry without an address fails the whole request instead of being skipped. The 429 row
  // carries a well-formed body, so its error shows that the HTTP status is judged before the body.
  const Case cases[] = {
      {200, "[]", "ok: []"},
      {200, R"([{"id":"b1","internalipaddress":"10.0.0.5","port":443}])",
       R"j(ok: [{"id":"b1","ip":"10.0.0.5","name":"Philips Hue (10.0.0.5)"}])j"},
      {200, R"([{"id":"b1"}])", "Failed to parse discovery response: missing field `internalipaddress`"},
      {200, "<html>",
       "Failed to parse discovery response: [json.exception.parse_error.101] parse error at line 1, column 1: "
       "syntax error while parsing value - invalid literal; last read: '<'"},
      {429, R"([{"id":"b1","internalipaddress":"10.0.0.5"}])", "Failed to contact Hue discovery service"},
  };
  for (const auto& c : cases) {
    rig.discovery.answer(c.status, c.body);
    EXPECT_EQ(rig.outcome("hue_discover_bridges"), c.expected) << c.body;
  }

  // Changing the variable after earlier calls have to take effect means the URL is read for each
  // call, not once at start. This comes last because the loop above needs the rig's own discovery
  // service.
  qputenv("CORVULINE_HUE_DISCOVERY_URL", QByteArray::fromStdString("http://" + HueRig::closedAddress()));
  EXPECT_EQ(rig.outcome("hue_discover_bridges"), "Discovery request failed: connection refused");
}

TEST(HuePairing, TheLinkButtonMustBePressedFirst) {
  HueRig rig;
  const Json args = {{"bridgeIp", rig.bridge.address()}};
  EXPECT_EQ(rig.outcome("hue_link_bridge", args),
            "Link button not pressed. Press the button on your Hue Bridge and try again.");
  // A refused attempt leaves no trace, neither in memory nor on disk.
  EXPECT_FALSE(rig.core.record<hue::SharedState>().snapshot().connected);
  EXPECT_FALSE(fs::exists(rig.configFile()));
  EXPECT_EQ(rig.seen(), std::vector<std::string>{R"(POST /api {"devicetype":"tollmoor#app"})"});

  rig.bridge.pressLinkButton();
  auto reply = testing_support::call(rig.core, "hue_link_bridge", core::json::dump(args));
  ASSERT_TRUE(reply.ok) << reply.json;
  const auto issued = rig.bridge.users();
  // Guards the dereference below: begin() of an empty set must not be read.
  ASSERT_EQ(issued.size(), 1u);
  const auto& user = *issued.begin();
  // The reply is the bare user name as a JSON string, quotes included, not an object around it.
  EXPECT_EQ(reply.json, Json(user).dump());
  EXPECT_EQ(rig.bridge.requests().back().contentType, "application/json");

  auto state = rig.core.record<hue::SharedState>().snapshot();
  EXPECT_TRUE(state.connected);
  EXPECT_EQ(state.bridge_ip, rig.bridge.address());
  EXPECT_EQ(state.username, user);
  // The exact bytes: two-space indent, bridge_ip before username and no newline at the end.
  EXPECT_EQ(fileText(rig.configFile()),
            fmt::format("{{\n  \"bridge_ip\": \"{}\",\n  \"username\": \"{}\"\n}}", rig.bridge.address(), user));
  // The user name is what grants access to the bridge, so the file must be 0600 and, below, its
  // folder 0700. The mask leaves just the nine permission bits to compare.
  EXPECT_EQ(fs::status(rig.configFile()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(rig.configFile().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(rig.outcome("get_hue_status"),
            fmt::format(R"(ok: {{"connected":true,"bridge_ip":"{}","lights_count":0,"rooms_count":0}})",
                        rig.bridge.address()));
}

TEST(HuePairing, ReadsEveryFormOfThePairingAnswer) {
  HueRig rig;
  struct Case {
    std::string body, expected;
  };
  // The list is checked in full before its first item decides. A success followed by an error
  // gives "first", but a success followed by {"other":1} fails on item 1. A type of "101" as text
  // does not count as an error item.
  const Case cases[] = {
      {"[]", "Unexpected response from bridge"},
      {"{}", "Failed to parse link response: invalid type: map, expected a sequence"},
      {R"([{"error":{"type":7,"address":"/","description":"invalid value, x, for parameter, devicetype"}}])",
       "Link error: invalid value, x, for parameter, devicetype"},
      {R"([{"success":{"username":"first"}},{"error":{"type":101,"description":"link button not pressed"}}])",
       R"(ok: "first")"},
      {R"([{"success":{"username":"u"}},{"other":1}])",
       "Failed to parse link response: item 1 is neither a success nor an error"},
      {R"([{"error":{"type":"101","description":"x"}}])",
       "Failed to parse link response: item 0 is neither a success nor an error"},
  };
  for (const auto& c : cases) {
    rig.bridge.answer("POST", "/api", 200, c.body);
    EXPECT_EQ(rig.outcome("hue_link_bridge", {{"bridgeIp", rig.bridge.address()}}), c.expected) << c.body;
  }
}

TEST(HuePairing, RefusesAnAddressThatIsNoHostBeforeSending) {
  HueRig rig;
  // A path, a user part, and a space with a fragment mark: each would change the meaning of a URL
  // built around the address. Both commands must refuse them with the same text.
  for (const auto& bad : {rig.bridge.address() + "/x", "me@" + rig.bridge.address(), std::string("10.0.0.5 #")}) {
    const auto expected =
        "Invalid bridge address \"" + bad + "\": use an IP address or host name with an optional :port";
    EXPECT_EQ(rig.outcome("hue_link_bridge", {{"bridgeIp", bad}}), expected);
    EXPECT_EQ(rig.outcome("hue_set_credentials", {{"bridgeIp", bad}, {"username", "u"}}), expected);
  }
  // Two of the bad addresses contain the real bridge's address, so a request sent in spite of the
  // check could have shown up here.
  EXPECT_TRUE(rig.bridge.requests().empty());
  EXPECT_FALSE(rig.core.record<hue::SharedState>().snapshot().bridge_ip);
  EXPECT_FALSE(fs::exists(rig.configFile()));
}

TEST(HuePairing, AFailedSaveFailsThePairingAndKeepsNoneInMemory) {
  HueRig rig;
  fs::create_directories(rig.configFile().parent_path().parent_path());
  // With a plain file where the folder belongs, the folder cannot be created. The temporary stream
  // closes at the end of the statement, so the file is in place before the first command.
  std::ofstream(rig.configFile().parent_path()) << "a file where the folder goes";
  LogCapture logs;
  rig.bridge.pressLinkButton();
  // A pairing the file does not hold would be gone at the next start: the page is told.
  auto linked = rig.outcome("hue_link_bridge", {{"bridgeIp", rig.bridge.address()}});
  EXPECT_TRUE(linked.starts_with("Failed to save Hue credentials: ")) << linked;
  auto set = rig.outcome("hue_set_credentials", {{"bridgeIp", "10.0.0.5"}, {"username", "given"}});
  EXPECT_TRUE(set.starts_with("Failed to save Hue credentials: ")) << set;
  EXPECT_TRUE(logs.contains("Failed to save Hue credentials: "));
  // Memory must not claim a pairing that the file lacks, so a failed save leaves the record as it
  // was.
  EXPECT_FALSE(rig.core.record<hue::SharedState>().snapshot().connected);
  EXPECT_FALSE(rig.core.record<hue::SharedState>().snapshot().bridge_ip);
  // This call gets no core and goes by the saved credentials, so its error confirms that none were
  // stored.
  EXPECT_EQ(HueRig::outcome(testing_support::run(hue::toggle_light_direct("1", true))),
            "No saved Hue credentials found");
}

TEST(HuePairing, SetCredentialsPairsWithoutAsking) {
  HueRig rig;
  EXPECT_EQ(rig.outcome("hue_set_credentials", {{"bridgeIp", "10.0.0.5:8080"}, {"username", "given"}}), "ok: null");
  // The credentials are taken on trust: the command succeeds without contacting a bridge.
  EXPECT_TRUE(rig.bridge.requests().empty());
  auto state = rig.core.record<hue::SharedState>().snapshot();
  EXPECT_TRUE(state.connected);
  EXPECT_EQ(state.username, "given");
  auto saved = hue::load_credentials();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->bridge_ip, "10.0.0.5:8080");
  EXPECT_EQ(saved->username, "given");
}

TEST(HueRestore, TakesTheSavedPairingUpWhenTheBridgeAnswers) {
  HueRig rig;
  {
    LogCapture logs;
    // Having no file is the normal first start, so it gives the plain status and logs nothing.
    EXPECT_EQ(rig.outcome("hue_restore"), kUnpaired);
    EXPECT_TRUE(logs.lines().empty());
  }
  fs::create_directories(rig.configFile().parent_path());
  // A file with an address but no user name counts as no pairing, and the bridge is not even
  // asked.
  std::ofstream(rig.configFile()) << R"({"bridge_ip":")" << rig.bridge.address() << R"("})";
  EXPECT_EQ(rig.outcome("hue_restore"), kUnpaired);
  EXPECT_TRUE(rig.bridge.requests().empty());

  rig.pairInFile();
  EXPECT_EQ(rig.outcome("hue_restore"),
            fmt::format(R"(ok: {{"connected":true,"bridge_ip":"{}","lights_count":0,"rooms_count":0}})",
                        rig.bridge.address()));
  EXPECT_EQ(rig.seen(), std::vector<std::string>{"GET /api/" + rig.user + "/config"});
  auto state = rig.core.record<hue::SharedState>().snapshot();
  EXPECT_TRUE(state.connected);
  EXPECT_EQ(state.username, rig.user);

  // The probe's body is not read: a bridge that forgot the user name still answers.
  ASSERT_TRUE(hue::save_credentials(rig.bridge.address(), "forgotten"));
  // The first 21 characters are exactly ok: {"connected":true, which leaves the address and counts
  // out of the comparison.
  EXPECT_EQ(rig.outcome("hue_restore").substr(0, 21), R"(ok: {"connected":true)");
  EXPECT_EQ(rig.core.record<hue::SharedState>().snapshot().username, "forgotten");
}

TEST(HueRestore, AnUnreachableBridgeIsAStatusAndKeepsTheFile) {
  HueRig rig;
  const auto gone = HueRig::closedAddress();
  ASSERT_TRUE(hue::save_credentials(gone, "someone"));
  LogCapture logs;
  // The answer still begins with "ok: ": a bridge that is switched off is a state to show, not a
  // failed command. The reason goes to the log.
  EXPECT_EQ(rig.outcome("hue_restore"), kUnpaired);
  EXPECT_TRUE(logs.contains("Failed to restore Hue connection - bridge not reachable"));

  // A bridge that takes longer than 5 seconds counts as unreachable too.
  rig.pairInFile();
  rig.bridge.stall();
  EXPECT_EQ(rig.outcome("hue_restore"), kUnpaired);
  EXPECT_FALSE(rig.core.record<hue::SharedState>().snapshot().connected);
  // The file has to outlive a failed restore, or a bridge that is off for a while would need
  // pairing again.
  EXPECT_TRUE(fs::exists(rig.configFile()));
}

TEST(HueDisconnect, ForgetsTheStateAndTheFile) {
  HueRig rig;
  // Disconnecting with nothing paired succeeds, with no file to delete.
  EXPECT_EQ(rig.outcome("hue_disconnect"), "ok: null");
  rig.pairInFile();
  rig.pairInState();
  // A default light is enough, since the status reports the length of the list. It also lets the
  // later check show that disconnecting empties that list.
  rig.core.record<hue::SharedState>().lock()->lights.push_back(hue::Light{});
  EXPECT_EQ(rig.outcome("get_hue_status"),
            fmt::format(R"(ok: {{"connected":true,"bridge_ip":"{}","lights_count":1,"rooms_count":0}})",
                        rig.bridge.address()));
  EXPECT_EQ(rig.outcome("hue_disconnect"), "ok: null");
  EXPECT_EQ(rig.outcome("get_hue_status"), kUnpaired);
  EXPECT_FALSE(rig.core.record<hue::SharedState>().snapshot().username);
  EXPECT_FALSE(fs::exists(rig.configFile()));
  // Disconnecting is purely local; the bridge is not told.
  EXPECT_TRUE(rig.bridge.requests().empty());
}

TEST(HueStatusEvents, EachChangeOfThePairingReachesThePages) {
  HueRig rig;
  // Has to listen before the first command, or that command's event would be missed.
  testing_support::StatusEvents pages(rig.core, "hue-status-changed");
  const Json paired = {
      {"connected", true}, {"bridge_ip", rig.bridge.address()}, {"lights_count", 0}, {"rooms_count", 0}};
  const Json unpaired = {{"connected", false}, {"bridge_ip", nullptr}, {"lights_count", 0}, {"rooms_count", 0}};
  EXPECT_EQ(rig.outcome("hue_set_credentials", {{"bridgeIp", rig.bridge.address()}, {"username", "given"}}),
            "ok: null");
  EXPECT_TRUE(pages.reach(paired));
  EXPECT_EQ(rig.outcome("hue_disconnect"), "ok: null");
  EXPECT_TRUE(pages.reach(unpaired));
  rig.pairInFile();
  EXPECT_EQ(rig.outcome("hue_restore").substr(0, 21), R"(ok: {"connected":true)");
  EXPECT_TRUE(pages.reach(paired));
  // Three commands changed the pairing, so three events are due; a fourth would mean that one was
  // announced twice.
  EXPECT_EQ(pages.seen.size(), 3u);
}

// A page that waits for a command's answer finds the change the command made already announced.
TEST(HueStatusEvents, TheChangeReachesThePageBeforeTheAnswer) {
  HueRig rig;
  std::vector<std::string> page;
  const int sink =
      rig.core.events.addPage("main", [&](const std::string& name, const std::string&) { page.push_back(name); });
  bool answered = false;
  const auto args = core::json::dump(Json{{"bridgeIp", rig.bridge.address()}, {"username", "given"}});
  rig.core.invoke("hue_set_credentials", args, [&](const app::Reply&) {
    page.push_back("answer");
    answered = true;
  });
  ASSERT_TRUE(testing_support::waitUntil([&] { return answered; }));
  // Keeps the loop running a little after the answer, so that a late or repeated event would land
  // in the list and fail the comparison.
  testing_support::spin(std::chrono::milliseconds(20));
  EXPECT_EQ(page, (std::vector<std::string>{"hue-status-changed", "answer"}));
  // The callback holds a reference to the local list, so it must be gone before that list is.
  rig.core.events.removePage(sink);
}

TEST(HueCredentials, AFileThatIsNoConfigurationCountsAsAbsentAndIsKeptAside) {
  testing_support::TempHome home;
  const auto path = hue::get_config_path().value();
  EXPECT_EQ(path, home.path() / ".local/share/tollmoor/hue_config.json");
  // Broken JSON, a missing user name, one of the wrong type and a list instead of an object all
  // load as no credentials.
  for (const char* text : {"not json", R"({"bridge_ip":"a"})", R"({"bridge_ip":"a","username":5})", "[]"}) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    EXPECT_FALSE(hue::load_credentials()) << text;
  }
  // An unknown key does not spoil a file that is otherwise complete.
  std::ofstream(path) << R"({"bridge_ip":"a","username":"b","extra":true})";
  EXPECT_TRUE(hue::load_credentials());

  std::ofstream(path) << "broken";
  EXPECT_FALSE(hue::load_credentials());
  ASSERT_TRUE(hue::save_credentials("a", "b"));
  int aside = 0;
  for (const auto& entry : fs::directory_iterator(path.parent_path()))
    if (entry.path().filename().string().starts_with("hue_config.json.bad-")) ++aside;
  // Five unusable texts have been loaded by now, yet one file aside is expected, so reading must
  // not pile up a copy for each.
  EXPECT_EQ(aside, 1);
  hue::delete_credentials();
  // The second call finds no file and must pass quietly.
  hue::delete_credentials();
  EXPECT_FALSE(hue::load_credentials());
}

TEST(HueSecrets, TheUserNameStaysOutOfLogsAndErrorTexts) {
  HueRig rig;
  // Debug lines have to be captured too, as they are the likeliest to quote a request.
  spdlog::set_level(spdlog::level::debug);
  // A destructor resets the level even when an ASSERT leaves the test early.
  struct Restore {
    ~Restore() { spdlog::set_level(spdlog::level::info); }
  } restore;
  LogCapture logs;
  rig.bridge.pressLinkButton();
  // Just the prefix is compared, because this reply rightly carries the user name.
  ASSERT_EQ(rig.outcome("hue_link_bridge", {{"bridgeIp", rig.bridge.address()}}).substr(0, 3), "ok:");
  const auto user = *rig.bridge.users().begin();
  EXPECT_EQ(rig.outcome("hue_restore").substr(0, 3), "ok:");
  EXPECT_EQ(rig.outcome("hue_toggle_light", {{"lightId", "1"}, {"on", true}}), "ok: null");
  EXPECT_EQ(HueRig::outcome(testing_support::run(hue::toggle_light_direct("1", false))), "ok");

  // An answer that quotes the request's path.
  rig.bridge.answer("PUT", "/api/" + user + "/lights/1/state", 404, "no route /api/" + user + "/lights/1/state");
  // The bridge's own text is passed on to the page, with the user name in it replaced by ***.
  EXPECT_EQ(rig.outcome("hue_toggle_light", {{"lightId", "1"}, {"on", true}}),
            "Failed to toggle light: 404 Not Found - no route /api/***/lights/1/state");
  rig.bridge.stall();
  EXPECT_EQ(HueRig::outcome(testing_support::run(hue::toggle_light_direct("1", true))),
            "Failed to toggle light: no answer within 5 seconds");

  // Without this, an empty log would let the loop below pass and prove nothing.
  ASSERT_FALSE(logs.lines().empty());
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find(user), std::string::npos) << line;
}

}  // namespace
