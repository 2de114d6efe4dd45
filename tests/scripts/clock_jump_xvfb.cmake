# The monotonic clock jumps 40 minutes under a running game (a stop of the process, a paused
# machine; here libfaketime moves the clock): frames go on at once (a repeating tween runs
# through the jump), and SIGTERM right after a further jump is answered. The game retitles its
# window every 50 ms; the times are reported, only a hang fails.
include(${SOURCE_DIR}/tests/scripts/common/XvfbGame.cmake)
kestrin_xvfb_require(clock_jump_xvfb xdotool)
kestrin_require_faketime(clock_jump_xvfb)

set(work ${BINARY_DIR}/tmp/clock_jump_xvfb)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/game)
file(COPY ${SOURCE_DIR}/sample/image/star.png DESTINATION ${work}/game)
file(WRITE ${work}/game/system.ini
     "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=640\nHEIGHT=480\n")
file(WRITE ${work}/game/main.iet [=[
[debug mode=1]
[lua]
n = 0
function ready(o) o:debug("ready") end
function tick(o)
  n = n + 1
  o:tag{"caption", data = "tick " .. n}
end
[/lua]
[lyc id=star file=star.png]
[lytween id=star param=left from=0 to=500 msec=1000 repeat=-1]
[calllua function=ready]
*loop
[calllua function=tick]
[wait time=50]
[jump label=loop]
]=])

set(script [=[
GAME="$WORK/game"
echo "+0" > "$WORK/offset"
# ASan wants to come first among the libraries; the preloaded clock comes before it here.
LD_PRELOAD="$FAKETIME_LIBRARY" FAKETIME_TIMESTAMP_FILE="$WORK/offset" FAKETIME_NO_CACHE=1 FAKETIME_DONT_FAKE_MONOTONIC=0 \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
  KESTRIN_LOG_WINDOW=0 "$KESTRIN" "$GAME" > "$WORK/kestrin.log" 2>&1 &
pid=$!
tick() { t=$(xdotool getwindowname $window 2>/dev/null) || return 1; t=${t#tick }; [ "$t" -ge "$1" ] 2>/dev/null; }
title() { t=$(xdotool getwindowname $window 2>/dev/null); echo "${t#tick }"; }
wait_for logged "Lua: ready" || fail "the game did not start"
wait_for find_window 640x480 || fail "no 640x480 window appeared"
wait_for tick 5 || fail "the window was never retitled"

# Twice 40 minutes on: each time the frames go on.
for offset in +2400 +4800; do
  before=$(title)
  start=$(date +%s%N)
  echo "$offset" > "$WORK/offset"
  wait_for tick $(( before + 1 )) || fail "clock $offset s: the game stopped at tick $before"
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  wait_for tick $(( before + 4 )) || fail "clock $offset s: the game stopped at tick $(title)"
  echo "clock $offset s: the window was retitled $took ms after the jump (tick $before -> $(title))"
done
# A jump, then SIGTERM at once: the pacer may be asleep across the jump.
echo "+7200" > "$WORK/offset"
term_and_wait
echo "clock +7200 s, then SIGTERM: ended $took ms after the signal, status $status"
[ $status -eq 0 ] || fail "exit status $status"
[ -f "$GAME/save/saveg.dat" ] || fail "SIGTERM ended the game without its leave path"
]=])

kestrin_run_under_xvfb(clock_jump_xvfb "${script}" WORK=${work} FAKETIME_LIBRARY=${FAKETIME_LIBRARY})
file(REMOVE_RECURSE ${work})
