# Movies in which one picture's presentation time alone is moved far from its decoding time
# (tools/move-pts.py rewrites one PES header or MP4 composition offset, as a damaged or hostile
# file has it), through kestrin-harness on its virtual 60 fps clock: a transport and a program
# stream of two seconds with one picture 300 s or three hours ahead, and with their first picture
# three hours back, and an MP4 of one second with one picture 300 s or three hours ahead; in
# Matroska (two seconds) and WebM (one second), which give presentation times alone, one block
# 30 s ahead, or a cluster 300 s or three hours ahead; in ASF (one second), one picture 300 s or
# three hours ahead. Each plays at its streams' pace: the
# [video ... skip=0] wait still holds shortly before the movie's end and has ended half a second
# after it, as it does for the undamaged stream, instead of holding the game for as long as the
# stamp says. A Matroska movie with a still of 15 s (17 s in all) holds the wait for those 17 s,
# also with a damaged block after the still.
cmake_policy(SET CMP0007 NEW)
find_program(PYTHON3 NAMES python3 REQUIRED)
set(harness ${BINARY_DIR}/tests/harness/kestrin-harness)
set(clips ${SOURCE_DIR}/tests/data/video/clips)
set(out ${BINARY_DIR}/tmp/video_stamps)
file(REMOVE_RECURSE ${out})
file(MAKE_DIRECTORY ${out})

# clip | seconds the presentation time moves | which stamped video packet (MP4: sample; Matroska:
# block, or cluster:N; ASF: media object) | frames by which the wait still holds | frames by which
# it has ended
set(cases
  "part.ts|0|0|110|150"
  "part.ts|300|25|110|150"
  "part.ts|10800|25|110|150"
  "part.ts|-10800|0|110|150"
  "part.mpg|300|2|110|150"
  "part.mpg|10800|2|110|150"
  "part.mpg|-10800|0|110|150"
  "h264-noedit.mp4|0|3|50|90"
  "h264-noedit.mp4|300|3|50|90"
  "h264-noedit.mp4|10800|3|50|90"
  "part.mkv|0|0|110|150"
  "part.mkv|30|20|110|150"
  "part.mkv|300|cluster:2|110|150"
  "part.mkv|10800|cluster:2|110|150"
  "vp9.webm|0|0|50|90"
  "vp9.webm|30|5|50|90"
  "wmv2.wmv|0|3|50|90"
  "wmv2.wmv|300|3|50|90"
  "wmv2.wmv|10800|3|50|90"
  "still.mkv|0|0|1010|1050"
  "still.mkv|30|40|1010|1050")
set(n 0)
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 clip)
  list(GET fields 1 seconds)
  list(GET fields 2 packet)
  list(GET fields 3 holds)
  list(GET fields 4 ended)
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
  foreach(frames ${holds} ${ended})
    execute_process(COMMAND ${harness} ${game} --frames ${frames} --trace ${game}/trace${frames}.txt
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${case}: the harness ended with ${status}")
    endif()
    file(READ ${game}/trace${frames}.txt trace)
    string(FIND "${trace}" "[after]" at)
    if(frames EQUAL holds AND NOT at EQUAL -1)
      message(FATAL_ERROR "${case}: the movie ended before its pictures were shown:\n${trace}")
    elseif(frames EQUAL ended AND at EQUAL -1)
      message(FATAL_ERROR "${case}: the movie still held the game after ${frames} frames:\n${trace}")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE ${out})
