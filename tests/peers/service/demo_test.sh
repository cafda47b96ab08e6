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
# The replies are searched by the shell itself: on a loaded machine every process started costs
# more than the request it checks, and the checks below would start hundreds.
# The matches of an extended regular expression in a text, in order, into the array `found`; of a
# pattern with a group, the group's text.
find_all() { # pattern text
  found=()
  local text=$2
  while [[ $text =~ $1 ]]; do
    found+=("${BASH_REMATCH[${#BASH_REMATCH[@]} - 1]}")
    text=${text#*"${BASH_REMATCH[0]}"}
  done
}

source "$peers/demo-devices.sh"
start_demo_devices "$peers" "$device_count"
IFS=, read -r -a ports <<< "$demo_device_ports"
[ "${#ports[@]}" -eq "$device_count" ] || { echo "FAIL: ${#ports[@]} device servers"; exit 1; }

"$peers/testservice" --demo --device-ports "$demo_device_ports" > "$work/ready" &
children+=($!)
deadline=$((SECONDS + service_start_seconds))
ready_line=""
until [[ $ready_line == "ready "* ]]; do
  [ "$SECONDS" -lt "$deadline" ] || { echo "FAIL: the test service did not start"; exit 1; }
  sleep 0.1
  read -r ready_line < "$work/ready" || true
done
read -r _ port _ <<< "$ready_line"
base="https://localhost:$port"

# A form post with the session cookie; sets `reply` to the reply body, with the quotes of the
# payload (a JSON text inside "message") unescaped so that its members read like the envelope's.
call() { # path [form]
  reply=$(curl -sS --max-time "$request_seconds" --cacert "$peers/certs/ca.pem" -b "$work/cookies" \
    -c "$work/cookies" --data "${2:-}" "$base$1")
  reply=${reply//\\\"/\"}
}

call /api/qvt/front_user_login "username=demo&password=demo1234"
login=$reply
[[ $login == *'"status":true'* ]] || { echo "FAIL: the demo account cannot sign in: $login"; exit 1; }
refused=$(curl -sS --max-time "$request_seconds" --cacert "$peers/certs/ca.pem" \
  --data "username=demo&password=wrong" "$base/api/qvt/front_user_login")
[[ $refused == *'"status":false'* ]] || fail "a wrong password signs in: $refused"

# Devices: every one listed, with its pad code, spread over three groups.
call /api/qvt/front_device_list "page_index=1&page_size=50"
devices=$reply
find_all '"sn":"PAD[0-9]*"' "$devices"
listed=${#found[@]}
[ "$listed" -eq "$device_count" ] || fail "$listed devices listed: $devices"
for group in 1 2 3; do
  find_all "\"group_id\":\"$group\"" "$devices"
  members=${#found[@]}
  [ "$members" -eq $((device_count / 3)) ] || fail "group $group has $members devices"
done
call /api/qvt/front_device_groups_get
groups=$reply
for group in 1 2 3; do
  [[ $groups =~ \"$group\":\"[^\"] ]] || fail "group $group has no name: $groups"
done

# Each device's play address: the port of its own device server, which answers a hello.
find_all '"id":"([0-9]*)"' "$devices"
ids=("${found[@]}")
[ "${#ids[@]}" -eq "$device_count" ] || fail "${#ids[@]} device ids"
for i in "${!ids[@]}"; do
  call /api/qvt/front_device_play_url "id=${ids[$i]}"
  play=$reply
  find_all '"port":"([0-9]*)"' "$play"
  play_port=${found[0]:-}
  [[ $play == *'"ip":"127.0.0.1"'* ]] || fail "device ${ids[$i]} plays elsewhere: $play"
  [ "$play_port" = "${ports[$i]}" ] || { fail "device ${ids[$i]} plays on '$play_port', not ${ports[$i]}"; continue; }
  # 32 bytes of hello; a device server answers with its 8-byte question.
  answer=0
  if exec 3<> "/dev/tcp/127.0.0.1/$play_port"; then
    printf '\0%.0s' {1..32} >&3
    answer=$(timeout "$request_seconds" head -c 8 <&3 | wc -c || true)
    exec 3>&-
  fi
  [ "$answer" = "8" ] || fail "no device server answers on port $play_port (device ${ids[$i]})"
done
call /api/qvt/front_device_play_url "id=${ids[0]},${ids[5]},${ids[11]}"
several=$reply
find_all '"port":"[0-9]*"' "$several"
[ "${#found[@]}" -eq 3 ] || fail "three devices' play addresses: $several"

# Apps, each with an icon of its own: a 64 x 64 PNG that no other app has.
call /api/qvt/front_app_list "page_index=1"
apps=$reply
find_all '"id":"([0-9]*)"' "$apps"
app_ids=("${found[@]}")
[ "${#app_ids[@]}" -eq 12 ] || fail "the app market lists ${#app_ids[@]} apps: ${apps:0:300}"
[[ $apps == *'"name":"计算器"'* ]] || fail "the apps are not named after their icons: ${apps:0:300}"
for app in "${app_ids[@]}"; do
  curl -sS --max-time "$request_seconds" --cacert "$peers/certs/ca.pem" -o "$work/icon.$app" \
    "$base/app/$app/icon.png" || true
  # The signature, then the header chunk's width and height.
  head=$(od -An -tx1 -N24 "$work/icon.$app" || true)
  head=${head//[$' \n']/}
  [ "${head:0:8}" = "89504e47" ] || { fail "app $app has no PNG icon"; continue; }
  [ "${head:32:16}" = "0000004000000040" ] || fail "app $app's icon is not 64 x 64: ${head:32:16}"
done
distinct=$(md5sum "$work"/icon.* 2>/dev/null | cut -d' ' -f1 | sort -u | wc -l)
[ "$distinct" -eq "${#app_ids[@]}" ] || fail "apps share icons: $distinct distinct icons"

# Cloud files.
call /api/qvt/front_user_file_list
files=$reply
for name in 说明.txt Calculator.apk backup.zip; do
  [[ $files == *"\"$name\""* ]] || fail "cloud file $name missing: $files"
done

# Orders: paid and waiting ones.
call /api/qvt/front_device_order_list "page_index=1&page_size=50"
orders=$reply
find_all '"display_order_id"' "$orders"
[ "${#found[@]}" -ge 3 ] || fail "orders: $orders"
[[ $orders == *'"status":"14"'* ]] || fail "no paid order: $orders"
[[ $orders == *'"status":"12"'* ]] || fail "no waiting order: $orders"

# Messages of each of the three kinds.
for kind in 1 2 3; do
  call /api/qvt/front_user_message_list "type=$kind&page_index=1"
  messages=$reply
  [[ $messages =~ \"title\":\"[^\"] ]] || fail "no message of kind $kind: $messages"
done

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo "demo seed served"
