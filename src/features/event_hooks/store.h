#pragma once
// event_hooks.json in the application-support folder: the only store of the event hooks. Every
// command and every dispatched event reads the file afresh, so a change holds for the next event
// as soon as its command answers; every change rewrites the file whole.
//
// While the file cannot be read or parsed, every operation fails with the same text and none of
// them writes it: only the streamer's repair or removal of the file clears the error.
#include <QCoro/QCoroTask>

#include <filesystem>
#include <string>

#include "features/event_hooks/records.h"
#include "core/result.h"

namespace event_hooks {

// The file's path; makes the folder when it is missing (a failure there is left to the read or
// write that follows).
std::filesystem::path get_config_path();

// These two block on the file and its lock: off the event loop only. A missing file reads as an
// empty list and is not created.
core::Result<EventHooksConfig> load_event_hooks();
core::Result<> save_event_hooks(const EventHooksConfig& config);

// Commands.
QCoro::Task<core::Result<EventHooksConfig>> get_event_hooks();
// Replaces the first hook with the same id in its place, or appends it.
QCoro::Task<core::Result<EventHooksConfig>> save_event_hook(EventHook hook);
// Removes every hook with the id; the file is rewritten also when none had it.
QCoro::Task<core::Result<EventHooksConfig>> delete_event_hook(std::string hookId);
// Sets `enabled` of the first hook with the id; none with it is no error.
QCoro::Task<core::Result<EventHooksConfig>> toggle_event_hook(std::string hookId, bool enabled);

}  // namespace event_hooks
