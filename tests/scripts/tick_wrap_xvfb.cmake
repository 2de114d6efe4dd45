# The millisecond tick wraps at 2^32 ms (49.7 days after the start: a kiosk or a screen saver
# runs that long). Here libfaketime moves the monotonic clock on, once the game runs, to a few
# seconds before the wrap: a loop of two-second waits goes on past it. The game shows in its
# window's title each round's number and the tick it ran at; the times are reported, only a
# hang fails.
include(${SOURCE_DIR}/tests/scripts/common/XvfbGame.cmake)
kestrin_xvfb_require(tick_wrap_xvfb xdotool)
kestrin_require_faketime(tick_wrap_xvfb)

set(work ${BINARY_DIR}/tmp/tick_wrap_xvfb)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/game)
file(WRITE ${work}/game/system.ini
     "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=640\nHEIGHT=480\n")
file(WRITE ${work}/game/main.iet [=[
[debug mode=1]
[lua]
n = 0
function ready(o) o:debug("ready") end
function tick(o)
  n = n + 1
  o:tag{"caption", data = string.format("tick %d at %d", n, o:now())}
end
[/lua]
[calllua function=ready]
*loop
[calllua function=tick]
[wait time=2000]
[jump label=loop]
]=])

set(script [=[
GAME="$WORK/game"
echo "+0" > "$WORK/offset"
launched=$(date +%s%N)
# ASan wants to come first among the libraries; the preloaded clock comes before it here.
LD_PRELOAD="$FAKETIME_LIBRARY" FAKETIME_TIMESTAMP_FILE="$WORK/offset" FAKETIME_NO_CACHE=1 FAKETIME_DONT_FAKE_MONOTONIC=0 \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
  KESTRIN_LOG_WINDOW=0 "$KESTRIN" "$GAME" > "$WORK/kestrin.log" 2>&1 &
pid=$!
# The title's round and tick.
title() { t=$(xdotool getwindowname $window 2>/dev/null) || return 1; set -- $t; round=$2; at=$4; }
round_at_least() { title && [ "$round" -ge "$1" ] 2>/dev/null; }
wait_for logged "Lua: ready" || fail "the game did not start"
wait_for find_window 640x480 || fail "no 640x480 window appeared"
wait_for round_at_least 1 || fail "the window was never retitled"

# The game's tick counts from its start, which came after $launched: moved on by this many
# seconds, it stands at most three seconds before the wrap, and within a second more of it.
ran=$(( ($(date +%s%N) - launched) / 1000000 ))
offset=$(( (4294967296 - 3000 - ran) / 1000 ))
echo "+$offset" > "$WORK/offset"
moved=$(date +%s%N)
title
echo "the clock moved on $offset s at round $round (tick $at)"

# Past the wrap: a round whose tick is below the one before, then one more (a wait that began after it).
wrapped=""
last=$at
after_wrap() {
  title || return 1
  if [ -z "$wrapped" ] && [ "$at" -lt "$last" ] 2>/dev/null; then
    wrapped=$round
    echo "round $round ran at tick $at after tick $last, $(( ($(date +%s%N) - moved) / 1000000 )) ms after the move"
  fi
  last=$at
  [ -n "$wrapped" ] && [ "$round" -ge $(( wrapped + 1 )) ]
}
wait_for after_wrap || fail "the waits stopped at round $round (tick $at), wrapped at round ${wrapped:-none}"
echo "round $round ran at tick $at: the waits go on past the wrap"

term_and_wait
echo "SIGTERM: ended $took ms after the signal, status $status"
[ $status -eq 0 ] || fail "exit status $status"
]=])

kestrin_run_under_xvfb(tick_wrap_xvfb "${script}" WORK=${work} FAKETIME_LIBRARY=${FAKETIME_LIBRARY})
file(REMOVE_RECURSE ${work})
