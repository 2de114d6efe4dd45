# Under a virtual X server, the session bus does not answer: its address names a socket of the
# test's own that accepts every connection and never says a word, or a private dbus-daemon
# stopped with SIGSTOP. SDL's video start would wait on it for good (libdbus authenticates
# without a time-out). The game is tried against it with a desktop set up for fcitx5, which
# lives on that bus: one line names the bus, the window opens and draws, typed keys are drawn
# (SDL's own text input, neither SDL nor the game's fcitx5 client waiting on the bus; the
# frames before and after them are compared with the reviewed tests/data/ime/input.png and
# typed.png, each byte within 2), and
# SIGTERM ends the game with status 0. Once more with SIGTERM sent while the bus is being
# tried. The control is the same private dbus-daemon running: no line about the bus; with it,
# a system bus address naming the silent socket is reported and left out in the same way.
# The times (start to window, SIGTERM to exit) are reported, not judged: the fault was a start
# that never ended, which the bound catches.
include(${SOURCE_DIR}/tests/scripts/common/XvfbGame.cmake)
kestrin_xvfb_require(session_bus_xvfb xdotool)
kestrin_xvfb_require(session_bus_xvfb import)
kestrin_xvfb_require(session_bus_xvfb dbus-daemon)

set(work ${BINARY_DIR}/tmp/session_bus_xvfb)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/home)
file(COPY ${SOURCE_DIR}/tests/data/ime/game DESTINATION ${work})

set(script [=[
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/config"
unset IBUS_ADDRESS IBUS_ADDRESS_FILE
# What a desktop set up for fcitx5 gives its programs.
export XMODIFIERS=@im=fcitx GTK_IM_MODULE=fcitx SDL_IM_MODULE=fcitx KESTRIN_LOG_WINDOW=0
unset DBUS_SYSTEM_BUS_ADDRESS
daemon=""
listener=""
trap 'kill -CONT $daemon 2>/dev/null; kill $daemon $listener 2>/dev/null' EXIT

# The window shows the golden frame $1 (each byte within 2).
shows() {
  import -window $window "$WORK/$1" 2>/dev/null && "$PNGDIFF" "$DATA/$1" "$WORK/$1" 2 > /dev/null 2>&1
}

# A socket that accepts every connection, reads nothing and answers nothing.
mute_listener() {
  pid=""
  /usr/bin/python3 - "$WORK/mute.socket" "$WORK/mute.ready" > "$WORK/mute.log" 2>&1 <<'EOF' &
import os, socket, sys
path, ready = sys.argv[1], sys.argv[2]
if os.path.exists(path):
    os.unlink(path)
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
server.listen(64)
open(ready, "w").write("ready\n")
held = []
while True:
    held.append(server.accept()[0])
EOF
  listener=$!
  wait_for test -s "$WORK/mute.ready" || fail "the mute socket was not made: $(cat "$WORK/mute.log")"
  DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/mute.socket"
}

# A private dbus-daemon; $daemon is its process.
private_bus() {
  pid=""
  rm -f "$WORK/bus" "$WORK/bus.pid"
  dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$WORK/bus" 4>"$WORK/bus.pid" \
    || fail "dbus-daemon did not start"
  DBUS_SESSION_BUS_ADDRESS=$(cat "$WORK/bus")
  daemon=$(cat "$WORK/bus.pid")
}

# One round: $1 names it, $2 is "mute" when the session bus must be reported, "system" when the
# system bus must; $3 "early" to send SIGTERM while the bus is being tried (before the window
# opens).
round() {
  name=$1 pid="" window=""
  export DBUS_SESSION_BUS_ADDRESS
  start=$(date +%s%N)
  "$KESTRIN" "$WORK/game" > "$WORK/kestrin.log" 2>&1 &
  pid=$!
  if [ "$3" = early ]; then
    wait_for logged "save folder" || fail "$name: the game did not get to its start"
    term_and_wait
    echo "$name: SIGTERM during the start: exit after $took ms, status $status"
    [ "$status" -eq 0 ] || fail "$name: exit status $status"
    return
  fi
  wait_for find_window 320x240 || fail "$name: no 320x240 window appeared"
  opened=$(( ($(date +%s%N) - start) / 1000000 ))
  xdotool mousemove --window $window 20 20
  wait_for logged "debugprint ready" || fail "$name: the game did not start its script"
  case $2 in
    mute) logged "session bus: the server does not answer in time" || fail "$name: the silent bus was not reported" ;;
    system) logged "system bus: the server does not answer in time" || fail "$name: the silent bus was not reported" ;;
    *) ! logged "bus:" || fail "$name: a bus that answers was reported" ;;
  esac
  [ "$2" = system ] || ! logged "system bus:" || fail "$name: the system bus was reported"
  rm -f "$WORK/input.png" "$WORK/typed.png"
  # The keys go to the input once its first frame is drawn.
  wait_for shows input.png || fail "$name: the input was not drawn (see $WORK/input.png)"
  send_once "shows typed.png" key x y || fail "$name: the typed keys were not drawn (see $WORK/typed.png)"
  term_and_wait
  echo "$name: window $opened ms after the start; SIGTERM to exit $took ms, status $status"
  grep -E "bus|input method" "$WORK/kestrin.log" | sed 's/^/  /'
  [ "$status" -eq 0 ] || fail "$name: exit status $status"
}

mute_listener
mute=$DBUS_SESSION_BUS_ADDRESS
private_bus
round "working dbus-daemon" - -
# SDL goes on to the system bus once the session bus answered.
export DBUS_SYSTEM_BUS_ADDRESS="$mute"
round "working dbus-daemon, system bus that never answers" system -
unset DBUS_SYSTEM_BUS_ADDRESS
kill -STOP $daemon
round "dbus-daemon under SIGSTOP" mute -
round "dbus-daemon under SIGSTOP, SIGTERM at once" mute early
DBUS_SESSION_BUS_ADDRESS=$mute
round "socket that never answers" mute -
round "socket that never answers, SIGTERM at once" mute early
exit 0
]=])

kestrin_run_under_xvfb(session_bus_xvfb "${script}" WORK=${work} DATA=${SOURCE_DIR}/tests/data/ime
  PNGDIFF=${BINARY_DIR}/tools/kestrin-pngdiff)
