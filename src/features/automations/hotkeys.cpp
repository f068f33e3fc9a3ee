/*
 * Ties each automation's hotkey to a system-wide chord and tells the page when one is pressed.
 * Syncing loads the automations and registers them one by one; registering first unregisters
 * whatever the same id held, then parses the new chord, grabs it and records it in
 * AUTOMATION_SHORTCUTS. That map is what a later unregister goes by, so it is written only after
 * the system has accepted the chord.
 */
#include "features/automations/hotkeys.h"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "features/automations/store.h"
#include "shell/handle.h"
#include "features/whisper/state.h"
#include "core/logging.h"
#include "shell/global_shortcuts.h"

namespace automations {
namespace {

auto logger() { return core::log("automations"); }

// The chord's own handler, on the main thread. The backend reports a held key as one press.
void onChord(const app::Handle& handle, const std::weak_ptr<whisper::State>& speech, const std::string& automationId,
             shell::ShortcutState state) {
  // Other states, such as the release, are ignored, so one press emits one event.
  if (state != shell::ShortcutState::Pressed) return;
  logger()->info("[Automations] Hotkey triggered for automation: {}", automationId);
  // A chord pressed mid-dictation ends that session: the next dictated text starts afresh.
  if (auto dictation = speech.lock()) dictation->DICTATION_SESSION_ACTIVE = false;
  handle.emit("automation-hotkey-triggered", automationId);
}

}  // namespace

core::Result<> unregister_automation_shortcut(app::Handle& handle, State& state, std::string automationId) {
  // Held across the extension's call, so a registration for the same id cannot slip in between.
  auto shortcuts = state.AUTOMATION_SHORTCUTS.lock();
  auto entry = shortcuts->find(automationId);
  if (entry == shortcuts->end()) return {};
  // Copied out because erasing the entry ends the life of the value it refers to.
  const ptt::Shortcut shortcut = entry->second;
  // Erased before the system is asked, so the record is gone even when the call below fails.
  shortcuts->erase(entry);
  logger()->info("[Automations] Unregistering hotkey for automation: {}", automationId);
  core::Result<> gone = handle.shortcuts ? handle.shortcuts->unregisterShortcut(shortcut)
                                         : core::fail("global shortcuts are not available");
  if (!gone) return core::fail(fmt::format("Failed to unregister automation shortcut: {}", gone.error().text));
  return {};
}

core::Result<> register_automation_shortcut(app::Handle& handle, State& state, whisper::State& speech,
                                            std::string automationId, std::string hotkey) {
  logger()->info("[Automations] Registering hotkey '{}' for automation '{}'", hotkey, automationId);
  // Comes before the parse, so an unreadable hotkey still costs the automation its earlier chord.
  // The map's lock taken inside is released on return and taken again below.
  if (auto gone = unregister_automation_shortcut(handle, state, automationId); !gone) return gone;

  auto shortcut = ptt::parse_hotkey_to_shortcut(hotkey);
  if (!shortcut) return core::fail(core::ErrorKind::BadInput, fmt::format("Failed to parse hotkey: {}", hotkey));
  if (!handle.shortcuts)
    return core::fail("Failed to register automation shortcut: global shortcuts are not available");
  // The handler keeps a plain pointer, so the handle must outlive the registered chord. The speech
  // state is held weakly and must already be owned by a shared_ptr for shared_from_this to work.
  const app::Handle* owner = &handle;
  auto registered = handle.shortcuts->registerShortcut(
      *shortcut, [owner, speech = std::weak_ptr(speech.shared_from_this()), id = automationId](
                     const shell::Shortcut&, shell::ShortcutState pressed) { onChord(*owner, speech, id, pressed); });
  if (!registered)
    return core::fail(fmt::format("Failed to register automation shortcut: {}", registered.error().text));
  (*state.AUTOMATION_SHORTCUTS.lock())[automationId] = *shortcut;
  logger()->info("[Automations] Hotkey registered successfully");
  return {};
}

// The three references are used after the wait for the file, so their objects must outlive the
// task.
QCoro::Task<core::Result<>> sync_automation_shortcuts(app::Handle& handle, State& state, whisper::State& speech) {
  auto loading = get_automations();
  auto config = co_await std::move(loading);
  if (!config) co_return core::fail(std::move(config.error()));
  for (const auto& automation : config->automations) {
    if (!automation.enabled || !automation.hotkey || automation.hotkey->empty()) continue;
    // A failure here does not end the loop or change the result: one chord the system refuses
    // leaves the other automations' hotkeys working.
    if (auto done = register_automation_shortcut(handle, state, speech, automation.id, *automation.hotkey); !done)
      logger()->warn("[Automations] Failed to register hotkey for '{}': {}", automation.name, done.error().text);
  }
  co_return core::Result<>{};
}

}  // namespace automations
