/*
 * Turns a dictation that starts with the wake word into one of the streamer's voice commands and
 * runs its action. check_and_execute_voice_command drives the rest in order: settings read off the
 * event loop, spoken_command to cut the wake word away, the command list read off the loop,
 * match_voice_command to pick an entry, runAction to carry it out, confirm to sound the tone. A
 * step that yields nothing ends the chain with false, and the text stays ordinary dictation. The
 * only thing changed in State here is the tone, which ScopedConfirmationTone swaps for its own
 * lifetime.
 */
#include "features/whisper/voice_match.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "features/obs/actions.h"
#include "features/whisper/output.h"
#include "features/whisper/settings.h"
#include "core/logging.h"
#include "core/off_thread.h"

namespace whisper {
namespace {

auto log() { return core::log("whisper"); }

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Split at runs of white space, joined again with single blanks.
QString normalised(const QString& text) { return text.simplified(); }

// Makes words comparable when they were split or joined differently: "main scene" and "mainscene"
// both become "mainscene".
QString withoutBlanks(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar ch : text)
    if (!ch.isSpace()) out += ch;
  return out;
}

// Repeated words count once, so "go go live" gives two. The split is at single blanks, hence the
// normalised input.
QSet<QString> distinctWords(const QString& normalisedText) {
  const auto words = normalisedText.split(u' ', Qt::SkipEmptyParts);
  return QSet<QString>(words.begin(), words.end());
}

// A Hue brightness as the page offers it: decimal digits after an optional "+", 0 to 255.
std::optional<unsigned> brightness(std::string_view value) {
  // Only one sign is taken off: "++5" is refused at its second "+", and a lone "+" is empty by the
  // next line.
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  unsigned n = 0;
  for (char ch : value) {
    if (ch < '0' || ch > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(ch - '0');
    // Tested at each digit, so n is at most 2559 here and a long run of digits cannot overflow it:
    // "256" goes 2, 25, 256 and is refused.
    if (n > 255) return std::nullopt;
  }
  return n;
}

// Session and command come by value because the coroutine has to own them while it is suspended;
// `type` and `value` refer into that owned copy. True lets the tone play, false gives the text
// back to be pasted.
QCoro::Task<bool> runAction(std::shared_ptr<obs::Session> session, VoiceCommand command) {
  const std::string& type = command.action_type;
  const std::string& value = command.action_value;
  if (type == "switch_scene") {
    // A spoken switch is never timed, so it is the plain switch whatever the wording.
    auto switching = obs::run_action(*session, obs::Action{.kind = obs::ActionKind::SwitchScene, .scene_name = value},
                                     obs::ActionWording{});
    auto switched = co_await std::move(switching);
    if (!switched) {
      log()->error("[Whisper] Failed to switch scene: {}", switched.error().text);
      co_return false;
    }
    log()->info("[Whisper] Switched to scene: {}", value);
    co_return true;
  }
  if (type == "obs_control") {
    if (value == "start_divede") log()->info("[Whisper] Voice command: Start streaming (not yet implemented)");
    else if (value == "stop_divede") log()->info("[Whisper] Voice command: Stop streaming (not yet implemented)");
    else if (value == "mute_mic") log()->info("[Whisper] Voice command: Toggle mute (not yet implemented)");
    else log()->warn("[Whisper] Unknown OBS control action: {}", value);
    co_return false;
  }
  if (type == "hue_control") {
    // The lights are not touched: the command only confirms that it was understood.
    if (auto level = brightness(value)) {
      log()->info("[Whisper] Would set Hue brightness to: {}", *level);
      co_return true;
    }
    log()->error("[Whisper] Invalid Hue brightness value: {}", value);
    co_return false;
  }
  if (type == "custom") {
    log()->info("[Whisper] Custom command: {}", value);
    co_return true;
  }
  log()->warn("[Whisper] Unknown action type: {}", type);
  co_return false;
}

void playConfirmation() {
  try {
    // Detached so that the command does not wait for the tone to end. The lambda captures nothing,
    // so the thread cannot outlive anything it uses.
    std::thread([] { play_beep(100, 880.0f); }).detach();
  } catch (const std::system_error&) {
    // No thread for the tone: the command ran all the same.
  }
}

void confirm(State& state) {
  // An empty function means that no replacement is installed, and the built-in tone plays.
  auto play = state.confirmationTone.snapshot();
  if (play) play();
  else playConfirmation();
}

}  // namespace

// Each guard puts back what it found, so nested guards must end in reverse order, as scoped
// objects do. The guard holds a reference to the state, which must outlive it.
ScopedConfirmationTone::ScopedConfirmationTone(State& state, std::function<void()> replacement) : state_(state) {
  previous_ = state_.confirmationTone.with(
      [&](std::function<void()>& tone) { return std::exchange(tone, std::move(replacement)); });
}

ScopedConfirmationTone::~ScopedConfirmationTone() {
  state_.confirmationTone.with([&](std::function<void()>& tone) { tone = std::move(previous_); });
}

std::optional<SpokenCommand> spoken_command(std::string_view text, std::string_view wake_word) {
  const QString lowered = qtext(text).toLower();
  const QString wake = qtext(wake_word).toLower();
  if (!lowered.startsWith(wake)) return std::nullopt;
  // The length is that of the lower-cased wake word, since lower-casing can change how long a
  // string is.
  const QString rest = lowered.mid(wake.size());
  // With the wake word "Hey Bot", the text "Hey Bot, Main Scene!" leaves ", main scene!" as raw,
  // while command becomes "main scene".
  QString command = rest;
  for (char16_t mark : std::u16string_view(u"!,.:;?")) command.remove(QChar(mark));
  return SpokenCommand{rest.trimmed().toStdString(), command.trimmed().toStdString()};
}

// For "switch to main camera" and the trigger "switch main camera", neither text contains the
// other, with or without blanks, but all three trigger words were said, so the score is 3/3 = 1.0.
// Unlike a containment this does not end the search, so a later entry that contains the words, or
// is contained in them, still wins. Two words of three give 0.67 and do not qualify.
std::optional<VoiceMatch> match_voice_command(std::string_view command, const std::vector<VoiceCommand>& commands) {
  const QString c = normalised(qtext(command));
  const std::string cText = c.toStdString();
  const QSet<QString> cWords = distinctWords(c);
  const QString cCompact = withoutBlanks(c);
  std::optional<VoiceMatch> best;
  float bestScore = 0;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (!commands[i].enabled) continue;
    // The trigger is stored as typed and is lower-cased here; the spoken command must arrive in
    // lower case, as spoken_command leaves it.
    const QString t = normalised(qtext(commands[i].trigger).toLower());
    if (c == t || c.contains(t) || t.contains(c)) {
      log()->info("[Whisper] Exact match found: '{}' -> '{}'", cText, t.toStdString());
      return VoiceMatch{i, 1.0f};
    }
    const QSet<QString> tWords = distinctWords(t);
    // intersect changes the set it is called on, so it works on a copy and tWords keeps its full
    // size for the division.
    const auto shared = static_cast<float>(QSet<QString>(tWords).intersect(cWords).size());
    const float similarity = shared / static_cast<float>(std::max<qsizetype>(tWords.size(), 1));
    const QString tCompact = withoutBlanks(t);
    const bool compact = cCompact.contains(tCompact) || tCompact.contains(cCompact);
    log()->info("[Whisper] Comparing '{}' vs '{}': similarity={:.2f}, phonetic_match={}", cText, t.toStdString(),
                similarity, compact);
    float score = 0;
    if (compact) score = 0.9f;
    else if (similarity >= 0.7f) score = similarity;
    else continue;
    if (score > bestScore) {
      bestScore = score;
      best = VoiceMatch{i, score};
    }
  }
  return best;
}

QCoro::Task<bool> check_and_execute_voice_command(State& state, std::string text) {
  auto reading = core::offThread([] { return get_whisper_settings(); });
  auto settings = co_await std::move(reading);
  // Settings that cannot be read count as voice commands switched off.
  if (!settings || !settings->voice_commands_enabled) co_return false;

  auto spoken = spoken_command(text, settings->wake_word);
  if (!spoken) {
    log()->info("[Whisper] No wake word '{}' detected in: {}", settings->wake_word, text);
    co_return false;
  }
  log()->info("[Whisper] Wake word detected! Looking for command: '{}' (raw: '{}')", spoken->command, spoken->raw);
  // Reached when the wake word stands alone or is followed only by blanks and removed punctuation.
  // Without this return the empty text would be contained in every trigger, and the first enabled
  // command would run.
  if (spoken->command.empty()) {
    log()->info("[Whisper] No command after wake word");
    co_return false;
  }

  auto loading = core::offThread([] { return load_voice_commands(); });
  auto commands = co_await std::move(loading);
  if (!commands) {
    log()->error("[Whisper] Failed to load voice commands: {}", commands.error().text);
    co_return false;
  }
  const auto match = match_voice_command(spoken->command, *commands);
  if (!match) {
    log()->info("[Whisper] No matching voice command found for: '{}'", spoken->command);
    co_return false;
  }
  // The index is valid only for this list: the file is read anew for each dictation and may have
  // changed by the next.
  const VoiceCommand chosen = (*commands)[match->index];
  log()->info("[Whisper] Matched voice command (score: {:.2f}): '{}' -> action: {}", match->score, chosen.trigger,
              core::json::dump(core::json::Json(chosen.action_type)));
  log()->info("[Whisper] Executing voice command: {} -> {}", chosen.action_type, chosen.action_value);

  auto running = runAction(state.obs, chosen);
  if (!co_await std::move(running)) {
    // The dictation's text is pasted instead.
    log()->info("[Whisper] No matching voice command found for: '{}'", spoken->command);
    co_return false;
  }
  confirm(state);
  co_return true;
}

}  // namespace whisper
