# The program itself runs games whose Lua holds the engine in ways no count of instructions
# sees: a finalizer that loops, comparisons of two strings of 30 MiB of NUL bytes, table.maxn of
# 4 M entries and string.rep of an empty string 2^31 - 1 times, each in a loop. SIGTERM during
# the loop ends the game through its leave (the call stopped by the close request, status 0,
# the global save written). A finalizer that loops, or sorts 4 M numbers (one long C call), on
# an object still reachable when the game closes is ended within the close's own time: the
# teardown guard never has to end the process.
include(${CMAKE_CURRENT_LIST_DIR}/common/XvfbGame.cmake)
# Each case says "ready" once its long work is under way (after the first of its long calls), so
# that SIGTERM comes inside the loop however slow the machine is.
set(once "if not said then said = true o:debug('ready') end")
set(cases
    "finalizer|local p = newproxy(true) getmetatable(p).__gc = function() o:debug('ready') while true do end end p = nil collectgarbage()"
    "compare|local a, b, said = string.rep('\\0', 30 * 2^20), string.rep('\\0', 30 * 2^20) while true do local x = a < b ${once} end"
    "maxn|local t, said = {} for i = 1, 4 * 2^20 do t[i] = i end while true do table.maxn(t) ${once} end"
    "rep|local said while true do string.rep('', 2^31 - 1) ${once} end"
    "close|if not keeper then keeper = newproxy(true) getmetatable(keeper).__gc = function() while true do end end end o:debug('ready')"
    "closesort|if not keeper then local t = {} for i = 1, 4 * 2^20 do t[i] = (i * 7919) % 4194301 end keeper = newproxy(true) getmetatable(keeper).__gc = function() table.sort(t) end end o:debug('ready')")
set(games "")
foreach(entry IN LISTS cases)
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} name)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${entry}" ${from} -1 body)
  set(game ${BINARY_DIR}/tmp/lua_long_calls/${name})
  file(REMOVE_RECURSE ${game})
  file(MAKE_DIRECTORY ${game})
  file(WRITE ${game}/system.ini "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=64\nHEIGHT=48\n")
  file(WRITE ${game}/main.iet "[debug mode=1 level=1]\n[var name=g.saved data=kept]\n[lua]\nfunction spin(o)\n${body}\nend\n[/lua]\n*loop\n[calllua function=spin]\n[wait time=10]\n[jump label=loop]\n")
  list(APPEND games ${game})
endforeach()

set(script [=[
for GAME in $GAMES; do
  LOG="$GAME/stderr.txt"
  "$KESTRIN" "$GAME" 2>"$LOG" &
  pid=$!
  wait_for logged 'Lua: ready' || fail "$GAME: the game did not start its loop"
  term_and_wait
  # How long it took is shown, not judged (a loaded machine may be slow to schedule the game).
  echo "$(basename $GAME): SIGTERM to the end of the game: $took ms (status $status)"
  [ $status -eq 0 ] || fail "$GAME: the game ended with status $status"
  if [ "$(basename $GAME)" = close ] || [ "$(basename $GAME)" = closesort ]; then
    logged "teardown was not over" && fail "$GAME: the finalizer held the close"
  else
    logged "終了が要求されたため、中断しました。" || fail "$GAME: the loop was not stopped by the close request"
  fi
  [ -f "$GAME/save/saveg.dat" ] || fail "$GAME: the game ended without its leave (no saveg.dat)"
done
exit 0
]=])
string(JOIN " " games ${games})
kestrin_run_headless(lua_long_calls "${script}" "GAMES=${games}")
file(REMOVE_RECURSE ${BINARY_DIR}/tmp/lua_long_calls)
