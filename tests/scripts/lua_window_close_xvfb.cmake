# Under a virtual X server with a window manager (openbox), the player closes the game window
# (through the window manager, as its close button does) while the game's Lua runs a loop that
# never returns: the call is stopped by the close, not by its run limit, and the game leaves
# through its usual path (status 0, the global save written).
include(${SOURCE_DIR}/tests/scripts/common/XvfbGame.cmake)
kestrin_xvfb_require(lua_window_close_xvfb xdotool)
kestrin_xvfb_require(lua_window_close_xvfb xprop)
kestrin_xvfb_require(lua_window_close_xvfb openbox)
kestrin_xvfb_require(lua_window_close_xvfb wmctrl)

set(game ${BINARY_DIR}/tmp/lua_window_close_xvfb/game)
file(REMOVE_RECURSE ${BINARY_DIR}/tmp/lua_window_close_xvfb)
file(MAKE_DIRECTORY ${game})
file(WRITE ${game}/system.ini "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=160\nHEIGHT=120\n")
# A run limit far above the bound of the test's waits: only the close can stop the loop in time.
file(WRITE ${game}/main.iet "[debug mode=1 level=1]\n[var name=g.saved data=kept]\n[lua]\nfunction spin(o)\no:debug('ready')\nwhile true do end\nend\n[/lua]\n[calllua function=spin]\n[stop]\n")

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
wait_for logged 'Lua: ready' || fail "the game did not start its loop"
start=$(date +%s%N)
# The window manager is asked to close the window (as its close button does); it then asks the
# window itself. Once it manages the window the request cannot miss, unlike a key it may not
# have grabbed yet on a loaded machine.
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
logged "終了が要求されたため、中断しました。" || fail "the loop was not stopped by the window's close"
[ -f "$GAME/save/saveg.dat" ] || fail "the game ended without its leave (no saveg.dat)"
cat "$LOG"
]=])

kestrin_run_under_xvfb(lua_window_close_xvfb "${script}" GAME=${game} WORK=${BINARY_DIR}/tmp/lua_window_close_xvfb)
file(REMOVE_RECURSE ${BINARY_DIR}/tmp/lua_window_close_xvfb)
