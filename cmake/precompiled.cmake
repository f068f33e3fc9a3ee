# Precompiled headers: the heavy headers nearly every file includes, compiled once per library.
# Project headers stay out, so that a change to one of them rebuilds only its includers; so do
# X11's, whose macros (None, Bool, Status) would reach every file. A header is only usable with the
# flags and macros it was made with, and the layers differ in those (-pthread's _REENTRANT,
# Google Test's GTEST_HAS_PTHREAD): each layer makes its own, and targets with the same flags reuse
# one (REUSE_FROM).
set(corvuline_pch_headers
  <algorithm> <array> <atomic> <chrono> <cstdint> <deque> <expected> <filesystem> <functional> <map>
  <memory> <mutex> <optional> <set> <string> <string_view> <thread> <tuple> <unordered_map> <utility>
  <vector>
  <QByteArray> <QCoreApplication> <QFile> <QObject> <QProcess> <QStandardPaths> <QString> <QStringList>
  <QTimer> <QUrl>
  <QCoro/QCoroTask> <QCoro/QCoroTimer>
  <nlohmann/json.hpp> <fmt/format.h> <spdlog/spdlog.h>)

# Gives the target a precompiled header of its own: the heavy headers and any given after it.
function(corvuline_precompile target)
  target_precompile_headers(${target} PRIVATE ${corvuline_pch_headers} ${ARGN})
endfunction()

# Makes each target given reuse the precompiled header of `from`, whose flags it shares.
function(corvuline_reuse_pch from)
  foreach(target IN LISTS ARGN)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endforeach()
endfunction()
