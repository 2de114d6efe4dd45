# The program itself runs a game whose Lua opens and requires names of 40,000 bytes in a loop:
# each is refused at once, so SIGTERM during the loop ends the game (within a second on an idle
# machine) through its leave (the save is written, status 0).
include(${CMAKE_CURRENT_LIST_DIR}/common/XvfbGame.cmake)
set(game ${BINARY_DIR}/tmp/lua_long_names)
file(REMOVE_RECURSE ${game})
file(COPY ${SOURCE_DIR}/tests/data/lua/long_names/ DESTINATION ${game})
set(script [=[
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KESTRIN_LOG_WINDOW=0
log="$GAME/stderr.txt"
"$KESTRIN" "$GAME" 2>"$log" &
pid=$!
fail() { echo "$1"; kill -9 $pid 2>/dev/null; cat "$log"; exit 2; }
wait_for() {
  deadline=$(( $(date +%s) + BOUND ))
  until "$@"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    kill -0 $pid 2>/dev/null || return 1
    sleep 0.05
  done
}
count() { grep -cF -- "$1" "$log"; }
started() { [ "$(count 'Lua: long names: nil false')" -ge 1 ]; }
wait_for started || fail "the game did not start its loop of long names"
start=$(date +%s%N)
kill -TERM $pid
( sleep $BOUND; kill -9 $pid ) > /dev/null 2>&1 &
watchdog=$!
status=0
wait $pid || status=$?
took=$(( ($(date +%s%N) - start) / 1000000 ))
kill $watchdog 2>/dev/null
# How long it took is shown, not judged (a loaded machine may be slow to schedule the game);
# the old fault, one look-up that held the call for minutes, runs into the watchdog.
echo "SIGTERM to the end of the game: $took ms (status $status)"
[ $status -eq 0 ] || fail "the game ended with status $status"
grep -qF "終了が要求されたため、中断しました。" "$log" || fail "the loop was not stopped by the close request"
[ -f "$GAME/save/saveg.dat" ] || fail "the game ended without its leave (no saveg.dat)"
exit 0
]=])
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env KESTRIN=${KESTRIN} GAME=${game} BOUND=${KESTRIN_XVFB_BOUND}
          "LSAN_OPTIONS=suppressions=${SOURCE_DIR}/tests/scripts/lsan.supp:print_suppressions=0"
          sh -c "${script}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
  TIMEOUT 900)
message("${output}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lua_long_names: failed (${result})")
endif()
