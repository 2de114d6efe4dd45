# The program itself meets movies of large pictures. One of 16384x8192 (larger than any screen)
# is refused at once with a line naming its size, and the game goes on; a 4K movie of 4096x2160
# plays, and SIGTERM sent while it starts and decodes is answered with the leave and status 0
# (the time it took is reported).
include(${CMAKE_CURRENT_LIST_DIR}/common/XvfbGame.cmake)
set(root ${BINARY_DIR}/tmp/video_sizes)
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root}/game)
file(COPY ${SOURCE_DIR}/tests/data/video/clips/size-16384x8192.mp4 DESTINATION ${root}/game)
# Twelve seconds of a moving 4K picture (some megabytes), made here rather than kept.
execute_process(COMMAND ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi
                        -i testsrc2=size=4096x2160:rate=5:duration=12 -c:v libx264 -preset ultrafast -crf 40
                        -pix_fmt yuv420p ${root}/game/large.mp4
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ffmpeg cannot make the 4K movie: ${errors}")
endif()
file(WRITE ${root}/game/system.ini "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\n[WINDOW]\nWIDTH=64\nHEIGHT=48\n")
file(WRITE ${root}/game/main.iet [=[
[debug mode=1]
[lua]
function huge(o) o:debug("after the huge movie") end
[/lua]
[video file="size-16384x8192.mp4" skip="0"]
[calllua function=huge]
[video file="large.mp4" skip="0"]
*loop
[wait time=50]
[jump label=loop]
]=])
set(script [=[
cd "$ROOT"
LOG="$ROOT/stderr.txt"
"$KESTRIN" "$ROOT/game" 2>"$LOG" &
pid=$!
wait_for logged 'Lua: after the huge movie' || fail "the game did not go on after the huge movie"
logged 'Movie "size-16384x8192.mp4" cannot be played: ' || fail "the huge movie was not refused"
logged 'has a picture of 16384x8192' || fail "the refusal does not name the picture's size"
# SIGTERM once the 4K movie's file is open: while the movie starts or plays.
movie_open() { ls -l /proc/$pid/fd 2>/dev/null | grep -q 'large\.mp4'; }
wait_for movie_open || fail "the game did not open the 4K movie"
term_and_wait
echo "SIGTERM during the 4K movie answered in $took ms"
[ $status -eq 0 ] || fail "the game ended with status $status"
exit 0
]=])
kestrin_run_headless(video_sizes "${script}" ROOT=${root})
file(REMOVE_RECURSE ${root})
