#!/usr/bin/env bash
# The whole product on one machine: the simulated device servers, the local test service with the
# demo account (its devices' play addresses point at those servers), and Skydesk pointed at them.
# Called by `./run demo` with the build folder. When Skydesk closes, everything started here ends.
# Skydesk keeps its settings, remembered sign-in and autostart entry in a config and data folder of
# the demo's own, removed when the demo ends: the user's own folders stay as they were.
set -euo pipefail
build=${1:?usage: demo.sh <build folder>}
peers=$build/tests/peers
port=${SKYDESK_DEMO_PORT:-20001}
upload_port=${SKYDESK_DEMO_UPLOAD_PORT:-20003}
# The demo's devices; the service's seed has this many.
device_count=12
# Seconds the test service may take to bind its ports.
service_start_seconds=20

children=()
client=""
folders=""
cleanup() {
  # Skydesk runs in a process group of its own, with the viewers it starts.
  [ -n "$client" ] && kill -TERM -- "-$client" 2>/dev/null || true
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  exec 7>&- 2>/dev/null || true
  wait 2>/dev/null || true
  if [ -n "$folders" ]; then rm -rf "$folders"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

source "$peers/demo-devices.sh"
start_demo_devices "$peers" "$device_count" || { echo "the device servers did not start"; exit 1; }

ready=$(mktemp)
"$peers/testservice" --demo --device-ports "$demo_device_ports" --port "$port" --upload-port "$upload_port" \
  > "$ready" &
service=$!
children+=($service)
deadline=$(( $(date +%s) + service_start_seconds ))
until grep -q '^ready ' "$ready"; do
  kill -0 "$service" 2>/dev/null && [ "$(date +%s)" -lt "$deadline" ] \
    || { rm -f "$ready"; echo "the test service did not start"; exit 1; }
  sleep 0.1
done
rm -f "$ready"

folders=$(mktemp -d "${TMPDIR:-/tmp}/skydesk-demo.XXXXXX")
export XDG_CONFIG_HOME="$folders/config"
export XDG_DATA_HOME="$folders/data"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
# The product speaks Chinese: Qt's own boxes and dialogs follow.
export LANGUAGE=zh_CN
export SKYDESK_SERVICE_URL="https://localhost:$port"
export SKYDESK_UPLOAD_PORT="$upload_port"
export SKYDESK_CA_BUNDLE="$build/tests/peers/certs/ca.pem"

echo "local test service: $SKYDESK_SERVICE_URL (uploads on port $upload_port)"
echo "$device_count simulated devices on ports $demo_device_ports"
echo "sign in with the name \"demo\" and the password \"demo1234\""
setsid "$build/bin/Skydesk" &
client=$!
wait "$client" || true
