# Precompiled headers: the heavy headers nearly every file includes, compiled once per set of flags
# and reused by every target built with those flags (REUSE_FROM). Project headers stay out, so that
# a change to one of them rebuilds only its includers; so do X11's, whose macros (None, Bool,
# Status) would reach every file.
set(corvuline_pch_headers
  <algorithm> <array> <atomic> <chrono> <cstdint> <deque> <expected> <filesystem> <functional> <map>
  <memory> <mutex> <optional> <set> <string> <string_view> <thread> <tuple> <unordered_map> <utility>
  <vector>
  <QByteArray> <QCoreApplication> <QFile> <QObject> <QProcess> <QStandardPaths> <QString> <QStringList>
  <QTimer> <QUrl>
  <QCoro/QCoroTask> <QCoro/QCoroTimer>
  <nlohmann/json.hpp> <fmt/format.h> <spdlog/spdlog.h>)

# The libraries' and the programs' header, made by a target of its own with the flags they share.
add_library(corvuline_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/precompiled.cpp)
target_link_libraries(corvuline_pch PRIVATE corvuline_options Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json
                      fmt::fmt spdlog::spdlog)
set_target_properties(corvuline_pch PROPERTIES AUTOMOC OFF)
target_precompile_headers(corvuline_pch PRIVATE ${corvuline_pch_headers})

# Makes each target given reuse the header of `from`.
function(corvuline_reuse_pch from)
  foreach(target IN LISTS ARGN)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endforeach()
endfunction()
