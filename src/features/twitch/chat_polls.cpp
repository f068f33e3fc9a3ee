/*
 * Answers the chat's poll and prediction commands and offers the same creation without chat
 * parsing. The chat path checks the sender's badges, splits the text at vertical bars, reads an
 * optional duration and then calls the shared creation step; the direct entries go straight to
 * that step. There the saved session is loaded, limits are checked and one request is sent under a
 * deadline. A constant record for each kind supplies the limits, request and wording, so the
 * control flow is written once. Mistakes in the command's form are answered with help text as a
 * success, while failed creation is an error.
 */
#include "features/twitch/chat_polls.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "peers/settings.h"
#include "peers/twitch/api.h"
#include "peers/twitch/helix_client.h"
#include "peers/twitch/poll_records.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/deadline.h"
#include "core/logging.h"
#include "core/text.h"

namespace twitch {

namespace {

using namespace std::chrono_literals;

// The chat waits for the answer before it handles its next line.
constexpr core::Clock::duration kAnswerLimit = 10s;

using Body = core::json::Json (*)(std::string_view broadcasterId, std::string question,
                                  std::vector<std::string> choices, std::uint32_t seconds);

// What tells a poll from a prediction; everything else is the same.
struct Kind {
  // Words from the usage line. Text containing one of them is taken as the example sent unedited
  // and is answered with the usage.
  std::array<std::string_view, 3> placeholders;
  std::uint32_t defaultSeconds;
  std::size_t fewestChoices, mostChoices;
  std::uint32_t shortest, longest;
  // A pointer to a const member of Helix, called on a client built for that one request.
  QCoro::Task<HelixReply> (Helix::*send)(std::string body, std::chrono::milliseconds timeout) const;
  Body body;
  core::Result<> (*checkTexts)(std::string_view question, const std::vector<std::string>& choices);
  std::string_view choiceCountError;
  // The reply and log texts are format strings whose arguments are fixed by the code: the question
  // here, the question then the seconds in `started`, the user name in `notAllowed`, and the user
  // name then the error in `failed`.
  std::string_view createdLine;  // standard output, with the question
  // Replies.
  std::string_view notAllowed, usage, fewPieces, shortQuestion, fewChoices, started, failed;
};

// The values are matched to the members by position. Many neighbours share a type, so a swapped
// pair of limits or texts would still compile.
const Kind kPoll{
    {"[seconds]", "Option1", "Option2"},
    60,
    kPollChoicesMin,
    kPollChoicesMax,
    kPollSecondsMin,
    kPollSecondsMax,
    &Helix::createPollReply,
    [](std::string_view broadcaster, std::string question, std::vector<std::string> choices, std::uint32_t seconds) {
      return createPollBody(broadcaster, {std::move(question), std::move(choices), seconds});
    },
    &checkPollTexts,
    "Poll must have 2-5 choices",
    "🗳️ Poll created via chat: '{}'",
    "@{} Only broadcasters/mods can create polls!",
    "📊 Poll Usage: !poll [duration] Your question? | Choice 1 | Choice 2 | Choice 3 - Example: !poll 60 Favorite "
    "color? | Red | Blue | Green",
    "📊 Poll needs at least 2 choices! Example: !poll 60 Favorite game? | Minecraft | Fortnite",
    "📊 Poll question is too short! Example: !poll What should we play? | Game 1 | Game 2",
    "📊 Poll needs at least 2 choices!",
    "🗳️ Poll started! '{}' - Click the poll widget on the video player to vote! ({} seconds)",
    "@{} Poll error: {}",
};

// Follows the same member order as the poll record; the default duration is 120 seconds where a
// poll has 60.
const Kind kPrediction{
    {"[seconds]", "Outcome1", "Outcome2"},
    120,
    kPredictionOutcomesMin,
    kPredictionOutcomesMax,
    kPredictionSecondsMin,
    kPredictionSecondsMax,
    &Helix::createPredictionReply,
    [](std::string_view broadcaster, std::string question, std::vector<std::string> outcomes, std::uint32_t seconds) {
      return createPredictionBody(broadcaster, {std::move(question), std::move(outcomes), seconds});
    },
    &checkPredictionTexts,
    "Prediction must have 2-10 outcomes",
    "🎰 Prediction created via chat: '{}'",
    "@{} Only broadcasters/mods can create predictions!",
    "🎰 Prediction Usage: !predict [duration] Your question? | Outcome 1 | Outcome 2 - Example: !predict 120 Will I "
    "win? | Yes | No",
    "🎰 Prediction needs 2 outcomes! Example: !predict Will I clutch? | Yes | No",
    "🎰 Prediction question is too short! Example: !predict Will I win? | Yes | No",
    "🎰 Prediction needs at least 2 outcomes!",
    "🎰 Prediction started! '{}' - Click the prediction widget on the video player to place bets with channel "
    "points! ({} seconds)",
    "@{} Prediction error: {}",
};

using core::trimmed;

// Both records live for the whole run, so coroutines may hold the returned reference across
// suspensions.
const Kind& kindOf(ChatVote vote) { return vote == ChatVote::Poll ? kPoll : kPrediction; }

// Every piece between vertical bars, trimmed, empty ones kept.
std::vector<std::string> barPieces(std::string_view text) {
  // "A | B||" gives "A", "B", "" and "". Text without a bar gives one piece, so the result is
  // never empty and front() may be called on it.
  std::vector<std::string> pieces;
  while (true) {
    const auto bar = text.find('|');
    pieces.push_back(trimmed(text.substr(0, bar)));
    if (bar == std::string_view::npos) return pieces;
    text.remove_prefix(bar + 1);
  }
}

// An unsigned 32-bit decimal, "+" allowed in front; nothing for anything else or a larger value.
std::optional<std::uint32_t> secondsOf(std::string_view word) {
  // from_chars accepts no leading plus, so one is removed by hand. "+90" gives 90, while "+",
  // "++5" and "-5" give nothing.
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty() || !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The characters are known to be digits by now, so this catches overflow: 4294967295 is accepted
  // and 4294967296 is not.
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

QCoro::Task<core::Result<std::string>> create(std::shared_ptr<HelixLimiter> limiter, const Kind& kind,
                                              std::string question, std::vector<std::string> choices,
                                              std::uint32_t seconds) {
  // The session comes from the saved settings at each call, so a sign-in saved since the last
  // command is used.
  auto loading = settings::load_settings();
  auto saved = co_await std::move(loading);
  if (!saved) co_return core::fail(saved.error().kind, fmt::format("Failed to load settings: {}", saved.error()));
  if (!saved->twitch) co_return core::fail(core::ErrorKind::NotConnected, "Twitch not connected");
  // Counted again although the chat path has its own minimum: that path sets no upper bound, and
  // the direct entries check nothing beforehand.
  if (choices.size() < kind.fewestChoices || choices.size() > kind.mostChoices)
    co_return core::fail(core::ErrorKind::BadInput, std::string(kind.choiceCountError));
  // Twitch refuses longer texts with a code rather than words: the viewer hears the limit.
  if (auto fits = kind.checkTexts(question, choices); !fits) co_return core::fail(std::move(fits.error()));
  // A duration outside the limits is moved to the nearest one instead of being refused. The reply
  // is built from the clamped value, so the chat sees the time that was requested from the
  // platform.
  seconds = std::clamp(seconds, kind.shortest, kind.longest);

  const auto& session = *saved->twitch;
  // `question` is copied here because the log line and the reply still need it, whereas the
  // choices are not used again and can be moved.
  auto body = core::json::dump(kind.body(session.user_id, question, std::move(choices), seconds));
  // The user ID is left empty because the body already carries the broadcaster's ID.
  auto request = (Helix({session.access_token, {}, std::move(limiter)}).*kind.send)(std::move(body), kAnswerLimit);
  auto limited = core::withDeadline(std::move(request), kAnswerLimit);
  auto reply = co_await std::move(limited);
  // The client's own description names no address, so it may reach the chat.
  if (!reply) co_return core::fail(core::ErrorKind::TimedOut, "Network error: no answer in time");
  // The outcomes are tested from the earliest failure to the latest: no reply in time, held back
  // by the rate limit, not sent, then answered with a failure status. The response body is read
  // for a message only in the last case.
  if (reply->rateLimited) co_return core::fail(core::ErrorKind::Refused, std::move(*reply->rateLimited), 429);
  if (!reply->sent) co_return core::fail(reply->failure(fmt::format("Network error: {}", reply->cause)));
  if (!reply->success())
    co_return core::fail(reply->failure(fmt::format("Twitch API error: {}", helix::messageOf(reply->readableBody()))));

  // fmt::runtime is needed because the format string comes from the record. The question is passed
  // as an argument, so braces typed by a viewer are printed and not interpreted.
  core::say(fmt::format(fmt::runtime(kind.createdLine), question));
  co_return fmt::format(fmt::runtime(kind.started), question, seconds);
}

QCoro::Task<core::Result<std::string>> handle(std::shared_ptr<HelixLimiter> limiter, const Kind& kind,
                                              std::string text) {
  // The search is case-sensitive and matches inside words, so "Option10" also brings up the usage.
  const bool placeholder = std::any_of(kind.placeholders.begin(), kind.placeholders.end(),
                                       [&](std::string_view word) { return text.find(word) != std::string::npos; });
  if (text.empty() || placeholder) co_return std::string(kind.usage);
  const auto pieces = barPieces(text);
  // Three pieces are a question and two choices. Empty pieces count here, so "Q | A |" passes and
  // is stopped further down, once the empty choice has been dropped.
  if (pieces.size() < 3) co_return std::string(kind.fewPieces);

  // "[seconds] question": a first word that is no number belongs to the question.
  std::string question = pieces.front();
  std::uint32_t seconds = kind.defaultSeconds;
  // "60 Best color? | Red | Blue" gives 60 seconds and the question "Best color?". In "60 | Red |
  // Blue" no space follows the number, so "60" stays the question and is then rejected as too
  // short.
  if (const auto space = question.find(' '); space != std::string::npos) {
    if (const auto given = secondsOf(std::string_view(question).substr(0, space))) {
      seconds = *given;
      question = trimmed(std::string_view(question).substr(space + 1));
    }
  }
  // The length is counted in bytes, after any duration has been removed.
  if (question.size() < 3) co_return std::string(kind.shortQuestion);

  std::vector<std::string> choices;
  std::copy_if(pieces.begin() + 1, pieces.end(), std::back_inserter(choices), [](const auto& c) { return !c.empty(); });
  if (choices.size() < 2) co_return std::string(kind.fewChoices);
  auto creating = create(std::move(limiter), kind, std::move(question), std::move(choices), seconds);
  co_return co_await std::move(creating);
}

}  // namespace

bool may_start_chat_votes(std::string_view badges) {
  // A plain substring search, so the badge text may list several badges in any order and with
  // versions attached.
  return badges.find("broadcaster") != std::string_view::npos || badges.find("moderator") != std::string_view::npos;
}

QCoro::Task<std::string> answer_chat_vote(std::shared_ptr<HelixLimiter> limiter, ChatVote vote, std::string user_name,
                                          std::optional<std::string> badges, std::string rest) {
  const Kind& kind = kindOf(vote);
  // Tested before the text is looked at, so a viewer without the right gets this refusal even for
  // an empty command. Missing badges count as none.
  if (!may_start_chat_votes(badges.value_or(""))) co_return fmt::format(fmt::runtime(kind.notAllowed), user_name);
  // Trimming matters to the empty test in `handle`: a command followed by nothing but spaces gets
  // the usage reply.
  auto handling = handle(std::move(limiter), kind, trimmed(rest));
  auto handled = co_await std::move(handling);
  // The error becomes a chat line, so the caller has a text to send whatever happened.
  if (!handled) co_return fmt::format(fmt::runtime(kind.failed), user_name, handled.error().text);
  co_return std::move(*handled);
}

QCoro::Task<core::Result<std::string>> handle_poll_command(std::shared_ptr<HelixLimiter> limiter, std::string text) {
  // No badge check is made here, so the caller must have decided that the sender may do this. The
  // text is not trimmed either: a lone space gets the reply about missing choices and not the
  // usage.
  return handle(std::move(limiter), kPoll, std::move(text));
}

QCoro::Task<core::Result<std::string>> handle_prediction_command(std::shared_ptr<HelixLimiter> limiter,
                                                                 std::string text) {
  return handle(std::move(limiter), kPrediction, std::move(text));
}

QCoro::Task<core::Result<std::string>> create_poll_direct(std::shared_ptr<HelixLimiter> limiter, std::string question,
                                                          std::vector<std::string> choices, std::uint32_t duration) {
  // Skips the chat parsing: empty choices are not dropped and count towards the limits, and the
  // duration is clamped in `create`.
  return create(std::move(limiter), kPoll, std::move(question), std::move(choices), duration);
}

QCoro::Task<core::Result<std::string>> create_prediction_direct(std::shared_ptr<HelixLimiter> limiter,
                                                                std::string question, std::vector<std::string> outcomes,
                                                                std::uint32_t duration) {
  // The outcomes take the place of the choices; the same checks apply with the prediction's own
  // limits.
  return create(std::move(limiter), kPrediction, std::move(question), std::move(outcomes), duration);
}

}  // namespace twitch
