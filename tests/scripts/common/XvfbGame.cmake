# Shared by the tests that run the game under a virtual X server (tests/scripts/*_xvfb.cmake).
# Leak checks are off there: the X libraries SDL loads and unloads keep allocations that
# cannot be told apart; the unit tests and the headless runs keep them on.
find_program(XVFB Xvfb)

# Seconds a test's shell script waits for any one condition (a window, a log line, the game
# ending) before it gives up: several minutes, so that only a hang fails, never a loaded machine.
# While the game the condition waits on is still at work (it has used the processor since the
# last look), the bound starts again: a heavy run on a machine that gives it a few per cent of a
# processor is slow, not hung.
if(NOT DEFINED KESTRIN_XVFB_BOUND)
  set(KESTRIN_XVFB_BOUND 300)
endif()

# Ends the test unless the X tool program (xdotool, xwininfo) is installed.
function(kestrin_xvfb_require name program)
  find_program(${program}_path ${program})
  if(NOT ${program}_path)
    message(FATAL_ERROR "${name}: ${program} is needed (tools/setup.sh installs it)")
  endif()
endfunction()

# Ends the test unless libfaketime (its thread-safe form) is installed; its path goes to
# FAKETIME_LIBRARY.
function(kestrin_require_faketime name)
  find_file(FAKETIME_LIBRARY libfaketimeMT.so.1 PATHS /usr/lib/x86_64-linux-gnu/faketime /usr/lib/aarch64-linux-gnu/faketime
            /usr/lib/faketime NO_DEFAULT_PATH)
  if(NOT FAKETIME_LIBRARY)
    message(FATAL_ERROR "${name}: libfaketime is needed (tools/setup.sh installs it)")
  endif()
  set(FAKETIME_LIBRARY ${FAKETIME_LIBRARY} PARENT_SCOPE)
endfunction()

# The lines that start the shell script of every test that runs the program itself, under a
# virtual X server or headless (its log in $LOG, by default $WORK/kestrin.log):
#   wait_for COMMAND...   polls COMMAND until it succeeds; fails after the bound, which starts
#                         again while the game ($pid, when set) still uses the processor. Once
#                         the game has ended, COMMAND gets one last look.
#   logged TEXT           the game's log holds TEXT.
#   count TEXT            how many lines of the game's log hold TEXT.
#   ended                 the game ($pid) has ended (a zombie not yet waited for counts).
#   term_and_wait [SIG]   SIGTERM (or SIG) to the game, then its end: $status, $took.
#   fail MESSAGE          says MESSAGE, kills the game and shows its log; the script fails (2).
set(KESTRIN_GAME_SHELL [=[
pid=""
# The processor time the game ($pid) has used, in clock ticks; empty without a game.
used() {
  [ -n "$pid" ] || return 0
  set -- $(sed 's/.*) //' /proc/$pid/stat 2>/dev/null)
  [ $# -ge 13 ] && echo $(( ${12} + ${13} ))
}
wait_for() {
  deadline=$(( $(date +%s) + BOUND ))
  bound_work=$(used)
  until "$@"; do
    if [ -n "$pid" ] && ! kill -0 $pid 2>/dev/null; then "$@"; return; fi
    if [ "$(date +%s)" -ge "$deadline" ]; then
      bound_now=$(used)
      [ -n "$bound_now" ] && [ "$bound_now" != "$bound_work" ] || return 1
      bound_work=$bound_now
      deadline=$(( $(date +%s) + BOUND ))
    fi
    sleep 0.1
  done
}
logged() { grep -qF -- "$1" "${LOG:-$WORK/kestrin.log}"; }
count() { grep -cF -- "$1" "${LOG:-$WORK/kestrin.log}"; }
# A zombie counts: this shell may not have waited for it yet.
ended() {
  stat=$(cat /proc/$pid/stat 2>/dev/null) || return 0
  stat=${stat##*) }
  [ "${stat%% *}" = Z ]
}
# SIGTERM (or the signal named in $1) to the game, then its end: $status is its exit status and
# $took the milliseconds it took (reported, not judged). A game that does not end is killed once
# BOUND seconds are over.
term_and_wait() {
  start=$(date +%s%N)
  kill -${1:-TERM} $pid
  ( sleep $BOUND; kill -9 $pid ) > /dev/null 2>&1 &
  watchdog=$!
  status=0
  wait $pid || status=$?
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  kill $watchdog 2>/dev/null
}
fail() { echo "$1"; kill -9 $pid 2>/dev/null; cat "${LOG:-$WORK/kestrin.log}"; exit 2; }
]=])

# The lines that start a test's shell script under X: the real video driver, the shell of
# KESTRIN_GAME_SHELL, and
#   find_window WxH       a window of the game of that size is open (xdotool); its id goes to
#                         $window.
#   send_once UNTIL ARGS...  sends one xdotool command (ARGS: keys, a click) and waits for UNTIL,
#                         a command line ("logged 'text'") that says the game took it; fails when
#                         UNTIL held before. Never sent again while waiting: a second Return or
#                         click would go on to end the next input or wait. Returns 1 after the bound.
set(KESTRIN_XVFB_START [=[
unset SDL_VIDEODRIVER
# Nothing may depend on the caller's locale: the game and the shell run in the C locale, as on
# a fresh machine, and the X tools in C.UTF-8, without which they print "(failure in
# conversion from UTF8_STRING ...)" in place of a UTF-8 window name.
export LC_ALL=C
unset LANGUAGE
xwininfo() { LC_ALL=C.UTF-8 command xwininfo "$@"; }
xprop() { LC_ALL=C.UTF-8 command xprop "$@"; }
xdotool() { LC_ALL=C.UTF-8 command xdotool "$@"; }
]=])
string(APPEND KESTRIN_XVFB_START "${KESTRIN_GAME_SHELL}" [=[
send_once() {
  sent_until=$1
  shift
  eval "$sent_until" && fail "\"$sent_until\" held before xdotool $* was sent"
  xdotool "$@"
  wait_for eval "$sent_until"
}
window=""
find_window() {
  for w in $(xdotool search --pid $pid 2>/dev/null); do
    if xdotool getwindowgeometry $w 2>/dev/null | grep -q "Geometry: $1"; then window=$w; return 0; fi
  done
  return 1
}
]=])

# The lines that end a test's shell script once the game ($pid) was asked to end: its status
# becomes the script's, with its log shown.
set(KESTRIN_XVFB_FINISH [=[
status=0
wait $pid || status=$?
echo "exit status $status"
cat "$WORK/kestrin.log"
exit $status
]=])

# The server has only its built-in fonts, whatever font packages the machine has (openbox brings
# some), so that no test depends on which core X fonts the machine happens to have. It does
# not reset when its last client leaves: a program started right after the game ended would
# find no display while it resets.
set(KESTRIN_XVFB_SERVER "-noreset -fp built-ins -screen 0 1280x1024x24")

# Starts a server of the test's own: Xvfb picks a free display itself (-displayfd) and says
# which once it is ready, so tests that start at the same moment never share one (xvfb-run -a
# can hand two of them the same number, and the first to end takes the other's server away).
# Runs "$1" under it with DISPLAY set, then stops the server; the script's status is the result.
set(KESTRIN_XVFB_LAUNCH [=[
ready=$(mktemp)
"$XVFB" -displayfd 3 -nolisten tcp $XVFB_ARGS 3>"$ready" 2>"$ready.log" &
server=$!
deadline=$(( $(date +%s) + BOUND ))
until [ -s "$ready" ]; do
  kill -0 $server 2>/dev/null || { echo "Xvfb did not start: $(cat "$ready.log")"; exit 3; }
  [ "$(date +%s)" -lt "$deadline" ] || { echo "Xvfb did not become ready"; kill $server; exit 3; }
  sleep 0.05
done
DISPLAY=:$(head -n 1 "$ready")
export DISPLAY
sh -c "$1"
status=$?
kill $server 2>/dev/null
wait $server 2>/dev/null
rm -f "$ready" "$ready.log"
exit $status
]=])

# Runs the shell script (after KESTRIN_XVFB_START) under a virtual X server of its own with
# KESTRIN, BOUND and the given VAR=value pairs set; a status other than 0 fails the test. The
# whole run is bounded only against hangs, well above the waits of the script.
function(kestrin_run_under_xvfb name script)
  if(NOT XVFB)
    message(FATAL_ERROR "${name}: Xvfb is needed (tools/setup.sh installs it)")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "LSAN_OPTIONS=detect_leaks=0" KESTRIN=${KESTRIN} BOUND=${KESTRIN_XVFB_BOUND}
            XVFB=${XVFB} "XVFB_ARGS=${KESTRIN_XVFB_SERVER}" ${ARGN}
            sh -c "${KESTRIN_XVFB_LAUNCH}" kestrin-xvfb "${KESTRIN_XVFB_START}${script}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output
    TIMEOUT 1800)
  message("${output}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name}: failed (${result})")
  endif()
endfunction()

# Runs the shell script (after KESTRIN_XVFB_START) with KESTRIN, BOUND, XVFB, XVFB_ARGS and the
# given VAR=value pairs set, for tests whose rounds each start an X server of their own (and
# stop or kill it under the game); a status other than 0 fails the test.
function(kestrin_run_with_own_servers name script)
  if(NOT XVFB)
    message(FATAL_ERROR "${name}: Xvfb is needed (tools/setup.sh installs it)")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "LSAN_OPTIONS=detect_leaks=0" KESTRIN=${KESTRIN} BOUND=${KESTRIN_XVFB_BOUND}
            XVFB=${XVFB} "XVFB_ARGS=${KESTRIN_XVFB_SERVER}" ${ARGN}
            sh -c "${KESTRIN_XVFB_START}${script}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output
    TIMEOUT 1800)
  message("${output}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name}: failed (${result})")
  endif()
endfunction()

# Runs the shell script (after KESTRIN_GAME_SHELL) with the program headless (SDL's dummy video
# and audio, no log window), leak checks on, KESTRIN, BOUND and the given VAR=value pairs set; a
# status other than 0 fails the test.
function(kestrin_run_headless name script)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KESTRIN_LOG_WINDOW=0
            KESTRIN=${KESTRIN} BOUND=${KESTRIN_XVFB_BOUND}
            "LSAN_OPTIONS=suppressions=${SOURCE_DIR}/tests/scripts/lsan.supp:print_suppressions=0" ${ARGN}
            sh -c "${KESTRIN_GAME_SHELL}${script}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output
    TIMEOUT 1800)
  message("${output}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name}: failed (${result})")
  endif()
endfunction()
