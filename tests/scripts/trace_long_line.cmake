# The harness runs a UTF-8 game whose one text line of 5,000 "あ" overflows its message layer at
# trace level 2. The overflow line passes the trace's line limit: it is cut before a character,
# so the trace file and stderr stay UTF-8 and the line reads as written (a cut inside a
# character made the whole line read as Shift_JIS on stderr).
include(${SOURCE_DIR}/tests/scripts/HarnessChecks.cmake)
set(game ${BINARY_DIR}/tmp/trace_long_line)
file(REMOVE_RECURSE ${game})
file(MAKE_DIRECTORY ${game})
file(WRITE ${game}/system.ini "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\n\n[WINDOW]\nWIDTH=320\nHEIGHT=240\n")
string(REPEAT "あ" 5000 line)
file(WRITE ${game}/main.iet "[debug mode=1 level=2]\n${line}\n[exit]\n")
execute_process(COMMAND ${harness} ${game} --frames 10 --trace ${game}/trace.txt RESULT_VARIABLE status
                ERROR_FILE ${game}/stderr.txt)
if(NOT status EQUAL 0)
  file(READ ${game}/stderr.txt errors)
  message(FATAL_ERROR "trace_long_line: kestrin-harness failed (${status}):\n${errors}")
endif()

set(failed "")
foreach(file trace.txt stderr.txt)
  # iconv fails on the first byte that is not UTF-8.
  execute_process(COMMAND iconv -f UTF-8 -t UTF-8 ${game}/${file} RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    string(APPEND failed "\n--- ${file} is not UTF-8")
  endif()
  file(READ ${game}/${file} text)
  string(FIND "${text}" "main.iet(2): メッセージレイヤーがあふれました。(あああ" at)
  if(at EQUAL -1)
    string(APPEND failed "\n--- ${file} lacks the overflow line")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "trace_long_line:${failed}")
endif()
file(REMOVE_RECURSE ${game})
