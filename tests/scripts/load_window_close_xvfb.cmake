# Under a virtual X server with a window manager (openbox), the player closes the game window
# while the game loads a save of 30,000 "lyedit" records (made on a small picture that then
# becomes a 640x480 one, so that the load inverts it 30,000 times): the replay stops before its
# next record, with its line, and the game leaves through its usual path (status 0), the save as
# it was. The load starts once the test has seen the window managed (it writes go.txt).
include(${SOURCE_DIR}/tests/scripts/common/XvfbGame.cmake)
kestrin_xvfb_require(load_window_close_xvfb xdotool)
kestrin_xvfb_require(load_window_close_xvfb xprop)
kestrin_xvfb_require(load_window_close_xvfb openbox)
kestrin_xvfb_require(load_window_close_xvfb wmctrl)

set(work ${BINARY_DIR}/tmp/load_window_close_xvfb)
set(game ${work}/game)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${game})
set(ini "[SYSTEM]\nBOOT=BOOTFILE\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=160\nHEIGHT=120\n")
string(REPLACE BOOTFILE main.iet first "${ini}")
string(REPLACE BOOTFILE load.iet second "${ini}")
file(WRITE ${game}/system_first.ini "${first}")
file(WRITE ${game}/system_second.ini "${second}")
file(COPY ${SOURCE_DIR}/sample/image/star.png ${SOURCE_DIR}/sample/image/day.png DESTINATION ${game})
file(WRITE ${game}/main.iet [=[
[debug mode=1 level=1]
[lyc id=a file=pic.png]
[var name=n data=0]
[loop estimate="n<30000"]
[lyedit id=a mode=negative]
[var name=n data="$n+1"]
[/loop]
[save file=edits.dat]
[exit]
]=])
file(WRITE ${game}/load.iet [=[
[debug mode=1 level=1]
[debugprint level=1 data=ready]
[var name=go data=0]
[loop estimate="go==0"]
[wait time=50]
[var system="file_exist" name="go" file="go.txt"]
[/loop]
[debugprint level=1 data=loading]
[load file=edits.dat]
[stop]
]=])

set(script [=[
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
managed() { xprop -root _NET_CLIENT_LIST | grep -qi "$(printf '0x%x' $window)"; }
cp "$GAME/star.png" "$GAME/pic.png"
cp "$GAME/system_first.ini" "$GAME/system.ini"
LOG="$WORK/first.log"
"$KESTRIN" "$GAME" > "$LOG" 2>&1 &
pid=$!
wait_for ended || fail "the first run did not end"
status=0
wait $pid || status=$?
[ $status -eq 0 ] || fail "the first run ended with status $status"
[ -f "$GAME/save/edits.dat" ] || fail "the first run wrote no save"
cp "$GAME/save/edits.dat" "$WORK/edits.kept"
rm -f "$GAME/save/saveg.dat"

openbox --sm-disable > "$WORK/openbox.log" 2>&1 &
wmpid=$!
pid=$wmpid
wait_for wm_ready || fail "openbox did not start: $(cat "$WORK/openbox.log")"
cp "$GAME/day.png" "$GAME/pic.png"
cp "$GAME/system_second.ini" "$GAME/system.ini"
LOG="$WORK/kestrin.log"
"$KESTRIN" "$GAME" > "$LOG" 2>&1 &
pid=$!
wait_for find_window 160x120 || fail "no 160x120 window appeared"
wait_for managed || fail "openbox did not take in the game window"
wait_for logged 'debugprint ready' || fail "the game did not start"
touch "$GAME/go.txt"
wait_for logged 'debugprint loading' || fail "the game did not start its load"
start=$(date +%s%N)
wmctrl -i -c $window || fail "wmctrl could not ask for the close"
wait_for ended || fail "the game did not end after its window was closed"
status=0
wait $pid || status=$?
took=$(( ($(date +%s%N) - start) / 1000000 ))
# Shown, not judged: a loaded machine may be slow to schedule the game.
echo "window closed to the end of the game: $took ms (status $status)"
kill -TERM $wmpid 2>/dev/null
wait $wmpid 2>/dev/null
[ $status -eq 0 ] || fail "the game ended with status $status"
cmp -s "$GAME/save/edits.dat" "$WORK/edits.kept" || fail "the save was changed"
# The close may come while the save is still read or decoded: that stops the load before
# anything of it applies, with its own line (the replay's stop has its unit test too).
if logged "edits.dat: 終了が要求されたため、セーブデータの読み込みを中断しました。"; then
  echo "the close came before the replay: the load stopped while the save was read"
  cat "$LOG"
  exit 0
fi
logged "セーブデータのレイヤーの再現を" || fail "the window's close did not stop the load's replay"
[ -f "$GAME/save/saveg.dat" ] || fail "the game ended without its leave (no saveg.dat)"
cat "$LOG"
]=])

kestrin_run_under_xvfb(load_window_close_xvfb "${script}" GAME=${game} WORK=${work})
file(REMOVE_RECURSE ${work})
