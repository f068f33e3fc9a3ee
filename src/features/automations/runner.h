#pragma once
// Running one saved automation: its steps one after another, each against OBS, the lights or chat,
// or a pause. A step with a duration leaves a detached task that undoes its change after that many
// seconds while the run goes on. The first failing step ends the run with its error; reverts that
// earlier steps left behind still fire. Runs keep nothing and take no lock, so any number may be
// under way at once.
#include <QCoro/QCoroTask>

#include <string>

#include "features/automations/records.h"
#include "core/result.h"

namespace automations {

// Reads automations.json afresh and runs the first enabled automation with this id. Also the
// command "run_automation", which answers null once the run has completed.
QCoro::Task<core::Result<>> run_automation(std::string automationId);

// One step, without its delay.
QCoro::Task<core::Result<>> execute_step(AutomationStep step);

// The bridge's hue (0 to 65535) and saturation (0 to 254) back in degrees and percent, the scale
// the colour setter takes, rounded to the nearest; a value the light did not report gives the
// setter's defaults (0 degrees, 100 percent).
std::uint16_t hue_degrees_from_bridge(std::optional<std::uint16_t> hue);
std::uint8_t saturation_percent_from_bridge(std::optional<std::uint8_t> saturation);

}  // namespace automations
