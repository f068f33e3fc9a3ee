/*
 * Speaks the messages viewers attach to text-to-speech rewards and keeps the list of those
 * rewards, in memory and in a JSON file. Both polling rounds list each reward by status, claim
 * each row, queue its text, have the queue speak and then mark the redemption fulfilled where the
 * reward asks for it. The command's round also reports what was spoken and drops rewards that
 * answer 404. The EventSub path looks its reward up in the file and leaves the speaking to the
 * queue processor. Changes to the list and the file writes they cause happen under one hold of the
 * list's lock.
 */
#include "features/redemptions/tts_rewards.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "features/redemptions/acted_on.h"
#include "features/redemptions/configs.h"
#include "features/redemptions/log_values.h"
#include "features/redemptions/processed.h"
#include "features/tts/queue.h"
#include "peers/twitch/api.h"
#include "peers/twitch/helix_client.h"
#include "peers/twitch/reward_records.h"
#include "features/twitch/rewards.h"
#include "core/clock.h"
#include "core/files.h"
#include "core/folders.h"
#include "core/http.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/off_thread.h"
#include "core/stamps.h"

namespace redemptions {
namespace {

auto logger() { return core::log("redemptions"); }

// A redemption fulfilled between the two listings shows up again in the second, where the claim in
// speakRedemption turns it away.
constexpr std::string_view kStatuses[] = {"UNFULFILLED", "FULFILLED"};
constexpr twitch::helix::Texts kFulfil{
    .transport = "Request failed: {}", .refused = "API returned {status}", .unreadable = "{}"};

// Which round a redemption comes from: the command logs every step, the loop's pass only what it
// does.
enum class Round { Command, Loop };

// The file is read on another thread, so the event loop keeps running meanwhile. Nothing of the
// record is captured, so the read does not depend on its lifetime.
QCoro::Task<core::Result<std::vector<TTSRewardConfig>>> loadConfigs() {
  auto task = core::offThread([] { return load_tts_reward_configs(); });
  co_return co_await std::move(task);
}

// The list comes by value, so the writing thread works on its own copy and never on the guarded
// vector. Callers await the write while they hold the lock, which keeps the file's versions in the
// order of the changes.
QCoro::Task<core::Result<>> saveConfigs(std::vector<TTSRewardConfig> configs) {
  auto task = core::offThread([configs = std::move(configs)] { return save_tts_reward_configs(configs); });
  co_return co_await std::move(task);
}

// Held by the caller: fills an empty list from the file. A file that cannot be used leaves it
// empty, to be tried again by the next user.
QCoro::Task<> fillConfigs(std::vector<TTSRewardConfig>& configs, std::string_view loadingLine) {
  // An empty list counts as not yet loaded, so without configurations the file is read again on
  // each call. Once the list has entries, the file is not consulted, and edits made to it by hand
  // go unseen.
  if (!configs.empty()) co_return;
  auto loading = loadConfigs();
  auto stored = co_await std::move(loading);
  if (!stored || stored->empty()) co_return;
  if (!loadingLine.empty()) logger()->info(fmt::runtime(loadingLine), stored->size());
  configs = std::move(*stored);
}

// Hands out a copy, so a round can send requests and wait for speech without keeping the list
// locked. A reward deleted during a round is therefore still polled until that round ends.
QCoro::Task<std::vector<TTSRewardConfig>> configuredRewards(RedemptionsState& state, std::string_view loadingLine) {
  auto pendingConfigs = state.tts_rewards.TTS_REWARD_CONFIGS.lock();
  auto configs = co_await std::move(pendingConfigs);
  auto filling = fillConfigs(*configs, loadingLine);
  co_await std::move(filling);
  std::vector<TTSRewardConfig> copy = *configs;
  co_return copy;
}

// True for no text, for an empty string (all_of holds on an empty range) and for white space
// alone. The character is taken as unsigned because isspace is undefined for negative values,
// which bytes of UTF-8 text can be where char is signed.
bool blank(const std::optional<std::string>& text) {
  return !text || std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isspace(c); });
}

// One reward in one status, oldest first; the HTTP status (0 without an answer) and whether the
// answer read.
struct Listing {
  int status = 0;
  // Without a value when there was no answer, a refusal or an unreadable body; an empty vector
  // means that the platform answered and had no redemptions. A 200 with a broken body thus gives
  // status 200 and no rows.
  std::optional<std::vector<twitch::TwitchRedemption>> rows;
};

QCoro::Task<Listing> listRedemptions(const twitch::Credentials& who, const std::string& rewardId,
                                     std::string_view status) {
  auto sending = twitch::Helix(who).redemptionsReply(rewardId, status, "NEWEST");
  auto reply = co_await std::move(sending);
  Listing listing;
  if (!reply.sent) co_return listing;
  listing.status = reply.status;
  if (!reply.success()) co_return listing;
  auto answer = twitch::helix::read<twitch::TwitchRedemptionsResponse>(reply.body);
  if (!answer) co_return listing;
  // Asked newest first, so that redemptions already handled never hide a new one; spoken in the
  // order they were made.
  std::reverse(answer->data.begin(), answer->data.end());
  listing.rows = std::move(answer->data);
  co_return listing;
}

// What became of one listed redemption.
struct Handled {
  std::optional<std::string> spoken;  // the text queued and spoken (or tried)
  bool acted = false;                 // spoken here or by EventSub: the reward's fulfilment applies
};

// Takes one listed redemption: marks it, and queues and speaks its text when it is new, carries
// text and EventSub has not spoken it already.
QCoro::Task<Handled> speakRedemption(RedemptionsState& state, const TTSRewardConfig& config,
                                     const twitch::TwitchRedemption& row, std::string_view status, Round round) {
  const bool chatty = round == Round::Command;
  // The claim comes before the checks, so a row turned away below for its age, its lack of text or
  // a full stop in the queueing stays claimed, and the next round passes it by without looking at
  // it again.
  auto claiming = claim_tts_redemption(state, row.id);
  if (!co_await std::move(claiming)) {
    if (chatty) logger()->debug("[TTS] Skipping already processed: {}", row.id);
    co_return Handled{};
  }
  if (chatty)
    logger()->info("[TTS] Found {} redemption: {} from {} - '{}'", status, row.id, row.user_name,
                   optionalText(row.user_input));

  // One reading serves the start check, the age check and the message's time stamp, so the three
  // agree.
  const auto now = tts_poll_now();
  // Both limits need a readable time; a row whose time does not parse goes on without them.
  if (const auto at = core::parseRfc3339(row.redeemed_at)) {
    // Both rounds set the start before they get here; without one, the current moment stands in
    // and earlier redemptions are skipped. The comparison is strict: with a start of 12:00:00, a
    // redemption from 11:59:59 is skipped and one from 12:00:00 goes on.
    const auto start = state.tts_rewards.TTS_POLL_START_TIME.value_or(now);
    if (*at < start) {
      if (chatty)
        logger()->info("[TTS] Skipping {} - redeemed before app start (redeemed: {}, app start: {})", row.id,
                       row.redeemed_at, core::rfc3339(start));
      co_return Handled{};
    }
    // This limit matters once the rounds have run for a while: with a start of 12:00 and a current
    // time of 12:10, a redemption from 12:04 passes the start check but is 360 seconds old and is
    // skipped here.
    if (redemption_too_old(row.redeemed_at, now)) {
      if (chatty)
        logger()->info("[TTS] Skipping {} - older than 5 minutes ({}s ago)", row.id,
                       std::chrono::duration_cast<std::chrono::seconds>(now - *at).count());
      co_return Handled{};
    }
  }

  if (chatty)
    logger()->info("[TTS] Processing {} redemption from {}: {}", status, row.user_name, optionalText(row.user_input));
  else logger()->info("✨ [BackgroundPolling/TTS] Processing from {}: {}", row.user_name, optionalText(row.user_input));
  // Tested before the shared claim, so a redemption without words is not recorded as acted on. It
  // also returns without acted, so the callers do not fulfil it.
  if (blank(row.user_input)) co_return Handled{};
  // This second claim is shared with EventSub, while the first one covers the polling rounds only.
  // When EventSub has been faster nothing is spoken here, but acted is still set so that the
  // caller fulfils the redemption.
  if (!claim_for_action(state, row.id)) {
    logger()->info(fmt::runtime(chatty ? "[TTS] Redemption {} was already spoken through EventSub"
                                       : "[BackgroundPolling/TTS] Redemption {} was already spoken through EventSub"),
                   row.id);
    co_return Handled{.acted = true};
  }

  tts::TTSRedemption message{row.id, row.user_name,    *row.user_input, config.reward_id, config.reward_title,
                             0,      unix_seconds(now)};
  // The task holds the speech record by shared pointer, so that record outlives the work even if
  // the redemptions record ends first. The message is copied, not moved, because its text is
  // needed again below.
  auto enqueuing =
      core::offThread([message, speech = state.tts] { return tts::tts_enqueue_redemption(message, *speech); });
  // A message that could not be queued is neither reported as spoken nor fulfilled, although both
  // claims on it stand.
  if (auto queued = co_await std::move(enqueuing); !queued) {
    logger()->error(
        fmt::runtime(chatty ? "[TTS] Failed to enqueue: {}" : "[BackgroundPolling/TTS] Failed to enqueue: {}"),
        queued.error().text);
    co_return Handled{};
  }
  if (chatty) logger()->info("[TTS] Playing TTS via system audio: {}", message.text);
  else logger()->info("🔊 [BackgroundPolling/TTS] Speaking: {}", message.text);
  // Speaks the oldest queued message, which need not be this one, and returns once it is heard.
  auto speaking = core::offThread([speech = state.tts] { return tts::tts_process_next(*speech); });
  // A failure to speak is only logged. The message did reach the queue, so it still counts as
  // spoken and its redemption can be fulfilled.
  if (auto spoken = co_await std::move(speaking); !spoken)
    logger()->error(fmt::runtime(chatty ? "[TTS] Failed to speak: {}" : "[BackgroundPolling/TTS] Failed to speak: {}"),
                    spoken.error().text);
  co_return Handled{.spoken = message.text, .acted = true};
}

// The first round fixes the moment before which redemptions are never spoken.
void startRounds(RedemptionsState& state) {
  // The command and the loop share this moment: whichever runs first sets it, and later rounds
  // leave it as it is.
  auto& start = state.tts_rewards.TTS_POLL_START_TIME;
  if (!start) start = tts_poll_now();
}

// Tells whether a redemption still has to be marked, not whether it has been. With auto_fulfill
// on, a row from the UNFULFILLED listing gives true and one from the FULFILLED listing gives
// false.
bool fulfilled(std::string_view status, const TTSRewardConfig& config) {
  // The platform refuses to change a redemption it lists as fulfilled.
  return status == "UNFULFILLED" && config.auto_fulfill;
}

// Takes the lock itself, so a caller must not hold it, or the wait would never end. The round that
// calls this walks its own copy of the list, which the erasure does not touch.
QCoro::Task<> removeStaleConfig(RedemptionsState& state, const std::string& rewardId) {
  auto pendingConfigs = state.tts_rewards.TTS_REWARD_CONFIGS.lock();
  auto configs = co_await std::move(pendingConfigs);
  std::erase_if(*configs, [&](const TTSRewardConfig& c) { return c.reward_id == rewardId; });
  auto saving = saveConfigs(*configs);
  co_await std::move(saving);
}

}  // namespace

// Makes the folder on each call, so both reading and writing can rely on it. A folder that already
// exists is no error, and the error_code form turns a failure into a result instead of an
// exception.
core::Result<std::filesystem::path> get_tts_configs_path() {
  const auto folder = core::folders::homeData();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return core::fail(fmt::format("Failed to create data directory: {}", error.message()));
  return folder / "tts_reward_configs.json";
}

// Blocks on the disk, so the coroutines here reach it through loadConfigs. A missing file is a
// success with an empty list, while one that cannot be read or parsed is an error.
core::Result<std::vector<TTSRewardConfig>> load_tts_reward_configs() {
  auto path = get_tts_configs_path();
  if (!path) return core::fail(std::move(path.error()));
  auto bytes = core::files::readIfExists(*path);
  if (!bytes) return core::fail(fmt::format("Failed to read TTS configs: {}", bytes.error().text));
  // The outer value says whether the read worked, the inner one whether there was a file.
  if (!*bytes) return std::vector<TTSRewardConfig>{};
  auto configs = core::json::readFile<std::vector<TTSRewardConfig>>(**bytes);
  if (!configs) return core::fail(fmt::format("Failed to parse TTS configs: {}", configs.error().text));
  logger()->info("[TTS] Loaded {} configs from {}", configs->size(),
                 core::json::dump(core::json::Json(path->string())));
  return configs;
}

// Replaces the file's whole content with the given list, so a caller must pass the complete list
// and not just the entry it changed. It blocks too, and is reached through saveConfigs.
core::Result<> save_tts_reward_configs(const std::vector<TTSRewardConfig>& configs) {
  auto path = get_tts_configs_path();
  if (!path) return core::fail(std::move(path.error()));
  const auto text = core::json::dumpPretty(core::json::write(configs));
  if (auto written =
          core::files::writeWhole(*path, text, {.check = core::files::holds<std::vector<TTSRewardConfig>>()});
      !written)
    return core::fail(fmt::format("Failed to write TTS configs: {}", written.error().text));
  logger()->info("[TTS] Saved {} configs to {}", configs.size(), core::json::dump(core::json::Json(path->string())));
  return {};
}

QCoro::Task<bool> register_tts_reward(RedemptionsState& state, TTSRewardConfig config) {
  auto pendingConfigs = state.tts_rewards.TTS_REWARD_CONFIGS.lock();
  auto configs = co_await std::move(pendingConfigs);
  // Without this step, a registration right after start would save a list of one entry over the
  // stored ones.
  auto filling = fillConfigs(*configs, "[TTS] Loading {} configs from disk");
  co_await std::move(filling);
  // A reward registered again replaces its old entry and moves to the end: with A and B stored,
  // registering A leaves B, A.
  std::erase_if(*configs, [&](const TTSRewardConfig& c) { return c.reward_id == config.reward_id; });
  // Logged before the next line moves the configuration away.
  logger()->info("[TTS] Registering TTS reward: {} ({})", config.reward_title, config.reward_id);
  configs->push_back(std::move(config));
  auto saving = saveConfigs(*configs);
  // A failed write is logged and the call still returns true, as the reward is already in the list
  // in memory.
  if (auto saved = co_await std::move(saving); !saved)
    logger()->error("[TTS] Failed to save configs: {}", saved.error());
  co_return true;
}

QCoro::Task<std::vector<TTSRewardConfig>> get_tts_reward_configs(RedemptionsState& state) {
  auto listing = configuredRewards(state, "[TTS] Loading {} configs from disk");
  co_return co_await std::move(listing);
}

// The id comes by value because the coroutine suspends before using it, when a caller's string
// might already be gone.
QCoro::Task<bool> delete_tts_reward_config(RedemptionsState& state, std::string rewardId) {
  auto pendingConfigs = state.tts_rewards.TTS_REWARD_CONFIGS.lock();
  auto configs = co_await std::move(pendingConfigs);
  // Filled first, so a delete right after start finds the stored configurations.
  auto filling = fillConfigs(*configs, "[TTS] Loading {} configs from disk");
  co_await std::move(filling);
  const auto before = configs->size();
  std::erase_if(*configs, [&](const TTSRewardConfig& c) { return c.reward_id == rewardId; });
  // An unknown reward leaves the size unchanged, so the call returns false and the file is not
  // written.
  if (configs->size() == before) co_return false;
  logger()->info("[TTS] Deleted config for reward {}", rewardId);
  auto saving = saveConfigs(*configs);
  // From here on the answer is true even if the write fails, since it tells that the entry was
  // found and removed from memory.
  if (auto saved = co_await std::move(saving); !saved)
    logger()->error("[TTS] Failed to save configs after delete: {}", saved.error());
  co_return true;
}

QCoro::Task<core::Result<std::vector<std::string>>> poll_tts_redemptions(RedemptionsState& state,
                                                                         twitch::SharedState& session) {
  auto who = twitch::credentials(session);
  // Checked before startRounds, so a call without a session does not fix the start moment.
  if (!who) co_return core::fail(std::move(who.error()));
  startRounds(state);
  auto listing = configuredRewards(state, "[TTS] Loading {} configs from disk for polling");
  const auto configs = co_await std::move(listing);

  std::vector<std::string> queued;
  for (const auto& config : configs) {
    for (const auto status : kStatuses) {
      auto fetching = listRedemptions(*who, config.reward_id, status);
      auto answer = co_await std::move(fetching);
      // No answer came at all; the next status or reward is still tried, so one lost request does
      // not end the round.
      if (answer.status == 0) continue;
      logger()->debug("[TTS] API call for {} status {} - HTTP {}", config.reward_id, status,
                      core::http::statusText(answer.status));
      // Only this round removes configurations; the loop's round just passes over a reward without
      // rows.
      if (answer.status == 404) {
        logger()->warn("[TTS] Reward {} not found on Twitch - removing stale config", config.reward_id);
        auto removing = removeStaleConfig(state, config.reward_id);
        co_await std::move(removing);
        continue;
      }
      if (!answer.rows) continue;
      logger()->debug("[TTS] Found {} redemptions", answer.rows->size());
      for (const auto& row : *answer.rows) {
        auto speaking = speakRedemption(state, config, row, status, Round::Command);
        const auto handled = co_await std::move(speaking);
        // Each entry joins the name and the text, as in "viewer: hello". A redemption that
        // EventSub spoke has no text here and stays out of the result.
        if (handled.spoken) queued.push_back(fmt::format("{}: {}", row.user_name, *handled.spoken));
        // Looks at acted and not at spoken, so a redemption that EventSub has already voiced is
        // fulfilled as well.
        if (!handled.acted || !fulfilled(status, config)) continue;
        auto marking = twitch::update_redemption_status(session, config.reward_id, row.id, "FULFILLED");
        // A failed fulfilment is logged and the round goes on; the claim stands, so the next round
        // does not speak the text a second time.
        if (auto marked = co_await std::move(marking); !marked)
          logger()->error("[TTS] Failed to fulfill redemption: {}", marked.error());
      }
    }
  }
  co_return queued;
}

QCoro::Task<core::Result<>> poll_tts_internal(RedemptionsState& state, twitch::Credentials who) {
  startRounds(state);
  auto listing = configuredRewards(state, {});
  const auto configs = co_await std::move(listing);
  // The loop gets an error when nothing is configured, where the command's round returns an empty
  // list.
  if (configs.empty()) co_return core::fail("No TTS configs");

  twitch::Credentials creds = std::move(who);
  // Set on this round's own credentials, so both the listings and the fulfilments below go out as
  // polling requests.
  creds.caller = twitch::Caller::Polling;
  // A listing or a fulfilment may outlive the record: nothing of it is touched after.
  const auto record = state.lifetime.view();
  for (const auto& config : configs) {
    for (const auto status : kStatuses) {
      auto fetching = listRedemptions(creds, config.reward_id, status);
      auto answer = co_await std::move(fetching);
      // Tested after the wait and before the state is used again, since the reference may no
      // longer be valid by then.
      if (!record) co_return core::fail("The redemptions record went away");
      if (!answer.rows) continue;
      for (const auto& row : *answer.rows) {
        // Tested again for each row, because the previous row's fulfilment was another wait during
        // which the record could end.
        if (!record) co_return core::fail("The redemptions record went away");
        auto speaking = speakRedemption(state, config, row, status, Round::Loop);
        if (!(co_await std::move(speaking)).acted || !fulfilled(status, config)) continue;
        // Sent with the credentials directly, because this round is given no session to go
        // through.
        auto marking =
            twitch::Helix(creds).updateRedemption(config.reward_id, row.id, R"({"status":"FULFILLED"})", kFulfil);
        co_await std::move(marking);  // a failure is not retried: the redemption stays taken
      }
    }
  }
  co_return core::Result<>{};
}

// The result tells whether the event belonged to a text-to-speech reward, not whether it was
// spoken: an empty text or a failed enqueue still gives true. False means that the reward is not
// in the file or that the file could not be used.
QCoro::Task<bool> speak_tts_redemption_from_eventsub(RedemptionsState& state, const DeliveredRedemption& event) {
  // Looks in the file and not in the cached list, so the list's lock is not taken here.
  auto loading = loadConfigs();
  auto configs = co_await std::move(loading);
  if (!configs || !find_reward_config(*configs, event.reward_id)) co_return false;

  auto events = core::log("eventsub");
  events->info("🔊 [EventSub] Processing TTS for: {}", event.reward_title);
  if (!event.user_input || event.user_input->empty()) {
    events->warn("[EventSub] TTS redemption has no text, skipping");
    co_return true;
  }
  events->info("🔊 [EventSub] TTS from {}: '{}'", event.user_name, *event.user_input);
  const auto now = std::chrono::system_clock::now();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // The message is named after the current time in milliseconds, not after the redemption: at
  // 1700000000000 ms it becomes "eventsub-1700000000000".
  tts::TTSRedemption message{fmt::format("eventsub-{}", millis),
                             event.user_name,
                             *event.user_input,
                             event.reward_id,
                             event.reward_title,
                             0,
                             unix_seconds(now)};
  auto enqueuing = core::offThread(
      [message = std::move(message), speech = state.tts] { return tts::tts_enqueue_redemption(message, *speech); });
  auto queued = co_await std::move(enqueuing);
  if (!queued) {
    events->error("[EventSub] Failed to enqueue TTS: {}", queued.error().text);
    co_return true;
  }
  events->info("✅ [EventSub] TTS enqueued, {} pending", queued->pending_count);
  // Started after the message is queued, so there is something for the processor to find. Unlike
  // the polling rounds, this path does not wait until the text has been heard.
  tts::start_tts_queue_processor(*state.tts);
  co_return true;
}

// True for the first caller with an id and false for later ones: of two rounds that see the same
// redemption, only the one whose insert adds it goes on.
QCoro::Task<bool> claim_tts_redemption(RedemptionsState& state, std::string redemption_id) {
  auto pendingTaken = state.tts_rewards.PROCESSED_TTS_REDEMPTIONS.lock();
  auto taken = co_await std::move(pendingTaken);
  co_return taken->insert(redemption_id);
}

// Wall-clock time shifted by however far core::clock() stands from the real steady clock. If that
// clock has been moved 120 seconds ahead, 12:00:00 becomes 12:02:00; if it has not been moved, the
// shift is close to zero. The result must be wall time because it is compared with the platform's
// redemption times.
std::chrono::system_clock::time_point tts_poll_now() {
  const auto moved = core::clock().now() - std::chrono::steady_clock::now();
  return std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(moved);
}

}  // namespace redemptions
