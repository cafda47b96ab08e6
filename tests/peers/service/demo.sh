#!/usr/bin/env bash
# The whole product on one machine: the local test service with the demo account, the simulated
# device servers, and Skydesk pointed at them. Called by `./run demo` with the build folder.
set -euo pipefail
build=${1:?usage: demo.sh <build folder>}
peers=$build/tests/peers
port=${SKYDESK_DEMO_PORT:-20001}
upload_port=${SKYDESK_DEMO_UPLOAD_PORT:-20003}

children=()
cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

ready=$(mktemp)
"$peers/testservice" --demo --port "$port" --upload-port "$upload_port" > "$ready" &
children+=($!)
for _ in $(seq 100); do
  grep -q '^ready ' "$ready" && break
  kill -0 "${children[0]}" 2>/dev/null || { echo "the test service did not start"; exit 1; }
  sleep 0.1
done
grep -q '^ready ' "$ready" || { echo "the test service did not start"; exit 1; }
rm -f "$ready"

# Simulated device servers: each demo device's play address points at one of them. The hook
# below starts them once the device server program is built.
if [ -x "$peers/devserver" ] && [ -x "$peers/demo-devices.sh" ]; then
  "$peers/demo-devices.sh" "$build" &
  children+=($!)
fi

export SKYDESK_SERVICE_URL="https://localhost:$port"
export SKYDESK_UPLOAD_PORT="$upload_port"
export SKYDESK_CA_BUNDLE="$build/tests/peers/certs/ca.pem"

echo "local test service: $SKYDESK_SERVICE_URL (uploads on port $upload_port)"
echo "sign in with the name \"demo\" and the password \"demo1234\""
"$build/bin/Skydesk" || true
