# Movies whose picture width is no multiple of 16, in the harness and in the program itself: an
# opening of 1080x1920 played twice (as an extras menu replays it) and 1000x600 in MPEG-2, VP9,
# MPEG-4 Part 2 and H.264 4:2:2, then 1080x1080, 360x640 and 1912x1080, each played whole. The
# converter writes whole blocks of pixels past such a row; none of it may reach the memory
# around the picture (which ended the game with "malloc(): corrupted top size"). The game goes on
# after them all, and the program answers SIGTERM with status 0.
include(${CMAKE_CURRENT_LIST_DIR}/common/XvfbGame.cmake)
set(harness ${BINARY_DIR}/tests/harness/kestrin-harness)
set(clips ${SOURCE_DIR}/tests/data/video/clips)
set(root ${BINARY_DIR}/tmp/video_widths)
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root}/game)
set(movies width-1080x1920.mp4 width-1080x1920.mp4 width-1000x600-mpeg2.mpg width-1000x600-vp9.webm
           width-1000x600-mpeg4.avi width-1000x600-422.mp4 width-1080x1080.mp4 width-360x640.mp4
           width-1912x1080.mp4)
set(plays "")
foreach(movie ${movies})
  file(COPY ${clips}/${movie} DESTINATION ${root}/game)
  string(APPEND plays "[video file=\"${movie}\" skip=\"0\"]\n")
endforeach()
file(WRITE ${root}/game/system.ini "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\n[WINDOW]\nWIDTH=360\nHEIGHT=640\n")
file(WRITE ${root}/game/main.iet "[debug mode=1]
[lua]
function after(o) o:debug(\"after the movies\") end
[/lua]
${plays}[after]
[calllua function=after]
*loop
[wait time=50]
[jump label=loop]
")

execute_process(COMMAND ${harness} ${root}/game --frames 240 --trace ${root}/trace.txt
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
set(trace "")
if(EXISTS ${root}/trace.txt)
  file(READ ${root}/trace.txt trace)
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the harness ended with ${status}:\n${output}\n${trace}")
endif()
string(FIND "${trace}" "[after]" at)
string(FIND "${trace}" "Movie \"" refused)
if(at EQUAL -1 OR NOT refused EQUAL -1)
  message(FATAL_ERROR "the movies did not all play before the game went on:\n${trace}")
endif()

set(script [=[
cd "$ROOT"
LOG="$ROOT/stderr.txt"
"$KESTRIN" "$ROOT/game" 2>"$LOG" &
pid=$!
wait_for logged 'Lua: after the movies' || fail "the game did not go on after the movies"
logged 'Movie "' && fail "a movie did not play"
term_and_wait
[ $status -eq 0 ] || fail "the game ended with status $status"
exit 0
]=])
kestrin_run_headless(video_widths "${script}" ROOT=${root})
file(REMOVE_RECURSE ${root})
