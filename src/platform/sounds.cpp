/*
 * Turns a sound and a volume into a command line for the platform's player and launches it
 * detached, unless a replacement function is installed. The replacement lives in one process-wide
 * slot guarded by one mutex. play() checks that slot first, and ScopedPlayer swaps it in and
 * restores it.
 */
#include "platform/sounds.h"

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include <fmt/format.h>

namespace platform::sounds {
namespace {

std::mutex& playerMutex() {
  static std::mutex m;
  return m;
}
// Empty until a ScopedPlayer fills it; read or change it only with playerMutex() held.
std::function<void(Sound, double)>& override() {
  static std::function<void(Sound, double)> player;
  return player;
}

const char* themeFile(Sound sound) {
  switch (sound) {
    case Sound::Tink:
      return "audio-volume-change.oga";
    case Sound::Pop:
      return "message.oga";
    case Sound::Basso:
      return "dialog-error.oga";
  }
  return "message.oga";
}

const char* systemSound(Sound sound) {
  switch (sound) {
    case Sound::Tink:
      return "Tink";
    case Sound::Pop:
      return "Pop";
    case Sound::Basso:
      return "Basso";
  }
  return "Pop";
}

core::Result<> start(const PlayCommand& command) {
  QStringList arguments;
  for (const auto& a : command.arguments) arguments << QString::fromStdString(a);
  QProcess process;
  process.setProgram(QString::fromStdString(command.program));
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  // Detached, the child outlives this local QProcess. Success means only that the program
  // launched, not that it played anything.
  if (!process.startDetached())
    return core::fail(fmt::format("{}: {}", command.program, process.errorString().toStdString()));
  return {};
}

}  // namespace

PlayCommand paplayCommand(Sound sound, double volume) {
  // Clamped before scaling, so 0.5 gives 32768 and 1.7 gives 65536.
  const auto level = std::lround(std::clamp(volume, 0.0, 1.0) * 65536.0);
  return {
      "paplay",
      {fmt::format("--volume={}", level), fmt::format("/usr/share/sounds/freedesktop/stereo/{}", themeFile(sound))}};
}

PlayCommand afplayCommand(Sound sound, double volume) {
  return {"afplay",
          {fmt::format("/System/Library/Sounds/{}.aiff", systemSound(sound)), "-v", fmt::format("{}", volume)}};
}

core::Result<> play(Sound sound, double volume) {
  {
    std::lock_guard lk(playerMutex());
    if (override()) {
      // Runs with the mutex held, so the replacement must not call play() or create or destroy a
      // ScopedPlayer: the mutex is not recursive.
      override()(sound, volume);
      return {};
    }
  }
#ifdef __APPLE__
  return start(afplayCommand(sound, volume));
#else
  return start(paplayCommand(sound, volume));
#endif
}

ScopedPlayer::ScopedPlayer(std::function<void(Sound, double)> player) {
  std::lock_guard lk(playerMutex());
  // Keeping the earlier player lets scopes nest, provided they end in reverse order of
  // construction.
  previous_ = std::exchange(override(), std::move(player));
}

ScopedPlayer::~ScopedPlayer() {
  std::lock_guard lk(playerMutex());
  override() = std::move(previous_);
}

}  // namespace platform::sounds
