# SIGTERM to a game while it loads a save of 30,000 "lyedit" records (headless, dummy drivers).
# The first run edits a small picture and saves; before the second run the picture becomes a
# 640x480 one, so that its load inverts that picture 30,000 times, far longer than a frame. The
# signal goes once the second run says it starts the load: the replay stops before its next
# record, with its line, and the game leaves as on any close (status 0), the save as it was and
# the autosave of its leave holding the whole record. (When the signal comes before the replay,
# the load stops while the save is read or decoded, with its own line, and nothing of it applies.) How long the end took is shown, not judged.
set(game ${BINARY_DIR}/tmp/load_close_signal)
file(REMOVE_RECURSE ${game})
file(MAKE_DIRECTORY ${game})
set(ini "[SYSTEM]\nBOOT=BOOTFILE\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=64\nHEIGHT=48\n")
string(REPLACE BOOTFILE main.iet first "${ini}")
string(REPLACE BOOTFILE load.iet second "${ini}")
file(WRITE ${game}/system_first.ini "${first}")
file(WRITE ${game}/system_second.ini "${second}")
file(COPY ${SOURCE_DIR}/sample/image/star.png ${SOURCE_DIR}/sample/image/day.png DESTINATION ${game})
file(WRITE ${game}/main.iet [=[
[debug mode=1 level=1]
[autosave allow=1]
[lyc id=a file=pic.png]
[var name=n data=0]
[loop estimate="n<30000"]
[lyedit id=a mode=negative]
[var name=n data="$n+1"]
[/loop]
[save file=edits.dat]
[exit]
]=])
file(WRITE ${game}/load.iet "[debug mode=1 level=1]\n[debugprint level=1 data=loading]\n[load file=edits.dat]\n[stop]\n")

set(script [=[
cp "$GAME/star.png" "$GAME/pic.png"
cp "$GAME/system_first.ini" "$GAME/system.ini"
LOG="$GAME/first.txt"
"$KESTRIN" "$GAME" > "$LOG" 2>&1 &
pid=$!
wait_for ended || fail "the first run did not end"
status=0
wait $pid || status=$?
[ $status -eq 0 ] || fail "the first run ended with status $status"
[ -f "$GAME/save/edits.dat" ] || fail "the first run wrote no save"
cp "$GAME/save/edits.dat" "$GAME/edits.kept"
rm -f "$GAME/save/autosave.dat"

cp "$GAME/day.png" "$GAME/pic.png"
cp "$GAME/system_second.ini" "$GAME/system.ini"
LOG="$GAME/second.txt"
"$KESTRIN" "$GAME" > "$LOG" 2>&1 &
pid=$!
wait_for logged "debugprint loading" || fail "the second run did not start its load"
term_and_wait
echo "SIGTERM during the load: status $status after $took ms"
[ $status -eq 0 ] || fail "the second run ended with status $status"
cmp -s "$GAME/save/edits.dat" "$GAME/edits.kept" || fail "the save was changed"
# On a busy machine the signal may come while the save is still read or decoded: that stops
# the load before anything of it applies (the running game, without its autosave, leaves).
if logged "edits.dat: 終了が要求されたため、セーブデータの読み込みを中断しました。"; then
  echo "the signal came before the replay: the load stopped while the save was read"
  exit 0
fi
logged "セーブデータのレイヤーの再現を" || fail "the close request did not stop the load's replay"
[ -f "$GAME/save/autosave.dat" ] || fail "the game left without its autosave"
saved=$(wc -c < "$GAME/save/edits.dat")
left=$(wc -c < "$GAME/save/autosave.dat")
echo "save: $saved bytes, autosave at the leave: $left bytes"
# Both hold the same record and state; only the caret and the backlog may differ by a little.
[ $left -gt $(( saved - 4096 )) ] || fail "the autosave holds less than the loaded save"
grep -F "セーブデータのレイヤーの再現を" "$LOG"
exit 0
]=])
include(${CMAKE_CURRENT_LIST_DIR}/common/XvfbGame.cmake)
kestrin_run_headless(load_close_signal "${script}" GAME=${game})
file(REMOVE_RECURSE ${game})
