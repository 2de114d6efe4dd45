# Under a virtual X server with a private session bus and a stock fcitx5 (no client-side UI
# forced for X11) whose only input method is Anthy, the player types into the "ime" tag with
# xdotool, in the environment a desktop set up for fcitx5 gives: "nihongo" is drawn as an
# underlined composition while it is typed, Space converts it, Space again opens the candidate
# list that the game draws as game text, Space moves the brackets, and Return commits the
# selected word, which a second Return hands to the variable; fcitx5 shows no window of its own
# all along. Then a text field, which keeps SDL's own input-method client: the composition is
# drawn in the field, and Return commits it to the field's variable. Last, the trigger key
# switches to a table input method of the test's own, whose code "kes" lists the same three
# words after every key, the first selected: the game draws that word in brackets before the
# selection moves (Down) (fcitx5 sends the list unchanged after each new preedit).
# The frames are compared with reviewed golden images (each byte within 2); when they change,
# look at tmp/ime_fcitx5_xvfb/*.png first.
include(${SOURCE_DIR}/tests/scripts/common/XvfbGame.cmake)
kestrin_xvfb_require(ime_fcitx5_xvfb xdotool)
kestrin_xvfb_require(ime_fcitx5_xvfb import)
kestrin_xvfb_require(ime_fcitx5_xvfb xwininfo)
kestrin_xvfb_require(ime_fcitx5_xvfb fcitx5)
kestrin_xvfb_require(ime_fcitx5_xvfb dbus-daemon)
kestrin_xvfb_require(ime_fcitx5_xvfb libime_tabledict)
foreach(addon anthy table)
  if(NOT EXISTS /usr/share/fcitx5/addon/${addon}.conf)
    message(FATAL_ERROR "ime_fcitx5_xvfb: fcitx5-${addon} is needed (tools/setup.sh installs it)")
  endif()
endforeach()

set(work ${BINARY_DIR}/tmp/ime_fcitx5_xvfb)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/home/config/fcitx5/conf ${work}/home/data)
file(COPY ${SOURCE_DIR}/tests/data/ime_fcitx5/game DESTINATION ${work})
file(COPY ${SOURCE_DIR}/tests/data/ime_fcitx5/profile DESTINATION ${work}/home/config/fcitx5)
file(COPY ${SOURCE_DIR}/tests/data/ime_fcitx5/anthy.conf DESTINATION ${work}/home/config/fcitx5/conf)
# The table input method: its description, and its dictionary made from the test's text.
file(MAKE_DIRECTORY ${work}/home/data/fcitx5/inputmethod ${work}/home/data/fcitx5/table)
file(COPY ${SOURCE_DIR}/tests/data/ime_fcitx5/kestrin-table.conf DESTINATION ${work}/home/data/fcitx5/inputmethod)
execute_process(
  COMMAND ${libime_tabledict_path} ${SOURCE_DIR}/tests/data/ime_fcitx5/kestrin-table.txt
          ${work}/home/data/fcitx5/table/kestrin.main.dict
  RESULT_VARIABLE made
  OUTPUT_VARIABLE made_output
  ERROR_VARIABLE made_output)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "ime_fcitx5_xvfb: libime_tabledict failed: ${made_output}")
endif()

set(script [=[
# A bus and an fcitx5 of the test's own, with its settings in a fresh home. Anthy keeps what it
# learns under the user's real home whatever HOME says, which would reorder its candidates from
# one run to the next: its learning is off (tests/data/ime_fcitx5/anthy.conf).
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/config" XDG_DATA_HOME="$WORK/home/data"
export XDG_CACHE_HOME="$WORK/home/cache" XDG_RUNTIME_DIR="$WORK/home/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset IBUS_ADDRESS IBUS_ADDRESS_FILE FCITX_X11_USE_CLIENT_SIDE_UI
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$WORK/bus" 4>"$WORK/bus.pid"
DBUS_SESSION_BUS_ADDRESS=$(cat "$WORK/bus")
export DBUS_SESSION_BUS_ADDRESS
fcitx5 -D --disable=all --enable=anthy,table,punctuation,pinyinhelper,keyboard,dbus,dbusfrontend,xcb,classicui > "$WORK/fcitx5.log" 2>&1 &
fcitx=$!
trap 'kill $fcitx $(cat "$WORK/bus.pid") 2>/dev/null' EXIT
fcitx_ready() { grep -aq "Loaded addon anthy" "$WORK/fcitx5.log"; }
wait_for fcitx_ready || fail "fcitx5 did not load Anthy: $(cat "$WORK/fcitx5.log")"
# Anthy reads its dictionary on the first conversion, which on a busy machine can take longer
# than a key waits for its answer: one conversion, dropped, in a context of the test's own
# comes first.
# (fcitx5 keeps a context only while the connection that made it stays.)
/usr/bin/python3 - > "$WORK/warm-up.log" 2>&1 <<'EOF' || fail "the warm-up conversion failed: $(cat "$WORK/warm-up.log")"
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
def call(path, method, signature=None, *args):
    interface = "InputMethod1" if path.endswith("inputmethod") else "InputContext1"
    body = GLib.Variant(signature, args) if signature else None
    return bus.call_sync("org.fcitx.Fcitx5", path, "org.fcitx.Fcitx." + interface, method, body, None, 0, -1, None)
context = call("/org/freedesktop/portal/inputmethod", "CreateInputContext", "(a(ss))", [("program", "warm-up")])[0]
call(context, "FocusIn")
for key in (ord("a"), ord(" "), 0xFF1B, 0xFF1B):  # Space converts, Escape twice drops it
    call(context, "ProcessKeyEvent", "(uuubu)", key, 0, 0, False, 0)
call(context, "DestroyIC")
EOF

# What a desktop set up for fcitx5 gives its programs.
XMODIFIERS=@im=fcitx GTK_IM_MODULE=fcitx QT_IM_MODULE=fcitx SDL_IM_MODULE=fcitx KESTRIN_LOG_WINDOW=0 \
  "$KESTRIN" "$WORK/game" > "$WORK/kestrin.log" 2>&1 &
pid=$!
wait_for find_window 320x240 || fail "no 320x240 window appeared"
# Without a window manager the keyboard goes to the window under the pointer.
xdotool mousemove --window $window 20 20
wait_for logged "fcitx5: the game draws" || fail "the game did not open an input context of its own"
# The window shows the golden frame $1 (each byte within 2).
shows() {
  import -window $window "$WORK/$1" 2>/dev/null && "$PNGDIFF" "$DATA/$1" "$WORK/$1" 2 > /dev/null 2>&1
}
# fcitx5's own windows that are mapped (its candidate window is "Fcitx5 Input Window").
fcitx_windows() {
  xwininfo -root -tree | grep -i '"fcitx' | while read -r id rest; do
    if xwininfo -id "$id" | grep -q "Map State: IsViewable"; then echo "$id $rest"; fi
  done
}
no_fcitx_window() {
  shown=$(fcitx_windows)
  [ -z "$shown" ] || fail "fcitx5 shows a window of its own $1: $shown"
}
# Each key is sent once the game has shown the state it is meant for: one pressed again while
# the game is slow would reach the next input.
send_once "shows composing.png" key n i h o n g o ||
  fail "the composition was not drawn while typing (see $WORK/composing.png)"
no_fcitx_window "while typing"
# Space converts (Anthy's first choice is the kana as typed), Space again opens the list.
send_once "shows candidates.png" key space space || fail "the candidate list was not drawn (see $WORK/candidates.png)"
no_fcitx_window "with the candidate list open"
send_once "shows selected.png" key space || fail "the brackets did not move (see $WORK/selected.png)"
no_fcitx_window "after the selection moved"
send_once "shows committed.png" key Return || fail "the committed word was not drawn (see $WORK/committed.png)"
send_once "logged 'debugprint ニホンゴ'" key Return || fail "the committed word did not reach the variable"
no_fcitx_window "after the commit"

# The text field: its first frame, taken before any key, is also where its first second is
# counted from, since it opened before that frame was drawn.
wait_for shows field-empty.png || fail "the text field was not drawn (see $WORK/field-empty.png)"
field_shown=$(date +%s%N)
send_once "shows field-composing.png" key n i h o n g o ||
  fail "the field's composition was not drawn (see $WORK/field-composing.png)"
# The first Return commits the composition; the field ends on a Return after its first second
# (of the game's monotonic clock, which the Return is read against when it arrives), and
# ignores one before.
send_once "shows field-committed.png" key Return ||
  fail "the field's committed word was not drawn (see $WORK/field-committed.png)"
field_past_first_second() { [ $(( ($(date +%s%N) - field_shown) / 1000000 )) -gt 1100 ]; }
wait_for field_past_first_second
send_once "logged 'debugprint にほんご'" key Return ||
  fail "the word typed into the text field did not reach its variable"

# The message layer again, in the table input method.
wait_for shows table-empty.png || fail "the third input was not drawn (see $WORK/table-empty.png)"
xdotool key ctrl+space
send_once "shows table-code.png" key k e s ||
  fail "the first candidate was not drawn in brackets (see $WORK/table-code.png)"
no_fcitx_window "with the table's list open"
send_once "shows table-selected.png" key Down || fail "the brackets did not move (see $WORK/table-selected.png)"
# Space commits the selected word (Return would commit the code as typed); the input ends on
# Return.
send_once "shows table-committed.png" key space ||
  fail "the selected word was not drawn (see $WORK/table-committed.png)"
send_once "logged 'debugprint 克'" key Return || fail "the selected word did not reach the variable"

kill -TERM $pid
]=])
string(APPEND script "${KESTRIN_XVFB_FINISH}")

kestrin_run_under_xvfb(ime_fcitx5_xvfb "${script}" WORK=${work} DATA=${SOURCE_DIR}/tests/data/ime_fcitx5
  PNGDIFF=${BINARY_DIR}/tools/kestrin-pngdiff)
