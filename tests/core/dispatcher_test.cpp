/*
 * Sends commands by name and argument text and compares the JSON that comes back, for refusals as
 * well as results. The tests start from a fresh app::Program; the later ones also fill a small
 * registry with the free functions defined here and pass it the program's injected objects, so
 * those handlers work on that program's state. Replies arrive through a callback, which may run
 * before invoke returns or only later, while spin lets time pass.
 */
#include <gtest/gtest.h>

#include "app/program.h"
#include "support/support.h"

using testing_support::call;

namespace {

// A null json leaves the reply text unchecked, so such a row pins only ok.
struct Case {
  const char* name;
  const char* args;
  bool ok;
  const char* json;
};

TEST(Dispatcher, AnswersAsTheRegistryRulesSay) {
  app::Program core;
  // Names match exactly: a capital or a trailing space makes another name, and the refusal echoes
  // it, hence the double space. Argument text that is not an object counts as having no keys, so
  // get_app_version still answers "not json" while greet with 7 reports its key missing. For
  // limit, 1.5 has the wrong type, but 2147483648 is an integer one past the i32 maximum and so an
  // invalid value.
  const Case cases[] = {
      {"get_app_version", "{}", true, R"("1.0.1")"},
      {"get_app_version", R"({"other":1,"state":2})", true, R"("1.0.1")"},
      {"get_app_version", "[1,2]", true, R"("1.0.1")"},
      {"get_app_version", "not json", true, R"("1.0.1")"},
      {"Get_app_version", "{}", false, R"("Command Get_app_version not found")"},
      {"get_app_version ", "{}", false, R"("Command get_app_version  not found")"},
      {"greet", R"({"name":"abc"})", true, R"("Hello, abc! Welcome to Tollmoor!")"},
      {"greet", R"({"name":""})", true, R"("Hello, ! Welcome to Tollmoor!")"},
      {"greet", "{}", false, R"("invalid args `name` for command `greet`: command greet missing required key name")"},
      {"greet", "7", false, R"("invalid args `name` for command `greet`: command greet missing required key name")"},
      {"greet", R"({"name":5})", false,
       R"("invalid args `name` for command `greet`: invalid type: integer `5`, expected a string")"},
      {"greet", R"({"name":null})", false,
       R"("invalid args `name` for command `greet`: invalid type: null, expected a string")"},
      {"get_action_history", R"({"limit":0})", true, nullptr},
      {"get_action_history", R"({"limit":null,"state":{},"appHandle":1})", true, nullptr},
      {"get_action_history", R"({"limit":1.5})", false,
       R"("invalid args `limit` for command `get_action_history`: invalid type: floating point `1.5`, expected i32")"},
      {"get_action_history", R"({"limit":2147483648})", false,
       R"("invalid args `limit` for command `get_action_history`: invalid value: integer `2147483648`, expected i32")"},
      {"save_voice_command",
       R"({"command":{"id":"a","trigger_phrases":[],"action_type":"c","action_config":"d","enabled":false}})", true,
       "true"},
      {"save_voice_command", R"({"command":{"id":"a","trigger_phrases":[],"action_type":"c","action_config":"d"}})",
       false, R"("invalid args `command` for command `save_voice_command`: missing field `enabled`")"},
      // A key given twice inside an argument fails that argument, whether its record reads the key
      // or not; given twice among the arguments, it leaves no arguments object.
      {"save_voice_command",
       R"({"command":{"id":"a","id":"b","trigger_phrases":[],"action_type":"c","action_config":"d","enabled":false}})",
       false, R"("invalid args `command` for command `save_voice_command`: duplicate field `id`")"},
      {"save_voice_command",
       R"({"command":{"id":"a","x":1,"x":2,"trigger_phrases":[],"action_type":"c","action_config":"d","enabled":false}})",
       false, R"("invalid args `command` for command `save_voice_command`: duplicate field `x`")"},
      {"greet", R"({"name":"a","other":{"k":1,"k":2}})", true, R"("Hello, a! Welcome to Tollmoor!")"},
      {"greet", R"({"name":"a","name":"b"})", false,
       R"("invalid args `name` for command `greet`: command greet missing required key name")"},
  };
  // The rows share one Program and run in order, so state changed by one row would still be there
  // for the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    auto reply = call(core, c.name, c.args);
    EXPECT_EQ(reply.ok, c.ok);
    if (c.json) {
      EXPECT_EQ(reply.json, c.json);
    }
  }
}

TEST(Dispatcher, ActionHistoryIsTheTwoFixedRows) {
  app::Program core;
  // Leaving limit out is accepted, just as null is in the table above.
  auto reply = call(core, "get_action_history", "{}");
  ASSERT_TRUE(reply.ok);
  // The comparison is on text, so it also pins key order and the lack of spaces. Adjacent literals
  // join with nothing between them, so the commas must stay inside the pieces.
  EXPECT_EQ(reply.json,
            R"([{"id":1,"action_type":"obs","action_name":"Scene switch to BRB","triggered_by":"voice","user_id":null,)"
            R"("user_name":null,"status":"completed","error_message":null,"created_at":"2024-01-15T12:34:00Z"},)"
            R"({"id":2,"action_type":"hue","action_name":"Set lights to 50%","triggered_by":"manual","user_id":null,)"
            R"("user_name":null,"status":"completed","error_message":null,"created_at":"2024-01-15T12:33:00Z"}])");
}

TEST(Dispatcher, SavedVoiceCommandIsLoggedInItsTextForm) {
  app::Program core;
  // Must exist before the call, since the line looked for is written while the command runs.
  testing_support::LogCapture logs;
  auto reply =
      call(core, "save_voice_command",
           R"({"command":{"id":"a","trigger_phrases":["b"],"action_type":"c","action_config":"d","enabled":true}})");
  ASSERT_TRUE(reply.ok);
  // The logged form is not JSON: field names are unquoted and the type name comes first.
  EXPECT_TRUE(logs.contains(
      R"(Saving voice command: VoiceCommand { id: "a", trigger_phrases: ["b"], action_type: "c", action_config: "d", enabled: true })"));
}

// Handlers of the test registry below.
QCoro::Task<std::string> slow(std::int32_t ms) {
  // The pending sleep is a local and ms a by-value parameter, so both live in the coroutine frame
  // while slow is suspended.
  auto pendingSleep = core::sleep(std::chrono::milliseconds(ms));
  co_await std::move(pendingSleep);
  co_return "slow";
}
std::string quick() { return "quick"; }
core::Result<int> refuse() { return core::fail("No, not now"); }
// Fails by throwing where refuse returns its error; both have to end as a reply to the caller.
int explode() { throw std::runtime_error("boom"); }
std::optional<std::string> echoOptional(std::optional<std::string> value) { return value; }
// Adds 1 only when the handle points at the very AppState that was injected, so port 4455 gives
// 4456 when they agree and 4455 when they do not.
int injectedFirst(state::AppState& s, std::uint16_t port, app::Handle& h) { return port + (h.state == &s ? 1 : 0); }
struct NotProvided {};
int takesWhatNobodyGives(NotProvided&) { return 1; }

TEST(Dispatcher, SyncRunsInlineAsyncOverlapsAndOutcomesKeepTheirShape) {
  app::Program core;
  app::Registry r;
  r.async<&slow>("slow", {"ms"});
  r.sync<&quick>("quick", {});
  r.sync<&refuse>("refuse", {});
  r.sync<&explode>("explode", {});
  r.sync<&echoOptional>("echo_optional", {"value"});
  // Only port is named: the two reference parameters are filled from the injected objects and take
  // no key.
  r.sync<&injectedFirst>("injected_first", {"port"});

  // The slow callbacks write here by reference after invoke has returned, so it has to outlive
  // both calls.
  std::vector<std::string> order;
  auto inj = core.injected();
  app::invoke(r, inj, "slow", R"({"ms":50})", [&](app::Reply rep) { order.push_back(rep.json); });
  app::invoke(r, inj, "slow", R"({"ms":1})", [&](app::Reply rep) { order.push_back("second " + rep.json); });
  bool quickDone = false;
  app::invoke(r, inj, "quick", "{}", [&](app::Reply rep) {
    quickDone = true;
    EXPECT_EQ(rep.json, R"("quick")");
  });
  EXPECT_TRUE(quickDone) << "a synchronous call completes before dispatch returns";
  EXPECT_TRUE(order.empty());
  // Four times the longer sleep of 50 ms, which leaves room for both answers; the size check then
  // guards the access to order[0].
  testing_support::spin(std::chrono::milliseconds(200));
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], R"(second "slow")") << "the shorter call answers first";

  // Fits only commands that finish inside invoke. With slow it would return an empty Reply, and
  // the late callback would write to a local that is gone.
  auto sync = [&](const char* name, const char* args) {
    app::Reply out;
    app::invoke(r, inj, name, args, [&](app::Reply rep) { out = rep; });
    return out;
  };
  EXPECT_EQ(sync("refuse", "{}").json, R"("No, not now")");
  EXPECT_FALSE(sync("explode", "{}").ok);
  EXPECT_NE(sync("explode", "{}").json.find("boom"), std::string::npos);
  // A missing key and an explicit null both reach the handler as an empty optional, which is
  // written back as null.
  EXPECT_EQ(sync("echo_optional", "{}").json, "null");
  EXPECT_EQ(sync("echo_optional", R"({"value":null})").json, "null");
  EXPECT_EQ(sync("echo_optional", R"({"value":"x"})").json, R"("x")");
  // The state and app keys in the arguments do not replace the injected objects: 4455 + 1 still
  // comes out.
  EXPECT_EQ(sync("injected_first", R"({"port":4455,"state":1,"app":2})").json, "4456");
  // 70000 is above 65535, the largest u16, and is refused rather than wrapped to 4464.
  EXPECT_EQ(sync("injected_first", R"({"port":70000})").json,
            R"("invalid args `port` for command `injected_first`: invalid value: integer `70000`, expected u16")");
}

TEST(Dispatcher, BytesPayloadAndRegistrationMistakes) {
  app::Program core;
  app::CommandCall c{"greet", std::nullopt, nullptr};
  app::Reply out;
  c.complete = [&](app::Reply r) { out = r; };
  // The result is true although the reply is an error, so it does not tell whether the command
  // succeeded. The callback is set first because the call is moved away here.
  ASSERT_TRUE(core.registry.dispatch(std::move(c), core.injected()));
  EXPECT_EQ(
      out.json,
      R"("invalid args `name` for command `greet`: command greet expected a value for key name but the IPC call used a bytes payload")");

  // Every command of the program finds what it takes by reference.
  EXPECT_TRUE(core.registry.missing(core.injected()).empty());

  app::Registry r;
  r.sync<&quick>("quick", {});
  EXPECT_THROW(r.sync<&quick>("quick", {}), std::logic_error);
  // echoOptional takes one value but no key is listed for it, and the mismatch throws at
  // registration, before any call.
  EXPECT_THROW(r.sync<&echoOptional>("echo", {}), std::logic_error);
  // A reference nothing injects is named at start and refused by name, never dereferenced.
  r.sync<&takesWhatNobodyGives>("takes_what_nobody_gives", {});
  const auto missing = r.missing(core.injected());
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].first, "takes_what_nobody_gives");
  app::Reply refused;
  app::invoke(r, core.injected(), "takes_what_nobody_gives", "{}", [&](app::Reply rep) { refused = rep; });
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.json.find("Command takes_what_nobody_gives takes a "), std::string::npos) << refused.json;
  EXPECT_NE(refused.json.find("that this program does not provide"), std::string::npos) << refused.json;
}

}  // namespace
