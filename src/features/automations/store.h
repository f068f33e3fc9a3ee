#pragma once
// automations.json in the application-support folder: the only store of the automations. Every
// operation reads the file afresh, every change rewrites it whole and answers the whole updated
// list. A file in the earlier single-action form is converted and rewritten by the first load.
//
// While the file cannot be read or parsed, every operation fails with the same text and none of
// them writes it: only the streamer's repair or removal of the file clears the error.
#include <QCoro/QCoroTask>

#include <filesystem>
#include <string>

#include "features/automations/records.h"
#include "core/result.h"

namespace automations {

// The file's path; makes the folder when it is missing (a failure there is left to the read or
// write that follows).
std::filesystem::path get_config_path();

// These two block on the file and its lock: off the event loop only. A missing file reads as an
// empty list and is not created.
core::Result<AutomationsConfig> load_automations();
core::Result<> save_automations_to_disk(const AutomationsConfig& config);

// Commands.
QCoro::Task<core::Result<AutomationsConfig>> get_automations();
// Replaces the first automation with the same id in its place, or appends it. An enabled
// automation whose hotkey is the chord of another enabled one is refused before anything is
// written: '<hotkey> is already used by the automation "<name>"'.
QCoro::Task<core::Result<AutomationsConfig>> save_automation(Automation automation);
// Removes every automation with the id; the file is rewritten also when none had it.
QCoro::Task<core::Result<AutomationsConfig>> delete_automation(std::string automationId);
// Sets `enabled` of the first automation with the id; none with it is no error. Switching on an
// automation whose chord another enabled one holds is refused as save_automation refuses it.
QCoro::Task<core::Result<AutomationsConfig>> toggle_automation(std::string automationId, bool enabled);

}  // namespace automations
