# The desktop around a running game: the terminal that started it closes (SIGHUP), and the
# reader of its stderr goes away (`kestrin GAME 2>&1 | head`). SIGHUP is a close request: the
# leave runs and saves (a global variable set after the game's last save is in "saveg.dat")
# and the status is 0. A closed stderr pipe does not end the game: it goes on logging and
# retitling its window, and a later SIGTERM leaves and saves with status 0.
include(${SOURCE_DIR}/tests/scripts/common/XvfbGame.cmake)
kestrin_xvfb_require(hangup_pipe_xvfb xdotool)

set(work ${BINARY_DIR}/tmp/hangup_pipe_xvfb)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/game)
file(WRITE ${work}/game/system.ini
     "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=640\nHEIGHT=480\n")
# A save, then a global variable the leave alone can keep; then a log line and a new window
# title every 50 ms.
file(WRITE ${work}/game/main.iet [=[
[debug mode=1]
[lua]
n = 0
function ready(o) o:debug("ready") end
function tick(o)
  n = n + 1
  o:debug("tick " .. n)
  o:tag{"caption", data = "tick " .. n}
end
[/lua]
[var name=g.before data=saved_by_the_game]
[save file=first.dat]
[var name=g.after data=kept_by_the_leave]
[calllua function=ready]
*loop
[calllua function=tick]
[wait time=50]
[jump label=loop]
]=])

set(script [=[
GAME="$WORK/game"
start_game() {
  rm -rf "$GAME/save"
  KESTRIN_LOG_WINDOW=0 "$KESTRIN" "$GAME" "$@" &
  pid=$!
}
tick() { t=$(xdotool getwindowname $window 2>/dev/null) || return 1; t=${t#tick }; [ "$t" -ge "$1" ] 2>/dev/null; }
saved() { [ -f "$GAME/save/saveg.dat" ] && grep -aq "$1" "$GAME/save/saveg.dat"; }
# Says how the game ended, when it did, in place of the message.
alive_or_fail() {
  if ended; then status=0; wait $pid || status=$?; fail "$1: the game ended (status $status)"; fi
  fail "$2"
}
check_leave() {
  [ $status -eq 0 ] || fail "$1: exit status $status"
  saved kept_by_the_leave || fail "$1: the variable set after the last save is not in saveg.dat"
}

# The terminal closes.
start_game > "$WORK/kestrin.log" 2>&1
wait_for logged "Lua: ready" || fail "SIGHUP: the game did not start"
wait_for find_window 640x480 || fail "SIGHUP: no 640x480 window appeared"
saved kept_by_the_leave && fail "SIGHUP: the variable was saved before the leave (the test shows nothing)"
term_and_wait HUP
echo "SIGHUP: ended $took ms after the signal, status $status"
check_leave SIGHUP

# The reader of stderr reads a few lines and goes away.
rm -f "$WORK/stderr"
mkfifo "$WORK/stderr"
head -n 3 < "$WORK/stderr" > "$WORK/head.txt" &
reader=$!
start_game > "$WORK/kestrin.log" 2> "$WORK/stderr"
wait $reader
echo "stderr reader gone after: $(tr '\n' '|' < "$WORK/head.txt")"
wait_for find_window 640x480 || alive_or_fail pipe "pipe: no 640x480 window appeared"
wait_for tick 1 || alive_or_fail pipe "pipe: the window was never retitled"
before=$(xdotool getwindowname $window)
# Twenty more lines written into the closed pipe, each of which used to end the game.
wait_for tick $(( ${before#tick } + 20 )) || alive_or_fail pipe "pipe: the game stopped at \"$before\" after its log reader went away"
echo "pipe: from \"$before\" to \"$(xdotool getwindowname $window)\" with nobody reading stderr"
term_and_wait
echo "pipe: ended $took ms after SIGTERM, status $status"
check_leave pipe
]=])

kestrin_run_under_xvfb(hangup_pipe_xvfb "${script}" WORK=${work})
file(REMOVE_RECURSE ${work})
