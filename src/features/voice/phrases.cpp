/*
 * Turns speech into action in two separate steps that meet only in a text format.
 * process_voice_command looks for a phrase from kPhrases after the wake phrase and returns that
 * row's action text; execute_voice_action splits such a text at ":" and picks a branch by its
 * first piece. A new kind of action therefore needs both a row and a branch. The first step and
 * the small commands work under the voice state's lock, while the second uses only the OBS state
 * and may wait for OBS.
 */
#include "features/voice/phrases.h"

#include <QString>

#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "peers/obs/call.h"
#include "features/obs/scenes.h"

namespace voice {
namespace {

using core::json::Json;

// Must stay lower case, as must the phrases below: they are searched for in the lower-cased
// transcript.
constexpr std::string_view kWakePhrase = "hey stream";
// OBS finds the input to mute by this exact name.
constexpr std::string_view kMicrophone = "Mic/Aux";

// Up to two wordings that lead to the same action text; an empty second one means there is no
// alternative.
struct Phrases {
  std::array<std::string_view, 2> said;
  std::string_view action;
};

// In order: the first row with a phrase inside the command wins ("unmute" before "mute").
constexpr std::array<Phrases, 11> kPhrases{{
    {{"switch to brb", "be right back"}, "switch_scene:BRB"},
    {{"switch to main", "go to main"}, "switch_scene:Main"},
    {{"switch to starting", "starting soon"}, "switch_scene:Starting"},
    {{"switch to ending", "ending soon"}, "switch_scene:Ending"},
    {{"start stream", "go live"}, "obs:start_divede"},
    {{"stop stream", "end stream"}, "obs:stop_divede"},
    {{"unmute", ""}, "obs:unmute_mic"},
    {{"mute", ""}, "obs:mute_mic"},
    {{"dim the lights", "dim lights"}, "hue:set_brightness:30"},
    {{"bright lights", "lights on"}, "hue:set_brightness:100"},
    {{"lights off", "turn off lights"}, "hue:set_brightness:0"},
}};

// Every piece between the ":" characters, empty ones included.
std::vector<std::string> pieces(const std::string& action) {
  // Starts with one empty piece, so `out.back()` is valid from the first character and callers may
  // read piece 0 even of an empty text. "hue:set_brightness:30" gives three pieces, "obs:" gives
  // "obs" and an empty one.
  std::vector<std::string> out(1);
  for (char ch : action) {
    if (ch == ':') out.emplace_back();
    else out.back() += ch;
  }
  return out;
}

// OBS's own refusals and a lost connection both come back as the request's error text.
QCoro::Task<core::Result<>> ask(obs::SharedState& obs, std::string type, std::optional<Json> data) {
  auto request = obs::call(*obs.session, std::move(type), std::move(data), obs::kStatusChecked);
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  co_return core::Result<>{};
}

// The word is checked before the connection, so an unknown one is answered as bad input whether or
// not OBS is connected. It is taken by value because the coroutine may outlive the caller's
// string.
QCoro::Task<core::Result<std::string>> obsAction(std::string word, obs::SharedState& obs) {
  const bool stream = word == "start_divede" || word == "stop_divede";
  const bool mute = word == "mute_mic" || word == "unmute_mic";
  if (!stream && !mute) co_return core::fail(core::ErrorKind::BadInput, "Unknown OBS action");
  // Without OBS nothing happened, so nothing is recorded as if it had.
  if (auto connected = obs::require_connected(obs); !connected) co_return core::fail(connected.error());
  if (stream) {
    const bool start = word == "start_divede";
    auto sending = ask(obs, start ? "StartStream" : "StopStream", std::nullopt);
    if (auto sent = co_await std::move(sending); !sent)
      co_return core::fail(fmt::format("Failed to toggle stream: {}", sent.error().text));
    co_return std::string(start ? "Started streaming" : "Stopped streaming");
  }
  const bool muted = word == "mute_mic";
  // Sends the wanted state rather than a toggle, so a repeated "mute" leaves the microphone muted.
  auto sending = ask(obs, "SetInputMute", Json{{"inputName", kMicrophone}, {"inputMuted", muted}});
  if (auto sent = co_await std::move(sending); !sent)
    co_return core::fail(fmt::format("Failed to set microphone mute: {}", sent.error().text));
  co_return std::string(muted ? "Microphone muted" : "Microphone unmuted");
}

}  // namespace

core::Result<bool> start_listening(SharedState& state) {
  // The lock is held over both the check and the change, so `enabled` cannot be switched off
  // between them.
  auto voice = state.lock();
  if (!voice->enabled) return core::fail(core::ErrorKind::Refused, "Voice recognition is not enabled");
  voice->listening = true;
  return true;
}

bool stop_listening(SharedState& state) {
  state.lock()->listening = false;
  return true;
}

VoiceStatus get_voice_status(SharedState& state) {
  // One lock for all four fields, so they belong to the same moment.
  auto voice = state.lock();
  return VoiceStatus{voice->enabled, voice->listening, voice->wake_word, voice->last_command};
}

bool set_voice_enabled(bool enabled, SharedState& state) {
  state.lock()->enabled = enabled;
  return enabled;
}

// A list written out apart from kPhrases: a changed row there does not show up here by itself.
std::vector<VoiceCommand> get_voice_commands() {
  return {{"1", "switch to brb", "Switch to BRB scene", true},
          {"2", "go live", "Start streaming", true},
          {"3", "dim the lights", "Set lights to 30%", true},
          {"4", "switch to main", "Switch to Main scene", true},
          {"5", "mute", "Mute microphone", true}};
}

// "Hey Stream, go live" is lowered, cut after the wake phrase to ", go live", and matches "go
// live", giving "obs:start_divede". Without the wake phrase the result is empty and the last
// command stays as it was.
std::optional<std::string> process_voice_command(std::string transcript, SharedState& state) {
  auto voice = state.lock();
  const std::string lowered = QString::fromStdString(transcript).toLower().toStdString();
  const auto at = lowered.find(kWakePhrase);
  if (at == std::string::npos) return std::nullopt;
  const std::string command = QString::fromStdString(lowered.substr(at + kWakePhrase.size())).trimmed().toStdString();
  voice->last_command = command;
  // A phrase may stand anywhere in the command, and the order of rows outranks the order of words:
  // "mute then go live" starts the stream. Empty wordings are skipped because an empty text is
  // found in every command.
  for (const auto& row : kPhrases)
    for (auto phrase : row.said)
      if (!phrase.empty() && command.find(phrase) != std::string::npos) return std::string(row.action);
  return std::nullopt;
}

QCoro::Task<core::Result<std::string>> execute_voice_action(std::string action, obs::SharedState& obs) {
  const auto parts = pieces(action);
  // A reference into `parts`, which lives in the coroutine's frame and so stays valid across the
  // waits below.
  const std::string& kind = parts[0];
  if (kind == "switch_scene") {
    if (parts.size() < 2) co_return core::fail(core::ErrorKind::BadInput, "No scene specified");
    if (auto connected = obs::require_connected(obs); !connected) co_return core::fail(connected.error());
    const std::string scene = parts[1];
    auto switching = obs::switch_scene(scene, obs);
    if (auto switched = co_await std::move(switching); !switched)
      co_return core::fail(fmt::format("Failed to switch scene: {}", switched.error().text));
    co_return fmt::format("Switched to {} scene", scene);
  }
  if (kind == "obs") {
    // A missing word is passed on as an empty one, which obsAction refuses as unknown.
    auto acting = obsAction(parts.size() > 1 ? parts[1] : std::string(), obs);
    co_return co_await std::move(acting);
  }
  if (kind == "hue") {
    // Understood only: no light is changed.
    if (parts.size() < 2 || parts[1] != "set_brightness")
      co_return core::fail(core::ErrorKind::BadInput, "Unknown Hue action");
    if (parts.size() < 3) co_return core::fail(core::ErrorKind::BadInput, "No brightness specified");
    // The brightness is repeated as text, never read as a number: a third piece "30" gives "Set
    // lights to 30%".
    co_return fmt::format("Set lights to {}%", parts[2]);
  }
  co_return core::fail(core::ErrorKind::BadInput, fmt::format("Unknown action type: {}", action));
}

}  // namespace voice
