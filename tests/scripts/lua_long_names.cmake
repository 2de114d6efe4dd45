# The program itself runs a game whose Lua opens and requires names of 40,000 bytes in a loop:
# each is refused at once, so SIGTERM during the loop ends the game (within a second on an idle
# machine) through its leave (the save is written, status 0).
include(${CMAKE_CURRENT_LIST_DIR}/common/XvfbGame.cmake)
set(game ${BINARY_DIR}/tmp/lua_long_names)
file(REMOVE_RECURSE ${game})
file(COPY ${SOURCE_DIR}/tests/data/lua/long_names/ DESTINATION ${game})
set(script [=[
LOG="$GAME/stderr.txt"
"$KESTRIN" "$GAME" 2>"$LOG" &
pid=$!
started() { [ "$(count 'Lua: long names: nil false')" -ge 1 ]; }
wait_for started || fail "the game did not start its loop of long names"
term_and_wait
# How long it took is shown, not judged (a loaded machine may be slow to schedule the game);
# the old fault, one look-up that held the call for minutes, runs into the watchdog.
echo "SIGTERM to the end of the game: $took ms (status $status)"
[ $status -eq 0 ] || fail "the game ended with status $status"
grep -qF "終了が要求されたため、中断しました。" "$LOG" || fail "the loop was not stopped by the close request"
[ -f "$GAME/save/saveg.dat" ] || fail "the game ended without its leave (no saveg.dat)"
exit 0
]=])
kestrin_run_headless(lua_long_names "${script}" GAME=${game})
