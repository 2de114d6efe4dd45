# The X server killed under a running game (a session ending with the game open): the game
# leaves as on SIGTERM (its leave path writes the global save) and the program ends with
# status 0, not spinning on the dead connection nor stopped by an Xlib assertion.
# Several rounds, with each renderer, and with SIGTERM arriving together with the server's
# end. Each round has a server of its own, which the test kills with SIGKILL.
include(${SOURCE_DIR}/tests/scripts/common/XvfbGame.cmake)
kestrin_xvfb_require(display_loss_xvfb xdotool)
if(NOT XVFB)
  message(FATAL_ERROR "display_loss_xvfb: Xvfb is needed (tools/setup.sh installs it)")
endif()

include(${SOURCE_DIR}/tests/scripts/common/DisplayLossGame.cmake)
kestrin_display_loss_game(display_loss_xvfb)

set(script [=[
# One round: $1 names it, $2 is "term" to send SIGTERM together with the server's end, $3
# "gl" to draw with OpenGL (Mesa on the CPU) instead of the software renderer.
round() {
  name=$1 term=$2 pid=""
  hardware=0
  [ "$3" = gl ] && hardware=1
  rm -rf "$GAME/save"
  ready=$(mktemp)
  "$XVFB" -displayfd 3 -nolisten tcp $XVFB_ARGS 3>"$ready" 2>"$ready.log" &
  server=$!
  wait_for test -s "$ready" || { echo "$name: Xvfb did not start: $(cat "$ready.log")"; exit 3; }
  DISPLAY=:$(head -n 1 "$ready")
  export DISPLAY
  KESTRIN_LOG_WINDOW=0 KESTRIN_HARDWARE_RENDER=$hardware "$KESTRIN" "$GAME" > "$WORK/kestrin.log" 2>&1 &
  pid=$!
  wait_for find_window 640x480
  [ -n "$window" ] || fail "$name: no 640x480 window appeared"
  wait_for logged "Lua: ready" || fail "$name: the game did not start"
  [ "$term" = term ] && kill -TERM $pid
  kill -KILL $server
  wait $server 2>/dev/null
  rm -f "$ready" "$ready.log"
  start=$(date +%s%N)
  # How long it took is shown, not judged (a loaded machine may be slow to schedule it): the
  # old fault was a game that never ended, which the bound catches.
  wait_for ended || fail "$name: the game was still running $BOUND s after its display went away"
  elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
  status=0
  wait $pid || status=$?
  echo "$name: gone $elapsed ms after the server's end, status $status"
  grep -E "connection was lost|ends now" "$WORK/kestrin.log" | sed 's/^/  /'
  [ $status -eq 0 ] || fail "$name: exit status $status"
  # The leave path ran (it writes the global save), not only the guard.
  [ -f "$GAME/save/saveg.dat" ] || fail "$name: the game ended without its leave path"
  if [ "$term" != term ]; then
    logged "display connection was lost" || fail "$name: the loss was not reported"
  fi
}
round "software 1" - sw ; round "software 2" - sw ; round "software 3" - sw
round "OpenGL 1" - gl ; round "OpenGL 2" - gl
round "SIGTERM too, software" term sw ; round "SIGTERM too, OpenGL" term gl
]=])

kestrin_run_with_own_servers(display_loss_xvfb "${script}" GAME=${work}/game WORK=${work})
file(REMOVE_RECURSE ${work})
