# The Wayland compositor killed under a running game: the game leaves as on SIGTERM (its leave
# path writes the global save) and the program ends with status 0, neither killed by the
# signal nor ended by a library's exit on the dead connection. Rounds with each renderer, and
# with SIGTERM arriving together with the compositor's end (the request that may be taken
# before anything reads the dead socket). Each round has a weston of its own (its X11 back end,
# on the test's Xvfb: headless weston offers no seat, which SDL's Wayland driver needs), which
# the test kills with SIGKILL, or ends with SIGTERM.
include(${SOURCE_DIR}/tests/scripts/common/XvfbGame.cmake)
find_program(WESTON weston)
if(NOT WESTON)
  message(FATAL_ERROR "display_loss_wayland: weston is needed (tools/setup.sh installs it)")
endif()

include(${SOURCE_DIR}/tests/scripts/common/DisplayLossGame.cmake)
kestrin_display_loss_game(display_loss_wayland)

set(script [=[
compositor_up() {
  [ -S "$RUNTIME/kestrin-0" ] && grep -q "Output '.*' enabled" "$WORK/weston.log" 2>/dev/null
}
# One round: $1 names it, $2 is "term" to send SIGTERM together with the compositor's end, $3
# "gl" to draw with OpenGL (Mesa on the CPU) instead of the software renderer, $4 the signal
# that ends the compositor: KILL, or TERM for a compositor that closes (its last events come
# with the end of the connection).
round() {
  name=$1 term=$2 pid="" end=${4:-KILL}
  hardware=0
  [ "$3" = gl ] && hardware=1
  rm -rf "$GAME/save" "$RUNTIME"
  mkdir -m 700 "$RUNTIME"
  XDG_RUNTIME_DIR=$RUNTIME "$WESTON" --backend=x11-backend.so --socket=kestrin-0 --no-config --idle-time=0 \
    --width=1024 --height=768 --log="$WORK/weston.log" > /dev/null 2>&1 &
  compositor=$!
  wait_for compositor_up || { echo "$name: weston did not start"; cat "$WORK/weston.log"; kill -9 $compositor; exit 3; }
  # Emptied before the start: a "ready" left from the last round is no sign of this one.
  : > "$WORK/kestrin.log"
  # Nothing of the game's may reach the X server under the compositor.
  env -u DISPLAY XDG_RUNTIME_DIR=$RUNTIME WAYLAND_DISPLAY=kestrin-0 SDL_VIDEODRIVER=wayland KESTRIN_LOG_WINDOW=0 \
    KESTRIN_HARDWARE_RENDER=$hardware "$KESTRIN" "$GAME" > "$WORK/kestrin.log" 2>&1 &
  pid=$!
  wait_for logged "Lua: ready" || { kill -9 $compositor; fail "$name: the game did not start"; }
  [ "$term" = term ] && kill -TERM $pid
  kill -$end $compositor
  start=$(date +%s%N)
  wait_for ended || fail "$name: the game was still running $BOUND s after its compositor went away"
  elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
  wait $compositor 2>/dev/null
  status=0
  wait $pid || status=$?
  echo "$name: gone $elapsed ms after the compositor's end, status $status"
  grep -E "connection was lost|ends now" "$WORK/kestrin.log" | sed 's/^/  /'
  [ $status -eq 0 ] || fail "$name: exit status $status"
  # The leave path ran (it writes the global save), not only the guard.
  [ -f "$GAME/save/saveg.dat" ] || fail "$name: the game ended without its leave path"
  # The loss is seen even when SIGTERM came first: no teardown of SDL's video on the dead socket.
  # Only when the signal's leave is over before the compositor has gone may the end come in the
  # middle of that teardown; the teardown's own guard then ends the program (saves written).
  if ! logged "Wayland compositor went away"; then
    [ "$term" = term ] && logged "its teardown was not over" || fail "$name: the loss was not reported"
  fi
}
i=0
while [ $i -lt $ROUNDS ]; do
  i=$((i + 1))
  round "software $i" - sw ; round "OpenGL $i" - gl
  round "SIGTERM too, software $i" term sw ; round "SIGTERM too, OpenGL $i" term gl
  round "compositor closed, software $i" - sw TERM ; round "compositor closed, OpenGL $i" - gl TERM
done
]=])

# Rounds of six (each renderer, with and without SIGTERM, and the compositor closing); more
# for a repeat run by hand.
if(NOT DEFINED ROUNDS)
  set(ROUNDS 3)
endif()
kestrin_run_under_xvfb(display_loss_wayland "${script}" WESTON=${WESTON} GAME=${work}/game WORK=${work}
                       RUNTIME=${work}/runtime ROUNDS=${ROUNDS})
file(REMOVE_RECURSE ${work})
