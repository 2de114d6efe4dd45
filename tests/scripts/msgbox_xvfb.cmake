# Message boxes under a virtual X server whose core fonts cover no Japanese (only the Type1
# fonts of fonts-urw-base35, as an ImageMagick or Ghostscript install leaves them: SDL's own X11
# box would show the text as mojibake) and under one that also has xfonts-base: the start-up
# error box and the boxes of the "dialog" tag are the engine's own, drawn with its fonts, so
# that they read as their text. Each box is compared with its reviewed golden image (each byte
# within 2; when one changes, look at tmp/msgbox_xvfb/*.png first): the start-up text breaks
# its lines by the message text's rule. Return answers a box with its first button (OK, Yes),
# Escape with its last (OK, No).
include(${SOURCE_DIR}/tests/scripts/common/XvfbGame.cmake)
kestrin_xvfb_require(msgbox_xvfb xdotool)
kestrin_xvfb_require(msgbox_xvfb xwininfo)
kestrin_xvfb_require(msgbox_xvfb import)

set(type1_fonts /usr/share/fonts/X11/Type1)
set(misc_fonts /usr/share/fonts/X11/misc)
foreach(dir ${type1_fonts} ${misc_fonts})
  if(NOT EXISTS ${dir}/fonts.dir)
    message(FATAL_ERROR "msgbox_xvfb: no core X fonts in ${dir} (tools/setup.sh installs fonts-urw-base35 and xfonts-base)")
  endif()
endforeach()

set(work ${BINARY_DIR}/tmp/msgbox_xvfb)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/empty ${work}/game)
file(WRITE ${work}/game/system.ini "[WINDOW]\nWIDTH=320\nHEIGHT=240\n[SYSTEM]\nCHARSET=utf-8\n")
# A notice, a question answered yes, one answered no; each answer takes a marker away. The
# first question's line is full just before its "。", which may not begin the next line.
file(WRITE ${work}/game/main.iet
     "[dialog title=\"お知らせ\" message=\"セーブしました。\"]\n"
     "[dialog title=\"確認\" message=\"今回のプレイには、まだ保存されていない進み具合がございます。タイトル画面に戻ってもよろしいですか？\" varname=first]\n"
     "[if estimate=\"first==1\"][file command=delete target=yes.txt][/if]\n"
     "[dialog title=\"確認 2\" message=\"もう一度？\" varname=second]\n"
     "[if estimate=\"second==0\"][file command=delete target=no.txt][/if]\n"
     "[file command=delete target=ready.txt]\n[stop]\n")

set(script [=[
# The box titled $1, the engine's own (a window of the game's process, which SDL's box, drawn
# by a child it forks, is not), goes to $box.
box=""
find_box() {
  box=""
  for w in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/ {print $1}'); do
    [ "$(xdotool getwindowname $w 2>/dev/null)" = "$1" ] && box=$w
  done
  [ -n "$box" ] && [ "$(xdotool getwindowpid $box 2>/dev/null)" = "$pid" ]
}
# The box looks as its golden image $1 (its first draw may still be on its way).
last=""
looks_as() {
  last="$WORK/$1-$FONTS.png"
  import -window $box "png24:$last" 2>/dev/null && "$PNGDIFF" "$GOLDEN/$1.png" "$last" > /dev/null 2>&1
}
gone() { ! xwininfo -id $1 > /dev/null 2>&1; }
# Fails with MESSAGE; a game that has ended already is reported with its exit status.
fail_game() {
  if ended; then
    status=0
    wait $pid || status=$?
    fail "$1 (the game had ended, exit status $status)"
  fi
  fail "$1"
}
# Answered as a player would: the pointer over it (no window manager gives it the keyboard), then the key.
answer() {
  send_once "gone $box" mousemove --window $box 5 5 key --window $box $1 || fail_game "the box $box stayed after $1"
}
expect_box() {
  wait_for find_box "$1" || fail_game "no box of the game titled \"$1\" appeared"
}

for key in Return Escape; do
  "$KESTRIN" "$WORK/empty" > "$WORK/kestrin.log" 2>&1 &
  pid=$!
  expect_box "起動エラー"
  if [ $key = Return ]; then
    wait_for looks_as msgbox_startup || fail "the start-up box does not look as its golden image: see $last"
  fi
  answer $key
  wait_for ended || fail "the failed start did not end when its box was answered with $key"
  status=0
  wait $pid || status=$?
  [ $status -eq 1 ] || fail "a failed start ended with status $status, not 1"
done

# Answering a box never ends the game: it goes on to its next line.
touch "$WORK/game/yes.txt" "$WORK/game/no.txt" "$WORK/game/ready.txt"
KESTRIN_LOG_WINDOW=0 "$KESTRIN" "$WORK/game" > "$WORK/kestrin.log" 2>&1 &
pid=$!
expect_box "お知らせ"
answer Return
expect_box "確認"
wait_for looks_as msgbox_question || fail "the question does not look as its golden image: see $last"
answer Return
expect_box "確認 2"
answer Escape
wait_for test ! -e "$WORK/game/ready.txt" || fail_game "the game did not go on after its boxes"
[ ! -e "$WORK/game/yes.txt" ] || fail "Return did not answer the question yes"
[ ! -e "$WORK/game/no.txt" ] || fail "Escape did not answer the question no"
kill -TERM $pid
]=])
string(APPEND script "${KESTRIN_XVFB_FINISH}")

# Type1 fonts alone, then with the fixed-width bitmap fonts of xfonts-base (Japanese among them).
foreach(fonts type1 misc)
  if(fonts STREQUAL "type1")
    set(path ${type1_fonts})
  else()
    set(path ${misc_fonts},${type1_fonts})
  endif()
  set(KESTRIN_XVFB_SERVER "-noreset -fp ${path} -screen 0 1280x1024x24")
  kestrin_run_under_xvfb(msgbox_xvfb "${script}" WORK=${work} FONTS=${fonts} GOLDEN=${SOURCE_DIR}/tests/data/golden
                         PNGDIFF=${BINARY_DIR}/tools/kestrin-pngdiff)
endforeach()
