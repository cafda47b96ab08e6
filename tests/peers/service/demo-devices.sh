# The demo's simulated device servers. Sourced by demo.sh and by the demo's test:
#   start_demo_devices <peers folder> <count>
# starts <count> device servers (pad codes "PAD001" …, any signed-in user), all in one process,
# adds its process id to the array `children` and sets `demo_device_ports` to their ports,
# comma-joined, in order. The process ends when its standard input closes; the caller's shell holds
# the writing end on file descriptor 7, so the servers end with the caller even when it is killed.

# Seconds the device servers may take to print their ports on a loaded machine.
demo_device_start_seconds=20

start_demo_devices() {
  local peers=$1 count=$2
  local dir
  dir=$(mktemp -d)
  mkfifo "$dir/hold"
  local i pads=()
  for ((i = 1; i <= count; i++)); do
    pads+=(--pad "$(printf 'PAD%03d' "$i")")
  done
  "$peers/devserver/devserver" "${pads[@]}" --any-session < "$dir/hold" > "$dir/ports" &
  children+=($!)
  # Opening the writing end lets the server's open of the reading end finish. The name stays until
  # the server has printed its ports: on a busy machine its shell may not have opened it yet.
  exec 7> "$dir/hold"
  local deadline=$((SECONDS + demo_device_start_seconds))
  local ports=()
  # The ports come all at once, one a line, once every server listens.
  while :; do
    mapfile -t ports 2>/dev/null < "$dir/ports" || true
    [ "${#ports[@]}" -ge "$count" ] && break
    if [ "$SECONDS" -ge "$deadline" ] || ! kill -0 "${children[-1]}" 2>/dev/null; then
      echo "the device servers did not start" >&2
      rm -rf "$dir"
      return 1
    fi
    sleep 0.1
  done
  local IFS=,
  demo_device_ports="${ports[*]:0:count}"
  rm -rf "$dir"
}
