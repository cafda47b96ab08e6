# The demo's simulated device servers. Sourced by demo.sh and by the demo's test:
#   start_demo_devices <peers folder> <count>
# starts <count> device servers (pad codes "PAD001" …, any signed-in user), adds their process ids
# to the array `children` and sets `demo_device_ports` to their ports, comma-joined, in order.
# Each server ends when its standard input closes; the caller's shell holds the writing end on
# file descriptor 7, so the servers end with the caller even when it is killed.

# Seconds a device server may take to print its port on a loaded machine.
demo_device_start_seconds=20

start_demo_devices() {
  local peers=$1 count=$2
  local dir
  dir=$(mktemp -d)
  mkfifo "$dir/hold"
  local i pads=()
  for ((i = 1; i <= count; i++)); do
    local pad
    pad=$(printf 'PAD%03d' "$i")
    "$peers/devserver/devserver" --pad "$pad" --any-session < "$dir/hold" > "$dir/port.$i" &
    children+=($!)
  done
  # Opening the writing end lets every server's open of the reading end finish. The name stays
  # until every server has printed its port: on a busy machine a server's shell may not have
  # opened it yet when the first one has.
  exec 7> "$dir/hold"
  local deadline=$(( $(date +%s) + demo_device_start_seconds ))
  demo_device_ports=""
  for ((i = 1; i <= count; i++)); do
    local port=""
    while :; do
      port=$(head -n1 "$dir/port.$i" 2>/dev/null || true)
      [ -n "$port" ] && break
      if [ "$(date +%s)" -ge "$deadline" ]; then
        echo "device server $i did not start" >&2
        rm -rf "$dir"
        return 1
      fi
      sleep 0.1
    done
    demo_device_ports+="${demo_device_ports:+,}$port"
  done
  rm -rf "$dir"
}
