# The program runs a game that doubles a string in a loop that never waits, under an address
# space of 4 GiB: the string stops at its limit with a trace line (no abort for want of
# memory), the game goes on joining strings of that size, and SIGTERM ends it through its leave
# (status 0, the global save holding a "g." variable set before). Under the sanitizers, whose
# shadow memory takes terabytes of address space, the limit is left off.
set(game ${BINARY_DIR}/tmp/string_limit)
file(REMOVE_RECURSE ${game})
file(MAKE_DIRECTORY ${game})
file(WRITE ${game}/system.ini "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=64\nHEIGHT=48\n")
# Thirty doublings would make 2 GiB; past the limit each one fails. Then every block joins a
# string of the limit's size.
file(WRITE ${game}/main.iet [=[
[debug mode=1 level=1]
[var name=g.saved data=kept]
[var name=x data=ab]
[var name=n data=0]
[loop estimate="n<30"]
[var name=x data="$x+x"]
[var name=n data="$n+1"]
[/loop]
*busy
[var name=y data="$x+''"]
[jump label=busy]
]=])

execute_process(COMMAND ldd ${KESTRIN} OUTPUT_VARIABLE libraries ERROR_QUIET)
if(libraries MATCHES "libasan")
  set(space unlimited)
else()
  set(space 4194304)
endif()

set(script [=[
LOG="$GAME/stderr.txt"
ulimit -v "$SPACE" || { echo "ulimit -v $SPACE failed"; exit 125; }
"$KESTRIN" "$GAME" 2>"$LOG" &
pid=$!
wait_for logged 'main.iet(6): [var data] 値の文字列が上限(式で作る値は16777216バイト、1つのタグの値は合わせて67108864バイト)を超えるため、このタグを実行しません。' ||
  fail "no trace line of the limit"
echo "resident at the limit: $(grep VmRSS /proc/$pid/status)"
term_and_wait
# How long it took is shown, not judged (a loaded machine may be slow to schedule the game).
echo "ended $took ms after SIGTERM"
exit $status
]=])
include(${CMAKE_CURRENT_LIST_DIR}/common/XvfbGame.cmake)
kestrin_run_headless(string_limit "${script}" GAME=${game} SPACE=${space})
file(READ ${game}/stderr.txt log)
if(log MATCHES "bad_alloc|terminate called")
  message(FATAL_ERROR "string_limit: the game ran out of memory\n${log}")
endif()
if(NOT EXISTS ${game}/save/saveg.dat)
  message(FATAL_ERROR "string_limit: SIGTERM ended the game without its leave (no saveg.dat)")
endif()
file(READ ${game}/save/saveg.dat saved HEX)
string(HEX "g.saved" name)
if(NOT saved MATCHES "${name}")
  message(FATAL_ERROR "string_limit: SIGTERM ended the game without its global save")
endif()
file(REMOVE_RECURSE ${game})
