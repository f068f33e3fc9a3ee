/*
 * Exercises Twitch polls and predictions in two layers: first the plain functions that check
 * limits, build request bodies and decode JSON, then the named commands run against a fake Helix
 * service. A command test hands JSON arguments to a HelixRig, gets back "ok: " plus the answer or
 * the bare error text, and can then inspect the requests the fake recorded. Whole bodies are
 * compared as exact strings, so key order and spacing are part of what is tested. A rig keeps its
 * requests and canned answers between calls, so the order of steps within a test matters.
 */
#include <gtest/gtest.h>

#include "peers/twitch/poll_records.h"
#include "features/twitch/polls.h"
#include "peers/twitch/helix.h"
#include "support/helix_rig.h"

namespace {

using core::json::dump;
using core::json::write;
using testing_support::HelixRig;
using testing_support::LogCapture;
using namespace twitch;

// Numbering starts at 1, so titles(2) gives "Choice 1" and "Choice 2", and titles(0) gives an
// empty vector. With the counts used here the texts stay far below 25 characters, so a count test
// cannot trip over the text length check.
std::vector<std::string> titles(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(fmt::format("Choice {}", i + 1));
  return out;
}

// Renders the same titles as a JSON array, ready to be spliced unquoted into the request templates
// further down.
std::string list(std::size_t n) { return dump(write(titles(n))); }

// Success comes back as an empty string, which the caller must turn into a visible word before
// comparing.
template <class T>
std::string errorOf(const core::Result<T>& r) {
  return r ? std::string() : r.error().text;
}

// Each row feeds one count and one number of seconds to both checks, because the two kinds differ
// in their limits: 10 entries and 30 seconds is too many choices for a poll yet exactly on both
// edges for a prediction.
TEST(PollRecords, ChecksTheLimitsInOrder) {
  struct Case {
    std::size_t count;
    std::uint32_t seconds;
    const char* poll;        // nullptr: passes
    const char* prediction;  // nullptr: passes
  };
  const char* fewChoices = "Poll must have at least 2 choices";
  const char* manyChoices = "Poll can have at most 5 choices";
  const char* pollTime = "Poll duration must be between 15 and 1800 seconds";
  const char* fewOutcomes = "Prediction must have at least 2 outcomes";
  const char* manyOutcomes = "Prediction can have at most 10 outcomes";
  const char* window = "Prediction window must be between 30 and 1800 seconds";
  // The rows sit on the edges and one step past them. For example, 15 seconds is the shortest poll
  // but too short for a prediction window, and 14 is too short for both. The row {0, 0} breaks the
  // count and the duration together and must report the count.
  const Case cases[] = {
      {2, 30, nullptr, nullptr},
      {5, 1800, nullptr, nullptr},
      {10, 30, manyChoices, nullptr},
      {2, 15, nullptr, window},
      {2, 14, pollTime, window},
      {2, 29, nullptr, window},
      {2, 1801, pollTime, window},
      {1, 60, fewChoices, fewOutcomes},
      {6, 60, manyChoices, nullptr},
      {11, 60, manyChoices, manyOutcomes},
      {0, 0, fewChoices, fewOutcomes},
      // the count is checked first
      {1, 5, fewChoices, fewOutcomes},
      {11, 10, manyChoices, manyOutcomes},
  };
  for (const auto& c : cases) {
    // The one-letter question and the short titles are within the text limits, so only the count
    // or the duration can cause a refusal.
    auto poll = checkPollLimits(CreatePollRequest{"Q", titles(c.count), c.seconds});
    auto prediction = checkPredictionLimits(CreatePredictionRequest{"Q", titles(c.count), c.seconds});
    // A null expectation is replaced by "pass" before the comparison, since a std::string must not
    // be compared with a null pointer. The streamed suffix, such as "10/30", identifies the
    // failing row.
    EXPECT_EQ(poll ? std::string("pass") : poll.error().text, c.poll ? c.poll : "pass") << c.count << "/" << c.seconds;
    EXPECT_EQ(prediction ? std::string("pass") : prediction.error().text, c.prediction ? c.prediction : "pass")
        << c.count << "/" << c.seconds;
  }
  // Only the exact word "RESOLVED" demands a winner. An empty string counts as a winner being
  // given, because presence is tested and not content, and the lower-case word passes as any other
  // word would.
  EXPECT_FALSE(checkResolution("RESOLVED", std::nullopt));
  EXPECT_TRUE(checkResolution("RESOLVED", ""));
  EXPECT_TRUE(checkResolution("resolved", std::nullopt));
  EXPECT_TRUE(checkResolution("CANCELED", std::nullopt));
}

// Twitch's text limits, counted in characters: a title of 60 accented letters is 120 bytes and
// still fits; the texts are checked after the count and the duration.
TEST(PollRecords, ChecksTheTextLengthsInCharacters) {
  // Repeats whole UTF-8 sequences, so n is the number of characters while the byte length is
  // larger: 46 times "é" is 46 characters in 92 bytes.
  auto times = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  // The same pieces serve as poll choices and as prediction outcomes; both share the limit of 25
  // characters, while the question may have 60 characters in a poll and 45 in a prediction.
  struct Case {
    std::string title;
    std::vector<std::string> pieces;
    std::string poll;        // "pass" or the error
    std::string prediction;  // "pass" or the error
  };
  // The first row is exactly on the limits, with 45 characters in the question and 25 in a choice
  // of 50 bytes. A question of 46 or 60 characters splits the verdicts: the poll passes and the
  // prediction refuses. The dice row uses a four-byte character, so 26 of them count as 26 and not
  // as 104.
  const Case cases[] = {
      {times("é", 45), {times("ü", 25), "B"}, "pass", "pass"},
      {times("é", 46), {"A", "B"}, "pass", "Prediction question must be 45 characters or fewer (this one has 46)"},
      {times("é", 60), {"A", "B"}, "pass", "Prediction question must be 45 characters or fewer (this one has 60)"},
      {times("é", 61),
       {"A", "B"},
       "Poll question must be 60 characters or fewer (this one has 61)",
       "Prediction question must be 45 characters or fewer (this one has 61)"},
      {"Q",
       {"A", times("🎲", 26)},
       fmt::format("Poll choice '{}' must be 25 characters or fewer", times("🎲", 26)),
       fmt::format("Prediction outcome '{}' must be 25 characters or fewer", times("🎲", 26))},
      // the question first
      {std::string(61, 'q'),
       {std::string(26, 'c'), "B"},
       "Poll question must be 60 characters or fewer (this one has 61)",
       "Prediction question must be 45 characters or fewer (this one has 61)"},
  };
  for (const auto& c : cases) {
    // Puts the title into any failure message of this round, as the rows carry no other label.
    SCOPED_TRACE(c.title);
    // Two pieces and 60 seconds satisfy the count and time rules of both kinds, which leaves the
    // texts as the sole reason for a refusal.
    auto poll = checkPollLimits(CreatePollRequest{c.title, c.pieces, 60});
    auto prediction = checkPredictionLimits(CreatePredictionRequest{c.title, c.pieces, 60});
    EXPECT_EQ(poll ? std::string("pass") : poll.error().text, c.poll);
    EXPECT_EQ(prediction ? std::string("pass") : prediction.error().text, c.prediction);
  }
  // The count and the duration come before the texts.
  EXPECT_EQ(checkPollLimits(CreatePollRequest{std::string(61, 'q'), {"A"}, 60}).error().text,
            "Poll must have at least 2 choices");
  // A question of 46 characters is one over the limit and 5 seconds is under 30; the window is the
  // error that must surface.
  EXPECT_EQ(checkPredictionLimits(CreatePredictionRequest{std::string(46, 'q'), {"A", "B"}, 5}).error().text,
            "Prediction window must be between 30 and 1800 seconds");
}

// Keys come out in alphabetical order with no spaces, whatever the order of the request's fields.
// Each plain choice or outcome string becomes an object with a single "title" member.
TEST(PollRecords, BuildsCompactBodiesInKeyOrder) {
  EXPECT_EQ(dump(createPollBody("41245072", CreatePollRequest{"Best map?", {"Dust", "Mirage", "Inferno"}, 60})),
            R"({"broadcaster_id":"41245072","choices":[{"title":"Dust"},{"title":"Mirage"},{"title":"Inferno"}],)"
            R"("duration":60,"title":"Best map?"})");
  // The flag picks the final status: false archives the poll and true terminates it. An empty id
  // is still written as a member and not dropped.
  EXPECT_EQ(dump(endPollBody("41245072", "", false)), R"({"broadcaster_id":"41245072","id":"","status":"ARCHIVED"})");
  EXPECT_EQ(dump(endPollBody("41245072", "p1", true)),
            R"({"broadcaster_id":"41245072","id":"p1","status":"TERMINATED"})");
  EXPECT_EQ(dump(createPredictionBody("41245072", CreatePredictionRequest{"Win?", {"Yes", "No"}, 120})),
            R"({"broadcaster_id":"41245072","outcomes":[{"title":"Yes"},{"title":"No"}],"prediction_window":120,)"
            R"("title":"Win?"})");
  // The winner is a member only when one is given. With std::nullopt the key is left out entirely
  // and is not sent as null, as the LOCKED body shows.
  EXPECT_EQ(dump(resolvePredictionBody("41245072", "p1", "RESOLVED", "o1")),
            R"({"broadcaster_id":"41245072","id":"p1","status":"RESOLVED","winning_outcome_id":"o1"})");
  EXPECT_EQ(dump(resolvePredictionBody("41245072", "p1", "LOCKED", std::nullopt)),
            R"({"broadcaster_id":"41245072","id":"p1","status":"LOCKED"})");
}

// Decoding is checked through the whole path: the answer text is read into the Helix record,
// converted to the page's record and written out again, so one string comparison covers defaults,
// dropped members and errors.
TEST(PollRecords, ReadsRealShapedAnswers) {
  // Returns either the parse error or the converted list as JSON. Conversion starts only after the
  // whole answer has been read, so one bad entry fails the entire list.
  auto polls = [](const std::string& text) {
    auto r = twitch::helix::read<TwitchPollResponse>(text);
    if (!r) return r.error().text;
    std::vector<Poll> out;
    for (const auto& p : r->data) out.push_back(pollFrom(p));
    return dump(write(out));
  };
  auto predictions = [](const std::string& text) {
    auto r = twitch::helix::read<TwitchPredictionResponse>(text);
    if (!r) return r.error().text;
    std::vector<Prediction> out;
    for (const auto& p : r->data) out.push_back(predictionFrom(p));
    return dump(write(out));
  };
  // The first argument follows a comma and must hold at least one member without a leading comma.
  // The second is added after the duration, so it must be empty or begin with a comma.
  auto poll = [](const std::string& choice, const std::string& tail) {
    return R"({"data":[{"id":"p1","broadcaster_id":"41245072","title":"Best map?","choices":[{"id":"c1","title":"Dust",)" +
           choice + R"(}],"bits_voting_enabled":false,"status":"ACTIVE","duration":60)" + tail +
           R"(}],"pagination":{}})";
  };
  const std::string started = R"(,"started_at":"2026-12-15T04:00:00.123456789Z")";
  // The ids of the choice and the broadcaster, the channel point votes and the pagination are not
  // carried over. The start time keeps all nine fractional digits because it travels as text.
  EXPECT_EQ(polls(poll(R"("votes":3,"channel_points_votes":0)", started + R"(,"ended_at":null)")),
            R"([{"id":"p1","title":"Best map?","choices":[{"title":"Dust","votes":3}],"status":"ACTIVE",)"
            R"("duration":60,"started_at":"2026-12-15T04:00:00.123456789Z","ended_at":null}])");
  // A choice without "votes" counts as 0, and start and end times that are absent are written as
  // null.
  EXPECT_EQ(polls(poll(R"("bits_votes":0)", "")),
            R"([{"id":"p1","title":"Best map?","choices":[{"title":"Dust","votes":0}],"status":"ACTIVE",)"
            R"("duration":60,"started_at":null,"ended_at":null}])");
  // Votes must fit an unsigned 32-bit integer, whose largest value is 4294967295, so the next
  // number up is refused instead of wrapping round to 0.
  EXPECT_EQ(polls(poll(R"("votes":-1)", "")), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(polls(poll(R"("votes":4294967296)", "")), "invalid value: integer `4294967296`, expected u32");
  // Leaving "votes" out is allowed, but an explicit null is not taken as 0.
  EXPECT_EQ(polls(poll(R"("votes":null)", "")), "invalid type: null, expected u32");
  EXPECT_EQ(polls(R"({"data":[{"id":"p","title":"t","choices":[],"status":"ACTIVE"}]})"), "missing field `duration`");
  EXPECT_EQ(polls(R"({"data":[{"id":"p","title":"t","choices":[{"votes":1}],"status":"s","duration":1}]})"),
            "missing field `title`");

  // Here the outcome members stand between two commas, so they need neither a leading nor a
  // trailing one; the tail again brings its own leading comma.
  auto prediction = [](const std::string& outcome, const std::string& tail) {
    return R"({"data":[{"id":"e1","broadcaster_id":"41245072","title":"Win?","outcomes":[{"id":"o1","title":"Yes",)" +
           outcome + R"(,"top_predictors":null}],"prediction_window":120,"status":"ACTIVE","locked_at":null)" + tail +
           "}]}";
  };
  // The one-letter times pass unchanged, which shows that they are not parsed as dates. The null
  // "locked_at" and "top_predictors" do not reach the page.
  EXPECT_EQ(predictions(prediction(R"("color":"BLUE","users":2,"channel_points":500)",
                                   R"(,"winning_outcome_id":"o1","created_at":"c","ended_at":"e")")),
            R"([{"id":"e1","title":"Win?","outcomes":[{"id":"o1","title":"Yes","color":"BLUE","users":2,)"
            R"("channel_points":500}],"status":"ACTIVE","prediction_window":120,"winning_outcome_id":"o1",)"
            R"("created_at":"c","ended_at":"e"}])");
  // Missing users and channel points become 0, while a winner given as null and times left out
  // altogether both end up as null.
  EXPECT_EQ(predictions(prediction(R"("color":"PINK")", R"(,"winning_outcome_id":null)")),
            R"([{"id":"e1","title":"Win?","outcomes":[{"id":"o1","title":"Yes","color":"PINK","users":0,)"
            R"("channel_points":0}],"status":"ACTIVE","prediction_window":120,"winning_outcome_id":null,)"
            R"("created_at":null,"ended_at":null}])");
  // The colour has no default, unlike the two counters beside it.
  EXPECT_EQ(predictions(prediction(R"("users":1)", "")), "missing field `color`");
  // A number written with a decimal point is refused even when its value is whole.
  EXPECT_EQ(predictions(prediction(R"("color":"BLUE","channel_points":1.0)", "")),
            "invalid type: floating point `1.0`, expected u32");
  // Repeating a known member is an error, not a case of the last one winning; here the second "id"
  // comes after everything required has been read.
  EXPECT_EQ(
      predictions(R"({"data":[{"id":"e","title":"t","outcomes":[],"status":"s","prediction_window":1,"id":"x"}]})"),
      "duplicate field `id`");
}

// These requests come from the page and go through the general JSON reader, not the Helix one, yet
// the same strict number rules and error wording apply.
TEST(PollRecords, DecodesThePagesCreateRequests) {
  // The flag selects which request type the text is decoded into, so one helper serves both kinds.
  auto verdict = [](const std::string& text, bool prediction = false) {
    std::string error = prediction ? errorOf(core::json::readText<CreatePredictionRequest>(text))
                                   : errorOf(core::json::readText<CreatePollRequest>(text));
    return error.empty() ? std::string("ok") : error;
  };
  // Unknown members such as "extra" are ignored.
  EXPECT_EQ(verdict(R"({"title":"Q","choices":["A","B"],"duration":60,"extra":1})"), "ok");
  EXPECT_EQ(verdict(R"({"title":"Q","choices":["A","B"],"duration":60.5})"),
            "invalid type: floating point `60.5`, expected u32");
  EXPECT_EQ(verdict(R"({"title":"Q","choices":["A","B"],"duration":-5})"), "invalid value: integer `-5`, expected u32");
  EXPECT_EQ(verdict(R"({"title":"Q","choices":["A",2],"duration":60})"),
            "invalid type: integer `2`, expected a string");
  EXPECT_EQ(verdict(R"({"title":"Q","duration":60})"), "missing field `choices`");
  // Member names must match exactly. The camel-case spelling is skipped as unknown, and the error
  // therefore speaks of a missing field.
  EXPECT_EQ(verdict(R"({"title":"Q","outcomes":["A","B"],"predictionWindow":60})", true),
            "missing field `prediction_window`");
  // A request may also be an array with its values in field order: title, choices, duration. Too
  // few and too many elements are both refused, each with its own wording.
  EXPECT_EQ(verdict(R"(["Q",["A","B"],60])"), "ok");
  EXPECT_EQ(verdict(R"(["Q",["A","B"]])"), "invalid length 2, expected struct CreatePollRequest with 3 elements");
  EXPECT_EQ(verdict(R"(["Q",["A","B"],60,1])"), "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(verdict("7", true), "invalid type: integer `7`, expected struct CreatePredictionRequest");
}

// ---- the commands against the loopback Helix -------------------------------------------------

std::string pollRequest(std::size_t choices, std::uint32_t seconds) {
  return fmt::format(R"({{"request":{{"title":"Best map?","choices":{},"duration":{}}}}})", list(choices), seconds);
}
// Has the same wrapping as the poll version, but with the prediction's own keys for the list and
// the seconds.
std::string predictionRequest(std::size_t outcomes, std::uint32_t seconds) {
  return fmt::format(R"({{"request":{{"title":"Win?","outcomes":{},"prediction_window":{}}}}})", list(outcomes),
                     seconds);
}

// Repeats the limits at command level, where the point is that a refused request causes no traffic
// at all.
TEST(PollCommands, SendOnlyRequestsWithinTheLimits) {
  struct Case {
    bool poll;
    std::size_t count;
    std::uint32_t seconds;
    const char* refusal;  // nullptr: sent and created
  };
  // The prediction row with 11 outcomes and 10 seconds breaks both rules, so it also pins that the
  // count is reported first here.
  const Case cases[] = {
      {true, 2, 15, nullptr},
      {true, 5, 1800, nullptr},
      {true, 1, 60, "Poll must have at least 2 choices"},
      {true, 6, 60, "Poll can have at most 5 choices"},
      {true, 3, 14, "Poll duration must be between 15 and 1800 seconds"},
      {true, 3, 1801, "Poll duration must be between 15 and 1800 seconds"},
      {false, 2, 30, nullptr},
      {false, 10, 1800, nullptr},
      {false, 1, 60, "Prediction must have at least 2 outcomes"},
      {false, 11, 10, "Prediction can have at most 10 outcomes"},
      {false, 2, 29, "Prediction window must be between 30 and 1800 seconds"},
      {false, 2, 1801, "Prediction window must be between 30 and 1800 seconds"},
  };
  for (const auto& c : cases) {
    // A new rig for each row starts with no recorded requests, which makes "empty" and "exactly
    // one" meaningful below.
    HelixRig rig;
    auto got = c.poll ? rig.outcome("create_poll", pollRequest(c.count, c.seconds))
                      : rig.outcome("create_prediction", predictionRequest(c.count, c.seconds));
    if (c.refusal) {
      EXPECT_EQ(got, c.refusal);
      EXPECT_TRUE(rig.fake.requests().empty());
    } else {
      // rfind with position 0 can match only at the start, so this is a prefix test; 0 means the
      // reply begins with "ok: ".
      EXPECT_EQ(got.rfind("ok: ", 0), 0u) << got;
      EXPECT_EQ(rig.fake.requests().size(), 1u);
    }
  }
  // Without a session the session's text comes first, whatever the request.
  HelixRig signedOut(false, false);
  // One choice and 5 seconds would break two limits, yet neither is mentioned while there is no
  // session.
  EXPECT_EQ(signedOut.outcome("create_poll", pollRequest(1, 5)), "Not authenticated");
  EXPECT_EQ(signedOut.outcome("create_prediction", predictionRequest(11, 10)), "Not authenticated");
  // Signed in, but with no user id: the commands have no broadcaster to name and must stop before
  // sending.
  HelixRig noId(true, false);
  for (const char* name : {"get_polls", "get_predictions"}) EXPECT_EQ(noId.outcome(name), "No user ID");
  EXPECT_EQ(noId.outcome("end_poll", R"({"pollId":"p","showResults":true})"), "No user ID");
  EXPECT_EQ(noId.outcome("resolve_prediction", R"({"predictionId":"p","status":"RESOLVED"})"), "No user ID");
  EXPECT_TRUE(signedOut.fake.requests().empty());
  EXPECT_TRUE(noId.fake.requests().empty());
}

// Follows one poll through its life on a single rig. Each step relies on the state the previous
// one left in the fake, so the steps cannot be reordered.
TEST(PollCommands, CreateListAndEndAPoll) {
  HelixRig rig;
  LogCapture logs;
  auto created = rig.call("create_poll",
                          R"({"request":{"title":"Best map?","choices":["Dust","Mirage","Inferno"],"duration":60}})");
  ASSERT_TRUE(created.ok) << created.json;
  auto sent = rig.fake.requests().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/helix/polls");
  // Creation names the broadcaster in the body alone, whereas listing puts it in the query.
  EXPECT_EQ(sent.query, "");
  EXPECT_EQ(sent.contentType, "application/json");
  EXPECT_EQ(sent.body,
            R"({"broadcaster_id":"41245072","choices":[{"title":"Dust"},{"title":"Mirage"},{"title":"Inferno"}],)"
            R"("duration":60,"title":"Best map?"})");
  auto poll = core::json::parse(created.json).value();
  EXPECT_EQ(dump(poll["choices"]),
            R"([{"title":"Dust","votes":0},{"title":"Mirage","votes":0},{"title":"Inferno","votes":0}])");
  EXPECT_EQ(poll["status"], "ACTIVE");
  EXPECT_TRUE(poll["ended_at"].is_null());
  EXPECT_TRUE(logs.contains("🗳️ Created poll: Best map? with 3 choices"));

  auto listed = rig.call("get_polls");
  ASSERT_TRUE(listed.ok);
  // The listed poll must be byte for byte the one that creation returned, wrapped in brackets.
  EXPECT_EQ(listed.json, "[" + created.json + "]");
  EXPECT_EQ(rig.fake.requests().back().query, "broadcaster_id=41245072");

  // The fake assigns the id, so it has to be taken from the answer before the poll can be ended.
  auto id = poll["id"].get<std::string>();
  auto ended = rig.call("end_poll", fmt::format(R"({{"pollId":"{}","showResults":false}})", id));
  ASSERT_TRUE(ended.ok) << ended.json;
  EXPECT_EQ(rig.fake.requests().back().method, "PATCH");
  EXPECT_EQ(rig.fake.requests().back().body,
            fmt::format(R"({{"broadcaster_id":"41245072","id":"{}","status":"ARCHIVED"}})", id));
  auto after = core::json::parse(ended.json).value();
  EXPECT_EQ(after["status"], "ARCHIVED");
  // The end time was null after creation and must now be filled in, which shows that the returned
  // poll is the updated one.
  EXPECT_TRUE(after["ended_at"].is_string());
  EXPECT_TRUE(logs.contains("🗳️ Ended poll: Best map?"));

  // The platform's refusal reaches the caller word for word.
  auto again = rig.outcome("end_poll", fmt::format(R"({{"pollId":"{}","showResults":true}})", id));
  EXPECT_EQ(again, "Failed to end poll: The poll is not active");
  // The second attempt did go out with its own status: whether a poll is still active is left to
  // the service and not checked beforehand.
  EXPECT_NE(rig.fake.requests().back().body.find(R"("status":"TERMINATED")"), std::string::npos);
}

TEST(PollCommands, ReportRefusalsAndEmptyAnswers) {
  HelixRig rig;
  LogCapture logs;
  // A canned refusal with an empty body leaves nothing after the colon for the caller, while the
  // log line still carries the HTTP status.
  rig.fake.answer("POST", "/helix/polls", 400, "");
  EXPECT_EQ(rig.outcome("create_poll", pollRequest(2, 60)), "Failed to create poll: ");
  EXPECT_TRUE(logs.contains("Failed to create poll: 400 Bad Request - "));
  rig.fake.clearAnswers();

  // Gives all six pairs of path and method a well-formed answer without entries.
  for (const char* path : {"/helix/polls", "/helix/predictions"})
    for (const char* method : {"GET", "POST", "PATCH"}) rig.fake.answer(method, path, 200, R"({"data":[]})");
  // Having nothing to list is a success. The commands that must return one record treat the same
  // empty answer as an error.
  EXPECT_EQ(rig.outcome("get_polls"), "ok: []");
  EXPECT_EQ(rig.outcome("create_poll", pollRequest(2, 60)), "No poll returned");
  // An empty poll id is not refused locally; the next check shows it leaving in the body.
  EXPECT_EQ(rig.outcome("end_poll", R"({"pollId":"","showResults":true})"), "No poll returned");
  EXPECT_EQ(rig.fake.requests().back().body, R"({"broadcaster_id":"41245072","id":"","status":"TERMINATED"})");
  EXPECT_EQ(rig.outcome("get_predictions"), "ok: []");
  EXPECT_EQ(rig.outcome("create_prediction", predictionRequest(2, 60)), "No prediction returned");
  EXPECT_EQ(rig.outcome("resolve_prediction", R"({"predictionId":"e","status":"CANCELED"})"), "No prediction returned");
  rig.fake.clearAnswers();

  // A readable status with an incomplete record gives a "Failed to parse" text, which separates a
  // bad answer from a refusal by the service.
  rig.fake.answer("GET", "/helix/polls", 200, R"({"data":[{"id":"p"}]})");
  EXPECT_EQ(rig.outcome("get_polls"), "Failed to parse polls: missing field `title`");
  rig.fake.answer("GET", "/helix/predictions", 503, "busy");
  EXPECT_EQ(rig.outcome("get_predictions"), "Failed to get predictions: busy");
  rig.fake.answer("POST", "/helix/predictions", 200, R"({"data":[{"id":"e"}]})");
  EXPECT_EQ(rig.outcome("create_prediction", predictionRequest(2, 60)),
            "Failed to parse prediction response: missing field `title`");
}

// Runs one prediction through creation, a local refusal, a refusal by the service, a lock and
// finally the resolution, all on the same record in the fake.
TEST(PredictionCommands, CreateAndSettleAPrediction) {
  HelixRig rig;
  LogCapture logs;
  auto created =
      rig.call("create_prediction", R"({"request":{"title":"Win?","outcomes":["Yes","No"],"prediction_window":120}})");
  ASSERT_TRUE(created.ok) << created.json;
  EXPECT_EQ(
      rig.fake.requests().back().body,
      R"({"broadcaster_id":"41245072","outcomes":[{"title":"Yes"},{"title":"No"}],"prediction_window":120,"title":"Win?"})");
  auto prediction = core::json::parse(created.json).value();
  // The request named no colours; the service adds them, blue for the first outcome and pink for
  // the second.
  EXPECT_EQ(prediction["outcomes"][0]["color"], "BLUE");
  EXPECT_EQ(prediction["outcomes"][1]["color"], "PINK");
  EXPECT_TRUE(prediction["winning_outcome_id"].is_null());
  EXPECT_TRUE(logs.contains("🎰 Created prediction: Win? with 2 outcomes"));
  auto id = prediction["id"].get<std::string>();
  auto winner = prediction["outcomes"][1]["id"].get<std::string>();
  EXPECT_EQ(rig.outcome("get_predictions"), "ok: [" + created.json + "]");

  // "RESOLVED" without a winner never leaves; a lower-case word is the platform's to judge.
  auto count = rig.fake.requests().size();
  // A winner given as null counts as no winner, so the check stops the command before anything is
  // sent; the unchanged request count confirms it.
  EXPECT_EQ(rig.outcome("resolve_prediction",
                        fmt::format(R"({{"predictionId":"{}","status":"RESOLVED","winningOutcomeId":null}})", id)),
            "Must specify winning_outcome_id when resolving");
  EXPECT_EQ(rig.fake.requests().size(), count);
  auto lower = rig.outcome("resolve_prediction", fmt::format(R"({{"predictionId":"{}","status":"resolved"}})", id));
  EXPECT_EQ(lower, "Failed to update prediction: The status must be RESOLVED, CANCELED or LOCKED");
  // The word is forwarded in the spelling it came in, and without a winner the body has no winner
  // member.
  EXPECT_EQ(rig.fake.requests().back().body,
            fmt::format(R"({{"broadcaster_id":"41245072","id":"{}","status":"resolved"}})", id));

  // Another word with a winner sends the winner too.
  auto locked =
      rig.outcome("resolve_prediction",
                  fmt::format(R"({{"predictionId":"{}","status":"LOCKED","winningOutcomeId":"{}"}})", id, winner));
  EXPECT_EQ(locked.rfind("ok: ", 0), 0u) << locked;
  EXPECT_EQ(rig.fake.requests().back().body,
            fmt::format(R"({{"broadcaster_id":"41245072","id":"{}","status":"LOCKED","winning_outcome_id":"{}"}})", id,
                        winner));

  // A locked prediction can still be resolved. Resolving has to come last, as the record then
  // carries its end time.
  auto resolved =
      rig.call("resolve_prediction",
               fmt::format(R"({{"predictionId":"{}","status":"RESOLVED","winningOutcomeId":"{}"}})", id, winner));
  ASSERT_TRUE(resolved.ok) << resolved.json;
  auto after = core::json::parse(resolved.json).value();
  EXPECT_EQ(after["status"], "RESOLVED");
  EXPECT_EQ(after["winning_outcome_id"], winner);
  EXPECT_TRUE(after["ended_at"].is_string());
  EXPECT_TRUE(logs.contains("🎰 Updated prediction: Win? -> RESOLVED"));
}

}  // namespace
