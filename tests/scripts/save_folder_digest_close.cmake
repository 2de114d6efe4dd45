# SIGTERM to a game of 90,000 small files while the engine reads its code to find its saves (a
# game that saves to the player's data folder, seen for the first time: headless, dummy drivers).
# The signal goes once the engine is inside the game's data folder (a descriptor of the process
# leads there, which only that reading opens), and the start ends there: status 0, one line,
# nothing of the game run, no save folder chosen and nothing recorded. A signal that came just
# after the reading ended (the game then starts and leaves as on any close) is tried again, with
# the player's data folder emptied, up to five times. How long the end took is shown, not judged.
set(game ${BINARY_DIR}/tmp/save_folder_digest_close)
file(REMOVE_RECURSE ${game})
file(MAKE_DIRECTORY ${game}/game/data)
# "..\save" leaves the game folder: the saves go to the player's data folder, whoever runs this.
file(WRITE ${game}/game/system.ini "[SYSTEM]\r\nSAVEPATH=..\\save\r\n[WINDOW]\r\nWIDTH=64\r\nHEIGHT=48\r\n")
file(WRITE ${game}/game/main.iet "[debug mode=1]\n[debugprint data=started]\n[exit]\n")

set(script [=[
# As the kernel names it, for the descriptors' targets.
GAME=$(cd "$GAME" && pwd -P)
cd "$GAME/game/data" && seq -f 'd%.0f.dat' 1 90000 | xargs touch || fail "cannot make the game's files"
cd "$GAME"
reading() { ls -l /proc/$pid/fd 2>/dev/null | grep -qF -- "-> $GAME/game/data"; }
for attempt in 1 2 3 4 5; do
  rm -rf "$GAME/xdg"
  LOG="$GAME/run$attempt.txt"
  XDG_DATA_HOME="$GAME/xdg" "$KESTRIN" "$GAME/game" > "$LOG" 2>&1 &
  pid=$!
  if ! wait_for reading || ! reading; then
    wait $pid
    echo "attempt $attempt: the reading ended before it was seen"
    continue
  fi
  term_and_wait
  echo "attempt $attempt: SIGTERM while the code was read: status $status after $took ms"
  if logged "Kestrin: save folder"; then
    echo "attempt $attempt: the signal came after the reading had ended"
    continue
  fi
  [ $status -eq 0 ] || fail "the run ended with status $status"
  [ $(count "Kestrin: closed before the game started") -eq 1 ] || fail "no line says the start ended"
  logged "debugprint started" && fail "the game ran"
  [ -e "$GAME/xdg/kestrin" ] && fail "a save folder was made or recorded: $(find "$GAME/xdg")"
  exit 0
done
fail "SIGTERM never ended the reading of the game's code"
]=])
include(${CMAKE_CURRENT_LIST_DIR}/common/XvfbGame.cmake)
kestrin_run_headless(save_folder_digest_close "${script}" GAME=${game})
file(REMOVE_RECURSE ${game})
