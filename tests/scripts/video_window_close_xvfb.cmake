# Under a virtual X server with a window manager (openbox), the player closes the game window
# (through the window manager, as its close button does) while a 4K movie starts and decodes:
# the game leaves through its usual path (status 0, the global save written). The time from the
# close to the end is reported, not judged.
include(${SOURCE_DIR}/tests/scripts/common/XvfbGame.cmake)
kestrin_xvfb_require(video_window_close_xvfb xdotool)
kestrin_xvfb_require(video_window_close_xvfb xprop)
kestrin_xvfb_require(video_window_close_xvfb openbox)
kestrin_xvfb_require(video_window_close_xvfb wmctrl)

set(work ${BINARY_DIR}/tmp/video_window_close_xvfb)
set(game ${work}/game)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${game})
# Twelve seconds of a moving 4K picture (some megabytes), made here rather than kept.
execute_process(COMMAND ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi
                        -i testsrc2=size=4096x2160:rate=5:duration=12 -c:v libx264 -preset ultrafast -crf 40
                        -pix_fmt yuv420p ${game}/large.mp4
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ffmpeg cannot make the 4K movie: ${errors}")
endif()
file(WRITE ${game}/system.ini "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=160\nHEIGHT=120\n")
file(WRITE ${game}/main.iet [=[
[debug mode=1 level=1]
[var name=g.saved data=kept]
[lua]
function ready(o) o:debug("ready") end
[/lua]
[calllua function=ready]
[video file="large.mp4" skip="0"]
[stop]
]=])

set(script [=[
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
managed() { xprop -root _NET_CLIENT_LIST | grep -qi "$(printf '0x%x' $window)"; }
openbox --sm-disable > "$WORK/openbox.log" 2>&1 &
wmpid=$!
pid=$wmpid
wait_for wm_ready || fail "openbox did not start: $(cat "$WORK/openbox.log")"
LOG="$WORK/kestrin.log"
"$KESTRIN" "$GAME" > "$LOG" 2>&1 &
pid=$!
wait_for find_window 160x120 || fail "no 160x120 window appeared"
wait_for managed || fail "openbox did not take in the game window"
wait_for logged 'Lua: ready' || fail "the game did not start"
# The close comes once the movie's file is open: while the movie starts or plays.
movie_open() { ls -l /proc/$pid/fd 2>/dev/null | grep -q 'large\.mp4'; }
wait_for movie_open || fail "the game did not open the movie"
start=$(date +%s%N)
wmctrl -i -c $window || fail "wmctrl could not ask for the close"
wait_for ended || fail "the game did not end after its window was closed"
status=0
wait $pid || status=$?
took=$(( ($(date +%s%N) - start) / 1000000 ))
echo "window closed to the end of the game: $took ms (status $status)"
kill -TERM $wmpid 2>/dev/null
wait $wmpid 2>/dev/null
[ $status -eq 0 ] || fail "the game ended with status $status"
[ -f "$GAME/save/saveg.dat" ] || fail "the game ended without its leave (no saveg.dat)"
cat "$LOG"
]=])

kestrin_run_under_xvfb(video_window_close_xvfb "${script}" GAME=${game} WORK=${work})
file(REMOVE_RECURSE ${work})
