# Under a virtual X server with a window manager (openbox), a game that loads its autosave at
# start asks for a name, in the "ime" tag's text field and in the message layer: the player
# types (xdotool) and the game is closed before Enter, through the window manager (as its close
# button does) and by SIGTERM. The leave writes the autosave; the next start loads it and the
# game goes on after the input with every key typed in the variable, then asks again: typing
# and Return work there and the game ends by itself (status 0). The game's Lua prints the
# variables whenever they change, and when an input has been open long enough for Return
# (the field ignores it in its first second).
include(${SOURCE_DIR}/tests/scripts/common/XvfbGame.cmake)
kestrin_xvfb_require(text_input_close_xvfb xdotool)
kestrin_xvfb_require(text_input_close_xvfb xprop)
kestrin_xvfb_require(text_input_close_xvfb openbox)
kestrin_xvfb_require(text_input_close_xvfb wmctrl)

set(work ${BINARY_DIR}/tmp/text_input_close_xvfb)
file(REMOVE_RECURSE ${work})
foreach(kind field layer)
  set(game ${work}/${kind})
  file(MAKE_DIRECTORY ${game})
  file(WRITE ${game}/system.ini "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=320\nHEIGHT=240\n")
  if(kind STREQUAL "field")
    set(input "type=field left=10 top=10 width=200 height=24")
  else()
    set(input "")
  endif()
  file(WRITE ${game}/main.iet [=[
[debug mode=1 level=1]
[lua]
seen = nil
function watch(o)
  local text = o:var("name") .. "/" .. o:var("again")
  if text ~= seen then
    seen = text
    o:debug("typed " .. text)
  end
  if o:getScriptStatus() == 4 then
    since = since or o:now()
    if not said and o:now() - since > 1500 then
      said = true
      o:debug("enter ready")
    end
  else
    since = nil
    said = false
  end
end
function start(o) o:setEventHandler{onEnterFrame = "watch"} end
[/lua]
[calllua function=start]
[var name=name data=""]
[var name=again data=""]
[load file=autosave.dat]
[autosave allow=1]
[chgmsg id=m]
[debugprint level=1 data=asking]
[ime INPUT varname=name default=初期]
[debugprint level=1 data=$name]
[ime INPUT varname=again]
[debugprint level=1 data=$again]
[exit]
]=])
  file(READ ${game}/main.iet text)
  string(REPLACE "INPUT" "${input}" text "${text}")
  file(WRITE ${game}/main.iet "${text}")
endforeach()

set(script [=[
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
managed() { xprop -root _NET_CLIENT_LIST | grep -qi "$(printf '0x%x' $window)"; }
openbox --sm-disable > "$WORK/openbox.log" 2>&1 &
wmpid=$!
pid=$wmpid
wait_for wm_ready || fail "openbox did not start: $(cat "$WORK/openbox.log")"
# Starts the game of $1 with its log in $2, and gives its window the keyboard.
start_game() {
  LOG="$2"
  "$KESTRIN" "$WORK/$1" > "$LOG" 2>&1 &
  pid=$!
  wait_for find_window 320x240 || fail "no 320x240 window appeared"
  wait_for managed || fail "openbox did not take in the game window"
  xdotool mousemove --window $window 20 20 windowfocus $window
}
for kind in field layer; do
  for close in window signal; do
    echo "--- the $kind input, closed by the $close"
    rm -rf "$WORK/$kind/save"
    start_game $kind "$WORK/$kind-$close-first.log"
    wait_for logged "debugprint asking" || fail "the game did not ask"
    xdotool type abcdef
    wait_for logged "Lua: typed 初期abcdef/" || fail "the keys did not reach the variable"
    if [ $close = window ]; then
      wmctrl -i -c $window || fail "wmctrl could not ask for the close"
      wait_for ended || fail "the game did not end after its window was closed"
      status=0
      wait $pid || status=$?
    else
      term_and_wait
    fi
    [ $status -eq 0 ] || fail "the game ended with status $status"
    [ -f "$WORK/$kind/save/autosave.dat" ] || fail "the game left no autosave"

    start_game $kind "$WORK/$kind-$close-second.log"
    wait_for logged "debugprint 初期abcdef" || fail "the loaded game did not go on with the text typed"
    xdotool type xyz
    wait_for logged "Lua: typed 初期abcdef/xyz" || fail "typing after the load did not reach the variable"
    wait_for logged "Lua: enter ready" || fail "the second input did not stay open"
    xdotool key Return
    wait_for ended || fail "Return did not end the input after the load"
    status=0
    wait $pid || status=$?
    [ $status -eq 0 ] || fail "the loaded game ended with status $status"
    logged "debugprint xyz" || fail "the second answer was not printed"
  done
done
kill -TERM $wmpid 2>/dev/null
wait $wmpid 2>/dev/null
exit 0
]=])

kestrin_run_under_xvfb(text_input_close_xvfb "${script}" WORK=${work})
file(REMOVE_RECURSE ${work})
