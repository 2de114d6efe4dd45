# The program itself runs a game whose Lua tries to take away the run limit's hook with
# debug.sethook and then loops for ever: the run limit still stops the call, and SIGTERM during
# the next one ends the game (within a second on an idle machine) through its leave (the save is written, status 0).
include(${CMAKE_CURRENT_LIST_DIR}/common/XvfbGame.cmake)
set(game ${BINARY_DIR}/tmp/lua_unhooked)
file(REMOVE_RECURSE ${game})
file(COPY ${SOURCE_DIR}/tests/data/lua/unhooked/ DESTINATION ${game})
set(script [=[
LOG="$GAME/stderr.txt"
"$KESTRIN" "$GAME" 2>"$LOG" &
pid=$!
limited() { [ "$(count 'ms を超えて実行されたため、中断しました。')" -ge 1 ]; }
second_call() { [ "$(count 'Lua: unhooking: false')" -ge 2 ]; }
wait_for limited || fail "the run limit did not stop the unhooked loop"
wait_for second_call || fail "the game did not call Lua again after the limit"
term_and_wait
# How long it took is shown, not judged (a loaded machine may be slow to schedule the game);
# the old fault, a loop the close request never reached, runs into the watchdog.
echo "SIGTERM to the end of the game: $took ms (status $status)"
[ $status -eq 0 ] || fail "the game ended with status $status"
grep -qF "終了が要求されたため、中断しました。" "$LOG" || fail "the loop was not stopped by the close request"
[ -f "$GAME/save/saveg.dat" ] || fail "the game ended without its leave (no saveg.dat)"
exit 0
]=])
kestrin_run_headless(lua_confinement "${script}" GAME=${game})
