# Under a virtual X server, the IBus address file names a socket that listens but accepts
# nobody, its queue full (tests/data/ime/full_backlog.py), as a daemon that hangs leaves it. The
# game starts, draws, takes typed keys through SDL's own text input (IBus hidden from it, since a
# blocking connect there would wait for ever) and ends on SIGTERM within a second or so. The
# frames before and after the keys are compared with the reviewed tests/data/ime/input.png and
# typed.png (each byte within 2).
include(${SOURCE_DIR}/tests/scripts/common/XvfbGame.cmake)
kestrin_xvfb_require(ime_hung_address_xvfb xdotool)
kestrin_xvfb_require(ime_hung_address_xvfb import)

set(work ${BINARY_DIR}/tmp/ime_hung_address_xvfb)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/home)
file(COPY ${SOURCE_DIR}/tests/data/ime/game DESTINATION ${work})

set(script [=[
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/config"
unset IBUS_ADDRESS IBUS_ADDRESS_FILE XMODIFIERS GTK_IM_MODULE SDL_IM_MODULE DBUS_SESSION_BUS_ADDRESS
# Where IBus clients look for the address (ibus-daemon writes it there).
machine=$(cat /var/lib/dbus/machine-id 2>/dev/null || cat /etc/machine-id 2>/dev/null || echo machine-id)
number=${DISPLAY#*:}
number=${number%%.*}
/usr/bin/python3 "$DATA/full_backlog.py" "$WORK/socket" "$XDG_CONFIG_HOME/ibus/bus/$machine-unix-$number" \
  "$WORK/ready" > "$WORK/socket.log" 2>&1 &
hung=$!
trap 'kill $hung 2>/dev/null' EXIT
wait_for test -s "$WORK/ready" || fail "the socket was not made: $(cat "$WORK/socket.log")"
echo "connections waiting in the socket's queue: $(cat "$WORK/ready")"

KESTRIN_LOG_WINDOW=0 "$KESTRIN" "$WORK/game" > "$WORK/kestrin.log" 2>&1 &
pid=$!
wait_for find_window 320x240 || fail "no 320x240 window appeared"
xdotool mousemove --window $window 20 20
wait_for logged "debugprint ready" || fail "the game did not start its script"
wait_for logged "IBus: the server does not accept connections in time" || fail "the hung address was not noticed"
# The window shows the golden frame $1 (each byte within 2).
shows() {
  import -window $window "$WORK/$1" 2>/dev/null && "$PNGDIFF" "$DATA/$1" "$WORK/$1" 2 > /dev/null 2>&1
}
# The keys go to the input once its first frame is drawn.
wait_for shows input.png || fail "the input was not drawn (see $WORK/input.png)"
send_once "shows typed.png" key x y || fail "the typed keys were not drawn (see $WORK/typed.png)"

term_and_wait
echo "SIGTERM to exit: $took ms, exit status $status"
cat "$WORK/kestrin.log"
[ "$status" -eq 0 ] || exit 2
exit 0
]=])

kestrin_run_under_xvfb(ime_hung_address_xvfb "${script}" WORK=${work} DATA=${SOURCE_DIR}/tests/data/ime
  PNGDIFF=${BINARY_DIR}/tools/kestrin-pngdiff)
