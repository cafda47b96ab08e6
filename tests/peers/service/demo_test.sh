#!/usr/bin/env bash
# The demo's service and device servers, started as `./run demo` starts them, checked through real
# requests: the demo account signs in and finds its devices in their groups, apps with icons,
# cloud files, orders and messages of every kind, and each device's play address answers as a
# device server does.
#   demo_test.sh <peers build folder>
set -euo pipefail
peers=${1:?usage: demo_test.sh <peers build folder>}
# Seconds one request or one device server's answer may take on a loaded machine.
request_seconds=15
service_start_seconds=20
device_count=12

children=()
work=$(mktemp -d)
cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  exec 7>&- 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# How often a pattern occurs in a text; the matches of a pattern, one a line.
count() { { grep -o -- "$1" <<< "$2" || true; } | wc -l; }
matches() { grep -o -- "$1" <<< "$2" || true; }

source "$peers/demo-devices.sh"
start_demo_devices "$peers" "$device_count"
IFS=, read -r -a ports <<< "$demo_device_ports"
[ "${#ports[@]}" -eq "$device_count" ] || { echo "FAIL: ${#ports[@]} device servers"; exit 1; }

"$peers/testservice" --demo --device-ports "$demo_device_ports" > "$work/ready" &
children+=($!)
deadline=$(( $(date +%s) + service_start_seconds ))
until grep -q '^ready ' "$work/ready"; do
  [ "$(date +%s)" -lt "$deadline" ] || { echo "FAIL: the test service did not start"; exit 1; }
  sleep 0.1
done
read -r _ port _ < "$work/ready"
base="https://localhost:$port"

# A form post with the session cookie; prints the reply body, with the quotes of the payload (a
# JSON text inside "message") unescaped so that its members read like the envelope's.
call() { # path [form]
  curl -sS --max-time "$request_seconds" --cacert "$peers/certs/ca.pem" -b "$work/cookies" -c "$work/cookies" \
    --data "${2:-}" "$base$1" | sed 's/\\"/"/g'
}

login=$(call /api/qvt/front_user_login "username=demo&password=demo1234")
grep -q '"status":true' <<< "$login" || { echo "FAIL: the demo account cannot sign in: $login"; exit 1; }
refused=$(curl -sS --max-time "$request_seconds" --cacert "$peers/certs/ca.pem" \
  --data "username=demo&password=wrong" "$base/api/qvt/front_user_login")
grep -q '"status":false' <<< "$refused" || fail "a wrong password signs in: $refused"

# Devices: every one listed, with its pad code, spread over three groups.
devices=$(call /api/qvt/front_device_list "page_index=1&page_size=50")
listed=$(count '"sn":"PAD[0-9]*"' "$devices")
[ "$listed" -eq "$device_count" ] || fail "$listed devices listed: $devices"
for group in 1 2 3; do
  members=$(count "\"group_id\":\"$group\"" "$devices")
  [ "$members" -eq $((device_count / 3)) ] || fail "group $group has $members devices"
done
groups=$(call /api/qvt/front_device_groups_get)
for group in 1 2 3; do
  grep -q "\"$group\":\"[^\"]" <<< "$groups" || fail "group $group has no name: $groups"
done

# Each device's play address: the port of its own device server, which answers a hello.
ids=($(matches '"id":"[0-9]*"' "$devices" | cut -d'"' -f4))
[ "${#ids[@]}" -eq "$device_count" ] || fail "${#ids[@]} device ids"
for i in "${!ids[@]}"; do
  play=$(call /api/qvt/front_device_play_url "id=${ids[$i]}")
  play_port=$(matches '"port":"[0-9]*"' "$play" | cut -d'"' -f4)
  grep -q '"ip":"127.0.0.1"' <<< "$play" || fail "device ${ids[$i]} plays elsewhere: $play"
  [ "$play_port" = "${ports[$i]}" ] || { fail "device ${ids[$i]} plays on '$play_port', not ${ports[$i]}"; continue; }
  # 32 bytes of hello; a device server answers with its 8-byte question.
  answer=$(timeout "$request_seconds" bash -c \
    'exec 3<>"/dev/tcp/127.0.0.1/$1"; head -c 32 /dev/zero >&3; head -c 8 <&3 | wc -c' _ "$play_port" || true)
  [ "$answer" = "8" ] || fail "no device server answers on port $play_port (device ${ids[$i]})"
done
several=$(call /api/qvt/front_device_play_url "id=${ids[0]},${ids[5]},${ids[11]}")
[ "$(count '"port":"[0-9]*"' "$several")" -eq 3 ] || fail "three devices' play addresses: $several"

# Apps, each with an icon of its own: a 64 x 64 PNG that no other app has.
apps=$(call /api/qvt/front_app_list "page_index=1")
app_ids=($(matches '"id":"[0-9]*"' "$apps" | cut -d'"' -f4))
[ "${#app_ids[@]}" -eq 12 ] || fail "the app market lists ${#app_ids[@]} apps: ${apps:0:300}"
grep -qF '"name":"计算器"' <<< "$apps" || fail "the apps are not named after their icons: ${apps:0:300}"
for app in "${app_ids[@]}"; do
  curl -sS --max-time "$request_seconds" --cacert "$peers/certs/ca.pem" -o "$work/icon.$app" \
    "$base/app/$app/icon.png" || true
  # The signature, then the header chunk's width and height.
  head=$(head -c 24 "$work/icon.$app" | od -An -tx1 | tr -d ' \n')
  [ "${head:0:8}" = "89504e47" ] || { fail "app $app has no PNG icon"; continue; }
  [ "${head:32:16}" = "0000004000000040" ] || fail "app $app's icon is not 64 x 64: ${head:32:16}"
done
distinct=$(md5sum "$work"/icon.* 2>/dev/null | cut -d' ' -f1 | sort -u | wc -l)
[ "$distinct" -eq "${#app_ids[@]}" ] || fail "apps share icons: $distinct distinct icons"

# Cloud files.
files=$(call /api/qvt/front_user_file_list)
for name in 说明.txt Calculator.apk backup.zip; do
  grep -qF "\"$name\"" <<< "$files" || fail "cloud file $name missing: $files"
done

# Orders: paid and waiting ones.
orders=$(call /api/qvt/front_device_order_list "page_index=1&page_size=50")
[ "$(count '"display_order_id"' "$orders")" -ge 3 ] || fail "orders: $orders"
grep -q '"status":"14"' <<< "$orders" || fail "no paid order: $orders"
grep -q '"status":"12"' <<< "$orders" || fail "no waiting order: $orders"

# Messages of each of the three kinds.
for kind in 1 2 3; do
  messages=$(call /api/qvt/front_user_message_list "type=$kind&page_index=1")
  grep -q '"title":"[^"]' <<< "$messages" || fail "no message of kind $kind: $messages"
done

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo "demo seed served"
