#!/usr/bin/env bash
# Runs the credential-store test against a real gnome-keyring on a private session bus, then
# against a bus without any store, in a temporary home. A missing tool fails the test:
# scripts/install-deps.sh installs them all.
set -euo pipefail
tests_bin="$1"

for tool in dbus-run-session gnome-keyring-daemon gdbus secret-tool; do
  if ! command -v "$tool" >/dev/null; then
    echo "keyring test: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 1
  fi
done

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.local/share" "$home/.config" "$home/.cache" "$home/run"
chmod 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

dbus-run-session -- bash -s "$tests_bin" <<'INNER'
set -euo pipefail
tests_bin="$1"
# The daemon creates the login keyring with this password and keeps it unlocked.
printf 'corvuline-test-password' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
daemon=$!
trap 'kill "$daemon" 2>/dev/null; wait "$daemon" 2>/dev/null || true' EXIT
timeout 20 gdbus wait --session --timeout 15 org.freedesktop.secrets

CORVULINE_KEYRING_TEST=1 "$tests_bin" --gtest_filter='KeyringIntegration.SecretsRoundTripThroughTheSecretService'
probe="$(secret-tool lookup user keyring-test:probe server corvuline || true)"
if [[ "$probe" != "probe-value" ]]; then
  echo "secret-tool did not find the entry the test stored in gnome-keyring"
  exit 1
fi
echo "keyring test: the entry is in gnome-keyring"
INNER

# A session bus on which nothing owns the store's name and nothing can be started for it: the
# program knows at once that there is no store.
cat >"$home/bare-session.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-run-session --config-file="$home/bare-session.conf" -- \
  env CORVULINE_KEYRING_TEST=absent "$tests_bin" --gtest_filter='KeyringIntegration.ABusWithoutAStoreIsKnownAtOnce'
