#!/usr/bin/env bash
# Runs one test process (ctest starts one per case) in surroundings of its own, so that cases of
# every suite can run side by side:
#   - fresh runtime, config and data folders (XDG_RUNTIME_DIR, XDG_CONFIG_HOME, XDG_DATA_HOME): the
#     single-instance mutex, the window sockets, the "wallfeed" block, the autostart entry and
#     Skydesk's data folder all live there, so no case sees another's, nor the user's own;
#   - with --display, an X server of its own (Xvfb, a free display number chosen by the server
#     itself), so pointer, focus, activation and the screen's picture belong to this case alone;
#     without it, no display at all and Qt's offscreen platform, so a suite that needs no display
#     cannot come to lean on one;
#   - when the test ends, pass or fail, every program it started and left behind is ended with it
#     (its whole process group), then the X server, then the folders go.
#
#   testlauncher.sh [--display] -- program args...
#
# Listing a suite's cases (--gtest_list_tests, at discovery) needs none of this and runs as is.
set -u

display=0
while [ $# -gt 0 ]; do
  case "$1" in
    --display) display=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "testlauncher: no program given" >&2; exit 2; }

for arg in "$@"; do
  [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done

base=$(mktemp -d "${TMPDIR:-/tmp}/skytest.XXXXXX") || exit 2
chmod 700 "$base"
mkdir -m 700 "$base/runtime" "$base/config" "$base/data"
export XDG_RUNTIME_DIR=$base/runtime XDG_CONFIG_HOME=$base/config XDG_DATA_HOME=$base/data

xvfb_pid=""
test_pid=""
finish() {
  # The test's process group first: a program it started may still hold the display.
  if [ -n "$test_pid" ]; then
    kill -TERM -- "-$test_pid" 2>/dev/null
    for ((i = 0; i < 50; ++i)); do
      kill -0 -- "-$test_pid" 2>/dev/null || break
      sleep 0.02
    done
    kill -KILL -- "-$test_pid" 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$base"
}
trap 'finish; exit 143' TERM INT HUP

if [ "$display" = 1 ]; then
  # Xvfb writes the number it took into the pipe once it accepts connections. -noreset: the server
  # keeps its state when the last client leaves (a test and its programs come and go). No GLX:
  # nothing here draws with OpenGL, and setting up the server's software renderer for it would
  # cost more than the rest of the server's start.
  mkfifo -m 600 "$base/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset -extension GLX 3>"$base/display" \
    >"$base/xvfb.log" 2>&1 &
  xvfb_pid=$!
  number=""
  read -r -t 30 number <"$base/display"
  if [ -z "$number" ]; then
    echo "testlauncher: the X server did not start" >&2
    cat "$base/xvfb.log" >&2
    finish
    exit 2
  fi
  export DISPLAY=:$number QT_QPA_PLATFORM=xcb
else
  unset DISPLAY WAYLAND_DISPLAY
  export QT_QPA_PLATFORM=offscreen
fi

# A process group of its own (job control), so that what the test leaves running can be ended
# with it.
set -m
"$@" </dev/null &
test_pid=$!
wait "$test_pid"
status=$?
set +m
finish
exit "$status"
