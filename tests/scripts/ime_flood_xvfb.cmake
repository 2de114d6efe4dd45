# Under a virtual X server, a fake IBus daemon of our own on a private bus
# (tests/data/ime/flood_daemon.py) floods the game's input context with preedits and lookup
# tables as fast as it can. The game keeps drawing frames, its memory stays where it was, the
# last state the daemon sends after the flood (a commit and Return) reaches the variable, and
# during a flood that never ends SIGTERM ends the game within a second or so.
include(${SOURCE_DIR}/tests/scripts/common/XvfbGame.cmake)
kestrin_xvfb_require(ime_flood_xvfb xdotool)
kestrin_xvfb_require(ime_flood_xvfb import)
kestrin_xvfb_require(ime_flood_xvfb dbus-daemon)

set(work ${BINARY_DIR}/tmp/ime_flood_xvfb)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/home)
file(COPY ${SOURCE_DIR}/tests/data/ime/game DESTINATION ${work})

set(script [=[
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/config"
unset IBUS_ADDRESS_FILE XMODIFIERS GTK_IM_MODULE SDL_IM_MODULE
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$WORK/bus" 4>"$WORK/bus.pid"
DBUS_SESSION_BUS_ADDRESS=$(cat "$WORK/bus")
export DBUS_SESSION_BUS_ADDRESS
/usr/bin/python3 "$DATA/flood_daemon.py" "$WORK/daemon.ready" "$WORK/count" 20000 > "$WORK/daemon.log" 2>&1 &
daemon=$!
trap 'kill $daemon $(cat "$WORK/bus.pid") 2>/dev/null' EXIT
wait_for test -s "$WORK/daemon.ready" || fail "the fake daemon did not start: $(cat "$WORK/daemon.log")"

# The game finds the fake daemon through IBUS_ADDRESS (which SDL's own client takes for a file
# name and so leaves alone). ASan's quarantine of freed memory would pass for growth.
ASAN_OPTIONS="quarantine_size_mb=8:${ASAN_OPTIONS:-}" IBUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
  KESTRIN_LOG_WINDOW=0 "$KESTRIN" "$WORK/game" > "$WORK/kestrin.log" 2>&1 &
pid=$!
wait_for find_window 320x240 || fail "no 320x240 window appeared"
xdotool mousemove --window $window 20 20
wait_for logged "IBus: the game draws" || fail "the game did not open an input context of its own"

# "phase sent" as the daemon last wrote it.
sent_at_least() { [ -s "$WORK/count" ] && [ "$(cut -d' ' -f2 "$WORK/count")" -ge "$1" ]; }
in_phase() { [ -s "$WORK/count" ] && [ "$(cut -d' ' -f1 "$WORK/count")" = "$1" ]; }
rss() { awk '/^VmRSS/ { print $2 }' /proc/$pid/status; }
wait_for sent_at_least 4000 || fail "the flood did not start ($(cat "$WORK/count" 2>/dev/null))"
wait_for import -window $window "$WORK/early.png" || fail "no picture of the window"
early=$(rss)
wait_for sent_at_least 16000 || fail "the flood stopped ($(cat "$WORK/count"))"
wait_for import -window $window "$WORK/late.png" || fail "no picture of the window"
late=$(rss)
echo "resident memory after 4000 preedits and tables: $early kB; after 16000: $late kB"
"$PNGDIFF" "$WORK/early.png" "$WORK/late.png" 2 > /dev/null 2>&1 && fail "no frame was drawn during the flood"
[ $((late - early)) -lt 65536 ] || fail "the memory grew by $((late - early)) kB during the flood"
wait_for logged "debugprint Abdone" || fail "the last state after the flood did not reach the variable"

# The second input: a flood without end, and SIGTERM in the middle of it.
wait_for in_phase 3 || fail "the second flood did not start"
wait_for sent_at_least 24000 || fail "the second flood stopped ($(cat "$WORK/count"))"
echo "resident memory during the second flood: $(rss) kB"
term_and_wait
echo "SIGTERM to exit during the flood: $took ms, exit status $status"
tail -n 20 "$WORK/kestrin.log"
[ "$status" -eq 0 ] || exit 2
exit 0
]=])

kestrin_run_under_xvfb(ime_flood_xvfb "${script}" WORK=${work} DATA=${SOURCE_DIR}/tests/data/ime
  PNGDIFF=${BINARY_DIR}/tools/kestrin-pngdiff)
