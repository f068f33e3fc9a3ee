#pragma once
// Running one saved automation: its steps one after another, each against OBS, the lights or chat,
// or a pause. A step with a duration leaves a detached task that undoes its change after that many
// seconds while the run goes on. The first failing step ends the run with its error; reverts that
// earlier steps left behind still fire. Runs keep nothing and take no lock, so any number may be
// under way at once.
#include <QCoro/QCoroTask>

#include <memory>
#include <string>

#include "features/automations/records.h"
#include "core/result.h"

namespace obs {
struct Session;
struct SharedState;
}  // namespace obs
namespace twitch_chat {
struct ChatSender;
struct SharedState;
}  // namespace twitch_chat

namespace automations {

// What a run's steps act on: the OBS connection and the chat's sending connection. Held, not
// borrowed: a run and the reverts it leaves behind outlive the command or event that started it.
struct Outlets {
  std::shared_ptr<obs::Session> obs;
  std::shared_ptr<twitch_chat::ChatSender> chat;
};
Outlets outlets_of(const obs::SharedState& obs, const twitch_chat::SharedState& chat);

// Reads automations.json afresh and runs the first enabled automation with this id.
QCoro::Task<core::Result<>> run_automation_on(Outlets outlets, std::string automationId);
// The command "run_automation", which answers null once the run has completed.
QCoro::Task<core::Result<>> run_automation(std::string automationId, obs::SharedState& obs,
                                           twitch_chat::SharedState& chat);

// One step, without its delay.
QCoro::Task<core::Result<>> execute_step(Outlets outlets, AutomationStep step);

// The bridge's hue (0 to 65535) and saturation (0 to 254) back in degrees and percent, the scale
// the colour setter takes, rounded to the nearest; a value the light did not report gives the
// setter's defaults (0 degrees, 100 percent).
std::uint16_t hue_degrees_from_bridge(std::optional<std::uint16_t> hue);
std::uint8_t saturation_percent_from_bridge(std::optional<std::uint8_t> saturation);

}  // namespace automations
