/*
 * Keeps the automations in one keyed_list::File, which hands the text it reads to parse and runs
 * each change as a function over the list. parse takes the current form, or converts the earlier
 * one and writes it back. save_automation and toggle_automation call chordFree inside their
 * change, so a clash ends the change with an error while the list is still untouched. The public
 * functions are otherwise thin calls on that one file object.
 */
#include "features/automations/store.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "features/automations/legacy.h"
#include "core/keyed_list.h"
#include "features/ptt/hotkey.h"
#include "core/logging.h"

namespace automations {
namespace {

auto logger() { return core::log("automations"); }

// The current form, else the earlier one, converted and written back in the current form.
core::Result<AutomationsConfig> parse(const std::string& text,
                                      const keyed_list::File<AutomationsConfig>::Rewrite& rewrite) {
  // Tried first, so a file already converted is read straight and is not migrated again.
  if (auto current = core::json::readFile<AutomationsConfig>(text)) return std::move(*current);

  logger()->info("[Automations] Migrating legacy automations to multi-step format...");
  auto legacy = core::json::readFile<LegacyAutomationsConfig>(text);
  if (!legacy) {
    logger()->debug("[Automations] Not the earlier form either: {}", legacy.error());
    return core::fail(core::ErrorKind::BadInput, "Failed to parse automations config in any known format");
  }
  AutomationsConfig converted;
  converted.automations.reserve(legacy->automations.size());
  for (const auto& old : legacy->automations) converted.automations.push_back(migrate_legacy(old));
  // A failed rewrite fails the whole load, so no caller works on a converted list that the file
  // does not hold.
  if (auto saved = rewrite(converted); !saved) return core::fail(saved.error());
  logger()->info("[Automations] Migration complete: {} automations converted", converted.automations.size());
  return converted;
}

// One chord starts one automation: an enabled automation may not take the chord of another
// enabled one (texts that read as the same chord, "Ctrl+Shift+K" and "shift+control+K", are the
// same). Refused before anything is written, with the holder's name.
core::Result<> chordFree(const AutomationsConfig& config, const Automation& wanting) {
  // An automation that is off or has no hotkey claims no chord, so it clashes with nothing.
  if (!wanting.enabled || !wanting.hotkey || wanting.hotkey->empty()) return {};
  const auto chord = ptt::parse_hotkey_to_shortcut(*wanting.hotkey);
  if (!chord) return {};  // the registration that follows names what is wrong with it
  for (const auto& other : config.automations) {
    // Skipping its own id lets a stored automation be saved again with the hotkey it already has.
    if (other.id == wanting.id || !other.enabled || !other.hotkey || other.hotkey->empty()) continue;
    // `chord` is known to be readable here, so two unreadable texts are not taken for a clash.
    if (ptt::parse_hotkey_to_shortcut(*other.hotkey) == chord)
      return core::fail(core::ErrorKind::BadInput,
                        fmt::format("{} is already used by the automation \"{}\"", *wanting.hotkey, other.name));
  }
  return {};
}

// Built on first use and then shared by every operation below, so they all go through the same
// file object and its lock.
keyed_list::File<AutomationsConfig>& file() {
  static keyed_list::File<AutomationsConfig> file("automations.json", "automations", &parse);
  return file;
}

}  // namespace

std::filesystem::path get_config_path() { return file().path(); }

core::Result<AutomationsConfig> load_automations() { return file().load(); }

// Writes the list as given; chordFree is not consulted on this path.
core::Result<> save_automations_to_disk(const AutomationsConfig& config) { return file().save(config); }

QCoro::Task<core::Result<AutomationsConfig>> get_automations() { return file().get(); }

QCoro::Task<core::Result<AutomationsConfig>> save_automation(Automation automation) {
  return file().change([automation = std::move(automation)](AutomationsConfig& config) -> core::Result<> {
    if (auto free = chordFree(config, automation); !free) return free;
    keyed_list::put_first(config.automations, automation);
    return {};
  });
}

QCoro::Task<core::Result<AutomationsConfig>> delete_automation(std::string automationId) {
  return file().change(
      [id = std::move(automationId)](AutomationsConfig& config) { keyed_list::remove_all(config.automations, id); });
}

QCoro::Task<core::Result<AutomationsConfig>> toggle_automation(std::string automationId, bool enabled) {
  return file().change([id = std::move(automationId), enabled](AutomationsConfig& config) -> core::Result<> {
    auto it = std::find_if(config.automations.begin(), config.automations.end(),
                           [&](const Automation& a) { return a.id == id; });
    if (it != config.automations.end() && enabled) {
      // The check runs on a copy because chordFree passes a disabled automation at once, and
      // because a refusal must leave the stored one off. If A is on with Ctrl+K and B is off with
      // the same chord, switching B on tests the enabled copy, meets A and is refused with A's
      // name.
      Automation switchedOn = *it;
      switchedOn.enabled = true;
      if (auto free = chordFree(config, switchedOn); !free) return free;
    }
    keyed_list::set_enabled_first(config.automations, id, enabled);
    return {};
  });
}

}  // namespace automations
