# The program itself meets a movie that is a FIFO (an unpacker keeps one as the game made it):
# the movie is refused at once with a log line instead of the open waiting for a writer, the
# game goes on, and SIGTERM is then answered with the leave and status 0.
include(${CMAKE_CURRENT_LIST_DIR}/common/XvfbGame.cmake)
set(root ${BINARY_DIR}/tmp/video_fifo)
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root}/game)
file(WRITE ${root}/game/system.ini "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\n[WINDOW]\nWIDTH=64\nHEIGHT=48\n")
file(WRITE ${root}/game/main.iet [=[
[debug mode=1]
[lua]
function after(o) o:debug("after the movie") end
[/lua]
[video file="op.mpg" skip="0"]
[calllua function=after]
*loop
[wait time=50]
[jump label=loop]
]=])
set(script [=[
cd "$ROOT"
mkfifo game/op.mpg
LOG="$ROOT/stderr.txt"
"$KESTRIN" "$ROOT/game" 2>"$LOG" &
pid=$!
wait_for logged 'Lua: after the movie' || fail "the game did not go on after the movie"
logged 'Movie "op.mpg" cannot be played: it is no regular file that can be read' || fail "the FIFO was not refused"
term_and_wait
echo "SIGTERM answered in $took ms"
[ $status -eq 0 ] || fail "the game ended with status $status"
exit 0
]=])
kestrin_run_headless(video_fifo "${script}" ROOT=${root})
file(REMOVE_RECURSE ${root})
