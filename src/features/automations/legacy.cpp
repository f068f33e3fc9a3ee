/*
 * Turns one automation of the earlier file form into the current form by wrapping its only action
 * in a one-step list. The automation's own id, name, enabled flag and hotkey carry over.
 */
#include "features/automations/legacy.h"

#include <QUuid>

namespace automations {
namespace {

// Mapped by name because the numbers differ: legacy ToggleFilter is 0, which would be SwitchScene
// if cast. SendChat, and any value outside the enum, reaches the last return.
StepActionType currentAction(LegacyActionType action) {
  switch (action) {
    case LegacyActionType::ToggleFilter:
      return StepActionType::ToggleFilter;
    case LegacyActionType::ToggleSource:
      return StepActionType::ToggleSource;
    case LegacyActionType::SwitchScene:
      return StepActionType::SwitchScene;
    case LegacyActionType::SendChat:
      break;
  }
  return StepActionType::SendChat;
}

}  // namespace

Automation migrate_legacy(const LegacyAutomation& legacy) {
  const auto& from = legacy.action_config;
  // Members the legacy form lacks, such as input_name, light_id and wait_ms, stay unset.
  StepConfig config;
  config.scene_name = from.scene_name;
  config.source_name = from.source_name;
  config.filter_name = from.filter_name;
  config.enabled = from.enabled;
  config.duration_seconds = from.duration_seconds;
  config.chat_message = from.chat_message;
  AutomationStep step{.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(),
                      .action_type = currentAction(legacy.action_type),
                      .config = std::move(config),
                      .delay_ms = std::nullopt};
  return Automation{.id = legacy.id,
                    .enabled = legacy.enabled,
                    .name = legacy.name,
                    .steps = {std::move(step)},
                    .hotkey = legacy.hotkey};
}

}  // namespace automations
