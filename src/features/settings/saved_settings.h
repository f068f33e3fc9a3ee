#pragma once
// The settings file as the settings screen sees it: the whole record without its secrets, and the
// two chaos-mode flags of the reward roads.
#include <QCoro/QCoroTask>

#include "peers/settings.h"
#include "core/result.h"

namespace settings {

// The whole record with every secret blanked: tokens and passwords never go to a page.
core::Result<PersistedSettings> get_saved_settings();
bool get_smart_home_chaos_mode_setting();
bool get_scene_switch_chaos_mode_setting();
QCoro::Task<core::Result<>> set_smart_home_chaos_mode_setting(bool enabled);
QCoro::Task<core::Result<>> set_scene_switch_chaos_mode_setting(bool enabled);

}  // namespace settings
