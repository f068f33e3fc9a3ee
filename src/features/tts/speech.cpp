/*
 * Turns a text into one run of the platform's speech command. Both public entries meet in one
 * shared routine, which reads the settings once, applies the busy rule, masks the text, builds the
 * command line and blocks until the child exits. The state carries two separate locks: one guards
 * the count of speeches under way, the other the set of child processes. Exit uses that second set
 * to end whatever is still speaking.
 */
#include "features/tts/speech.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "features/tts/state.h"
#include "core/lifecycle.h"
#include "core/logging.h"

extern char** environ;

namespace tts {
namespace {

auto logger() { return core::log("tts"); }

constexpr std::array<std::string_view, 29> kProfanity = {
    "fuck",  "shit", "cunt",  "cock",   "dick", "puss", "tits",  "boob",  "porn",   "slut",
    "whore", "fag",  "clit",  "anus",   "anal", "butt", "bitch", "nigga", "nigger", "spic",
    "kike",  "twat", "penis", "vagina", "scum", "jizz", "suck",  "blow",  "hump"};

void replaceAll(std::string& text, std::string_view word, std::string_view mask) {
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + mask.size()))
    text.replace(at, word.size(), mask);
}

// Needs a State owned by a shared_ptr, since the hook keeps only a weak reference and does nothing
// once the state is gone. Setting `stopping` before taking the lock closes the gap: a speech
// either sees the flag and starts nothing, or its child is already in the set and gets the signal.
void endSpeechAtExit(State& state) {
  std::call_once(state.exitHookAdded, [&state] {
    core::addShutdownHook("text-to-speech", [kept = state.weak_from_this()] {
      const auto s = kept.lock();
      if (!s) return;
      s->stopping = true;
      std::lock_guard held(s->children.mutex);
      for (const pid_t child : s->children.running) ::kill(child, SIGTERM);
    });
  });
}

// Runs the command with the program's own standard streams and waits for it to exit.
core::Result<> runToEnd(const SpeechCommand& command, State& state) {
  // argv only borrows the strings' memory, so the command must stay unchanged until the spawn call
  // returns. The null at the end marks where the list stops.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& argument : command.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  endSpeechAtExit(state);
  Children& children = state.children;
  pid_t child = 0;
  {
    // Registered under the same hold as the start, so exit cannot miss a child just started.
    std::lock_guard held(children.mutex);
    if (state.stopping) return {};
    // posix_spawnp hands back the error number itself and does not report through errno, hence the
    // message is built from `error`.
    if (const int error = ::posix_spawnp(&child, command.program.c_str(), nullptr, nullptr, argv.data(), environ))
      return core::fail(fmt::format("Failed to speak: {}", std::system_category().message(error)));
    children.running.insert(child);
  }
  int status = 0;
  // A signal can interrupt the wait with EINTR while the child still runs; without the retry the
  // speech would count as over too early.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::lock_guard held(children.mutex);
  children.running.erase(child);
  return {};
}

enum class WhenBusy { Skip, Wait };

core::Result<> speak(std::string text, WhenBusy whenBusy, State& state) {
  const TTSSettings settings = state.TTS_SETTINGS.snapshot();
  if (!settings.enabled) return {};
  Speaking& speaking = state.TTS_SPEAKING;
  {
    // Looked at and taken in one hold, so two speeches never both find the way clear.
    std::unique_lock held(speaking.mutex);
    // The count can exceed one when speeches began in chaos mode, so a waiting message needs it to
    // fall to 0, not just to drop. Each woken waiter tests again under the lock: the first raises
    // the count to 1 and the others go back to waiting.
    if (!settings.chaos_mode && speaking.running > 0) {
      if (whenBusy == WhenBusy::Skip) {
        logger()->info("TTS: Already speaking, skipping (use chaos mode for overlap)");
        return {};
      }
      speaking.finished.wait(held, [&] { return speaking.running == 0; });
    }
    ++speaking.running;
  }
  if (settings.profanity_filter) text = mask_profanity(std::move(text));
  logger()->info("TTS Speaking: {}", text);
  const std::string rate = rate_text(settings.voice_rate);
#ifdef __APPLE__
  auto result = runToEnd(say_command(rate, std::move(text)), state);
#else
  auto result = runToEnd(espeak_command(rate, std::move(text)), state);
#endif
  {
    // Reached after a failed start too, because the error is kept in `result`; returning early
    // would leave the count raised and block later queued speeches.
    std::lock_guard held(speaking.mutex);
    --speaking.running;
  }
  speaking.finished.notify_all();
  return result;
}

}  // namespace

std::string rate_text(float voice_rate) {
  // A voice_rate of 0.5 gives 0.5 × 200 + 100 = 200, and -0.5 gives 0.
  const float rate = voice_rate * 200.0f + 100.0f;
  // nearbyint rounds half-way cases to even; adding zero turns -0 into 0.
  return fmt::format("{:.0f}", std::nearbyint(rate) + 0.0f);
}

SpeechCommand espeak_command(std::string_view rate, std::string text) {
  return {"espeak-ng", {"-s", std::string(rate), "--", std::move(text)}};
}

SpeechCommand say_command(std::string_view rate, std::string text) {
  return {"say", {"-r", std::string(rate), "--", std::move(text)}};
}

std::string mask_profanity(std::string text) {
  for (const std::string_view word : kProfanity) {
    const std::string mask(word.size(), '*');
    std::string upper(word);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    replaceAll(text, word, mask);
    replaceAll(text, upper, mask);
  }
  return text;
}

core::Result<> tts_speak(std::string text, State& state) { return speak(std::move(text), WhenBusy::Skip, state); }

core::Result<> speak_queued(std::string text, State& state) { return speak(std::move(text), WhenBusy::Wait, state); }

}  // namespace tts
