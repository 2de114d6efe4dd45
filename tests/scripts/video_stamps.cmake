# Movies of two seconds in which one picture's presentation time alone is moved far from its
# decoding time (tools/move-pts.py rewrites one PES header, as a damaged or hostile file has it),
# through kestrin-harness on its virtual 60 fps clock: a transport and a program stream with one
# picture 300 s or three hours ahead, and with their first picture three hours back. Each plays
# at its streams' pace: the [video ... skip=0] wait still holds at 110 frames (1.8 s) and has
# ended by 150 (2.5 s), as it does for the undamaged stream, instead of holding the game for as
# long as the stamp says.
cmake_policy(SET CMP0007 NEW)
find_program(PYTHON3 NAMES python3 REQUIRED)
set(harness ${BINARY_DIR}/tests/harness/kestrin-harness)
set(clips ${SOURCE_DIR}/tests/data/video/clips)
set(out ${BINARY_DIR}/tmp/video_stamps)
file(REMOVE_RECURSE ${out})
file(MAKE_DIRECTORY ${out})

# clip | seconds the presentation time moves | which stamped video packet
set(cases
  "part.ts|0|0"
  "part.ts|300|25"
  "part.ts|10800|25"
  "part.ts|-10800|0"
  "part.mpg|300|2"
  "part.mpg|10800|2"
  "part.mpg|-10800|0")
set(n 0)
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 clip)
  list(GET fields 1 seconds)
  list(GET fields 2 packet)
  math(EXPR n "${n} + 1")
  set(game ${out}/game${n})
  file(MAKE_DIRECTORY ${game})
  get_filename_component(extension ${clip} EXT)
  execute_process(COMMAND ${PYTHON3} ${SOURCE_DIR}/tools/move-pts.py ${clips}/${clip} ${game}/op${extension}
                          ${seconds} ${packet}
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${case}: move-pts.py failed: ${errors}")
  endif()
  file(WRITE ${game}/system.ini "[WINDOW]\nWIDTH=64\nHEIGHT=48\n[SYSTEM]\nCHARSET=utf-8\n")
  file(WRITE ${game}/main.iet "[video file=\"op${extension}\" skip=\"0\"]\n[after]\n")
  foreach(frames 110 150)
    execute_process(COMMAND ${harness} ${game} --frames ${frames} --trace ${game}/trace${frames}.txt
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${case}: the harness ended with ${status}")
    endif()
    file(READ ${game}/trace${frames}.txt trace)
    string(FIND "${trace}" "[after]" at)
    if(frames EQUAL 110 AND NOT at EQUAL -1)
      message(FATAL_ERROR "${case}: the movie ended before its pictures were shown:\n${trace}")
    elseif(frames EQUAL 150 AND at EQUAL -1)
      message(FATAL_ERROR "${case}: the movie still held the game after 2.5 s:\n${trace}")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE ${out})
