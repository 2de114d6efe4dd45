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
game=$1
log=$game/stderr.txt
: >"$log"
ulimit -v "$SPACE" || { echo "ulimit -v $SPACE failed"; exit 125; }
"$KESTRIN" "$game" 2>"$log" &
pid=$!
line='main.iet(6): [var data] 値の文字列が上限(16777216バイト、1つのタグで合わせて67108864バイト)を超えるため、このタグを実行しません。'
start=$(date +%s)
until grep -qF -- "$line" "$log"; do
  kill -0 $pid 2>/dev/null || { wait $pid; echo "the game ended (status $?) before the string reached its limit"; exit 125; }
  if [ $(( $(date +%s) - start )) -ge "$BOUND" ]; then
    kill -KILL $pid
    echo "no trace line of the limit in $BOUND s"
    exit 124
  fi
  sleep 0.02
done
echo "resident at the limit: $(grep VmRSS /proc/$pid/status)"
kill -TERM $pid
start=$(date +%s%N)
# Ended: gone, or a zombie not yet waited for.
gone() {
  local stat
  stat=$(cat /proc/$pid/stat 2>/dev/null) || return 0
  stat=${stat##*) }
  [ "${stat%% *}" = Z ]
}
until gone; do
  if [ $(( ($(date +%s%N) - start) / 1000000000 )) -ge "$BOUND" ]; then
    kill -KILL $pid
    echo "SIGTERM did not end the program in $BOUND s"
    exit 124
  fi
  sleep 0.02
done
status=0
wait $pid || status=$?
# How long it took is shown, not judged (a loaded machine may be slow to schedule the game).
echo "ended $(( ($(date +%s%N) - start) / 1000000 )) ms after SIGTERM"
exit $status
]=])
include(${CMAKE_CURRENT_LIST_DIR}/common/XvfbGame.cmake)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KESTRIN_LOG_WINDOW=0 KESTRIN=${KESTRIN}
          SPACE=${space} BOUND=${KESTRIN_XVFB_BOUND}
          "LSAN_OPTIONS=suppressions=${SOURCE_DIR}/tests/scripts/lsan.supp:print_suppressions=0"
          bash -c "${script}" string-limit ${game}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
  TIMEOUT 900)
message(STATUS "string_limit (address space ${space}): ${output}")
file(READ ${game}/stderr.txt log)
if(NOT status EQUAL 0)
  string(SUBSTRING "${log}" 0 4000 head)
  message(FATAL_ERROR "string_limit: the game ended with status ${status}\n${output}\n${head}")
endif()
if(log MATCHES "bad_alloc|terminate called")
  message(FATAL_ERROR "string_limit: the game ran out of memory\n${log}")
endif()
if(NOT EXISTS ${game}/save/saveg.dat)
  message(FATAL_ERROR "string_limit: SIGTERM ended the game without its leave (no saveg.dat)\n${output}")
endif()
file(READ ${game}/save/saveg.dat saved HEX)
string(HEX "g.saved" name)
if(NOT saved MATCHES "${name}")
  message(FATAL_ERROR "string_limit: SIGTERM ended the game without its global save")
endif()
file(REMOVE_RECURSE ${game})
