#!/usr/bin/env bash
# Runs the real OBS Studio for the tests and benchmarks, with its websocket server on a given port.
#
#   tests/support/obs_studio.sh HOME PORT [PASSWORD]
#
# HOME is a folder the caller made and removes (never the real home). The first start writes OBS's
# settings there: the profile "Corvuline", the scene collection "Corvuline" with two empty scenes,
# "Corvuline A" (on air) and "Corvuline B", the first-run wizard and the update check turned off,
# and obs-websocket on PORT, with PASSWORD (letters, digits, '_', '-') or without authentication. A later start with
# the same HOME keeps what OBS saved there, as a streamer's OBS started again would.
#
# The script ends by exec'ing OBS, so the process the caller started is OBS itself: the caller
# stops it with SIGTERM (or SIGKILL, for a crash) on that pid, and always does so; OBS is also
# killed when its caller dies. OBS needs an X
# display (DISPLAY); it renders in software. Exits 2 with a message when OBS is not installed or
# there is no display.
#
# Users: tests/support/obs_studio.h (C++ tests and benchmarks: testing_support::ObsStudio) and
# tests/e2e/harness.mjs (startObsStudio).
set -euo pipefail

if (($# < 2)); then
  echo "usage: $0 HOME PORT [PASSWORD]" >&2
  exit 2
fi
home="$1"
port="$2"
password="${3:-}"
# Both go into INI and JSON files as they are.
if [[ ! "$port" =~ ^[0-9]+$ || ! "$password" =~ ^[A-Za-z0-9_-]*$ ]]; then
  echo "obs_studio.sh: PORT must be a number and PASSWORD letters, digits, '_' or '-'" >&2
  exit 2
fi
if ! command -v obs >/dev/null; then
  echo "obs_studio.sh: OBS Studio is not installed (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
if [[ -z "${DISPLAY:-}" ]]; then
  echo "obs_studio.sh: OBS Studio needs an X display and DISPLAY is not set" >&2
  exit 2
fi

config="$home/.config/obs-studio"
if [[ ! -f "$config/global.ini" ]]; then
  auth=false
  [[ -n "$password" ]] && auth=true
  mkdir -p "$config/basic/profiles/Corvuline" "$config/basic/scenes"
  # OBS 29 reads its own settings and obs-websocket 5.1's from global.ini.
  cat >"$config/global.ini" <<INI
[General]
FirstRun=true
LastVersion=4294967295
EnableAutoUpdates=false
ConfirmOnExit=false

[Basic]
Profile=Corvuline
ProfileDir=Corvuline
SceneCollection=Corvuline
SceneCollectionFile=Corvuline

[OBSWebSocket]
FirstLoad=false
ServerEnabled=true
ServerPort=$port
AlertsEnabled=false
AuthRequired=$auth
ServerPassword=$password
INI
  # Later OBS versions read user.ini, and obs-websocket 5.3 and later its own config.json.
  cp "$config/global.ini" "$config/user.ini"
  mkdir -p "$config/plugin_config/obs-websocket"
  printf '{"alerts_enabled":false,"auth_required":%s,"first_load":false,"server_enabled":true,"server_password":"%s","server_port":%s}\n' \
    "$auth" "$password" "$port" >"$config/plugin_config/obs-websocket/config.json"
  cat >"$config/basic/profiles/Corvuline/basic.ini" <<'INI'
[General]
Name=Corvuline

[Video]
BaseCX=640
BaseCY=360
OutputCX=640
OutputCY=360
FPSCommon=10
INI
  cat >"$config/basic/scenes/Corvuline.json" <<'JSON'
{"name":"Corvuline","current_scene":"Corvuline A","current_program_scene":"Corvuline A",
 "scene_order":[{"name":"Corvuline A"},{"name":"Corvuline B"}],
 "sources":[
  {"id":"scene","versioned_id":"scene","name":"Corvuline A","settings":{"items":[]}},
  {"id":"scene","versioned_id":"scene","name":"Corvuline B","settings":{"items":[]}}]}
JSON
fi

# OBS is a Qt program of its own: it must not take the offscreen platform the tests run Qt with.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" \
  LIBGL_ALWAYS_SOFTWARE=1
# OBS fetches its service list and news from the internet at start; a proxy on the discard port
# makes those fail at once, and loopback stays direct.
export http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 HTTP_PROXY=http://127.0.0.1:9 \
  HTTPS_PROXY=http://127.0.0.1:9 no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
# OBS dies with the caller, should the caller itself be killed before it can stop OBS.
exec setpriv --pdeathsig KILL obs --multi --minimize-to-tray --disable-missing-files-check \
  --collection Corvuline --profile Corvuline --scene "Corvuline A"
