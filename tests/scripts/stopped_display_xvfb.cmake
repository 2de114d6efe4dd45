# The X server stopped under a game that waits for a click (Xvfb under SIGSTOP: a frozen
# server), then SIGTERM to the game: the leave runs and writes the global save, and the process is gone with status
# 0 however long SDL's teardown would wait on the server (hiding or destroying the window asks
# the server and waits for its answer), with one line saying it did not wait. Several rounds,
# each with a server of its own, with each renderer: how far the teardown gets before it waits
# varies from one run to the next. How long the end took is reported, not judged: the fault was
# a process that never ended, which the bound catches.
include(${SOURCE_DIR}/tests/scripts/common/XvfbGame.cmake)
kestrin_xvfb_require(stopped_display_xvfb xdotool)
if(NOT XVFB)
  message(FATAL_ERROR "stopped_display_xvfb: Xvfb is needed (tools/setup.sh installs it)")
endif()

include(${SOURCE_DIR}/tests/scripts/common/DisplayLossGame.cmake)
kestrin_display_loss_game(stopped_display_xvfb)

set(script [=[
# The game has stopped drawing (a frame that waits on the stopped server would hold it before
# its leave, which is not what is tried here): none of its threads wrote anything in five looks
# in a row.
last="" same=0
quiet() {
  now=$(awk '$1 == "syscw:" {print $2}' /proc/$pid/io 2>/dev/null)
  if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0 last=$now; fi
  [ $same -ge 5 ]
}
server=""
trap 'kill -CONT $server 2>/dev/null; kill $server 2>/dev/null' EXIT
# One round: $1 names it, $2 "gl" to draw with OpenGL (Mesa on the CPU) instead of the software
# renderer.
round() {
  name=$1 pid="" window=""
  hardware=0
  [ "$2" = gl ] && hardware=1
  rm -rf "$GAME/save"
  ready=$(mktemp)
  "$XVFB" -displayfd 3 -nolisten tcp $XVFB_ARGS 3>"$ready" 2>"$ready.log" &
  server=$!
  wait_for test -s "$ready" || { echo "$name: Xvfb did not start: $(cat "$ready.log")"; exit 3; }
  DISPLAY=:$(head -n 1 "$ready")
  export DISPLAY
  KESTRIN_LOG_WINDOW=0 KESTRIN_HARDWARE_RENDER=$hardware "$KESTRIN" "$GAME" > "$WORK/kestrin.log" 2>&1 &
  pid=$!
  wait_for find_window 640x480 || fail "$name: no 640x480 window appeared"
  wait_for logged "Lua: ready" || fail "$name: the game did not start"
  last="" same=0
  wait_for quiet || fail "$name: the game did not stop drawing"
  kill -STOP $server
  term_and_wait
  echo "$name: gone $took ms after SIGTERM, status $status"
  grep -E "ends now" "$WORK/kestrin.log" | sed 's/^/  /'
  kill -CONT $server
  kill $server
  wait $server 2>/dev/null
  server=""
  rm -f "$ready" "$ready.log"
  [ $status -eq 0 ] || fail "$name: exit status $status"
  # The leave ran (it writes the global save), not only the guard.
  [ -f "$GAME/save/saveg.dat" ] || fail "$name: the game ended without its leave"
}
round "software 1" sw ; round "software 2" sw ; round "software 3" sw ; round "software 4" sw
round "OpenGL 1" gl ; round "OpenGL 2" gl
]=])

kestrin_run_with_own_servers(stopped_display_xvfb "${script}" GAME=${work}/game WORK=${work})
file(REMOVE_RECURSE ${work})
