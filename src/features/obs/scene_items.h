#pragma once
// Scene items: item ids and lists, showing or hiding a source (for a number of seconds if asked),
// transforms, small screenshots, and restarting frozen display captures.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/obs/state.h"
#include "peers/obs/connection.h"
#include "core/json.h"
#include "core/result.h"

namespace obs {

// Input kinds of screen captures: macOS, Windows, and the X11 and PipeWire ones of OBS on Linux.
inline constexpr std::string_view kDisplayCaptureKinds[] = {"display_capture",
                                                            "monitor_capture",
                                                            "screen_capture",
                                                            "xshm_input",
                                                            "xshm_input_v2",
                                                            "pipewire-desktop-capture-source",
                                                            "pipewire-screen-capture-source"};

// Commands.
QCoro::Task<core::Result<std::int64_t>> get_scene_item_id(std::string scene_name, std::string source_name,
                                                          SharedState& state);
QCoro::Task<core::Result<std::vector<std::string>>> get_scene_items(std::string scene_name, SharedState& state);
// The transform as OBS sends it.
QCoro::Task<core::Result<Answer>> get_scene_item_transform(std::string scene_name, std::int64_t item_id,
                                                           SharedState& state);
QCoro::Task<core::Result<>> set_scene_item_transform(
    std::string scene_name, std::int64_t item_id, double position_x, double position_y, double scale_x, double scale_y,
    std::optional<std::string> bounds_type, std::optional<std::int32_t> crop_left,
    std::optional<std::int32_t> crop_right, std::optional<std::int32_t> crop_top,
    std::optional<std::int32_t> crop_bottom, std::optional<double> bounds_width, std::optional<double> bounds_height,
    SharedState& state);
QCoro::Task<core::Result<std::string>> get_source_screenshot(std::string source_name, SharedState& state);
QCoro::Task<core::Result<bool>> restart_display_capture(SharedState& state);

// For other subsystems: shows (true) or hides a source, and with a duration sets it back to the
// opposite after that many seconds, from a detached task.
QCoro::Task<core::Result<>> toggle_source_with_duration(Session& session, std::string scene_name,
                                                        std::string source_name, bool visible,
                                                        std::optional<std::uint32_t> duration_seconds);

// The transform object that set_scene_item_transform sends.
core::json::Json build_transform(double position_x, double position_y, double scale_x, double scale_y,
                                 const std::optional<std::string>& bounds_type,
                                 const std::optional<std::int32_t>& crop_left,
                                 const std::optional<std::int32_t>& crop_right,
                                 const std::optional<std::int32_t>& crop_top,
                                 const std::optional<std::int32_t>& crop_bottom,
                                 const std::optional<double>& bounds_width, const std::optional<double>& bounds_height);

}  // namespace obs
