# A Lua pattern with a set of 2^25 (33 million) characters, tested at each of a thousand subject
# places (a minute of work, all inside one call of string.find), searched for again and again
# under pcall, under the real clock: through the harness the run limit (five seconds) stops
# the search with its usual error; in the program SIGTERM during the search stops it with the
# close request's error, and the game leaves with its global save and status 0. Were the
# search not stopped inside string.find, the loop would go on for hours: each side waits for
# the end with a ceiling that only a hang reaches.
set(harness ${BINARY_DIR}/tests/harness/kestrin-harness)
set(work ${BINARY_DIR}/tmp/lua_pattern_set)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/limit ${work}/close)
set(ini "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=640\nHEIGHT=480\n")
# The pattern is made by a call of its own, before the one that searches, by doubling:
# string.rep adds a character at a time, and on a busy machine making it could take much of
# the run limit's five seconds, which are then left whole to the search (SIGTERM, sent when
# the search starts, must reach it inside them).
set(lua [=[
[lua]
function prepare(o)
  local bs = "b"
  for i = 1, 25 do bs = bs .. bs end
  set = "[" .. bs .. "]"
  subject = string.rep("a", 1000)
end
function scan(o)
  o:debug("scanning")
  while true do pcall(string.find, subject, set) end
end
[/lua]
]=])
file(WRITE ${work}/limit/system.ini "${ini}")
file(WRITE ${work}/limit/main.iet "${lua}[calllua function=prepare]\n[calllua function=scan]\n[exit]\n")
file(WRITE ${work}/close/system.ini "${ini}")
file(WRITE ${work}/close/main.iet "[debug mode=1]\n${lua}[calllua function=prepare]\n*loop\n[calllua function=scan]\n[wait time=10]\n[jump label=loop]\n")

execute_process(
  COMMAND ${harness} ${work}/limit --frames 120 --timeout 300 --trace ${work}/limit/trace.txt
  RESULT_VARIABLE status
  ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lua_pattern_set: kestrin-harness failed (${status}):\n${errors}")
endif()
file(READ ${work}/limit/trace.txt trace)
if(NOT trace MATCHES "Lua: scanning")
  message(FATAL_ERROR "lua_pattern_set: the search did not start\n${trace}")
endif()
if(NOT trace MATCHES "main.iet\\([0-9]+\\): \\[Lua\\] 5000 ms を超えて実行されたため、中断しました。")
  message(FATAL_ERROR "lua_pattern_set: the run limit did not stop the search\n${trace}")
endif()

# SIGTERM once the search has started; how long the program took to end is shown, not judged
# (the ceiling is there for a hang).
set(script [=[
LOG="$GAME/stderr.txt"
"$KESTRIN" "$GAME" 2>"$LOG" &
pid=$!
wait_for logged "Lua: scanning" || fail "the search did not start"
term_and_wait
echo "ended $took ms after SIGTERM (status $status)"
exit $status
]=])
include(${CMAKE_CURRENT_LIST_DIR}/common/XvfbGame.cmake)
kestrin_run_headless(lua_pattern_set "${script}" GAME=${work}/close)
file(READ ${work}/close/stderr.txt log)
# Stopped by the request, not by the run limit.
if(NOT log MATCHES "main.iet\\([0-9]+\\): \\[Lua\\] 終了が要求されたため、中断しました。")
  message(FATAL_ERROR "lua_pattern_set: the search was not stopped by SIGTERM\n${log}")
endif()
if(NOT EXISTS ${work}/close/save/saveg.dat)
  message(FATAL_ERROR "lua_pattern_set: SIGTERM ended the game without its leave path\n${log}")
endif()
file(REMOVE_RECURSE ${work})
