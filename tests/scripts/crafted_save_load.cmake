# The program itself loads crafted global saves ("saveg.dat", valid and passing every check) at
# its start: 2 M variables with empty values (about 33 MiB), and one script file's list of 40 M
# read blocks (about 153 MiB) with a few variables. Each is loaded twice:
# - by a game that ends at once, with the peak memory measured (its maximum resident set): the
#   load takes the file's bytes and the state it builds, not a copy of every entry on top;
# - by a game that waits, with SIGTERM sent as soon as the program catches it (before or while
#   the load runs), and for the variables once more while the load sets them: the load gives
#   way to the close, the game leaves (status 0), and the file on disk is the crafted one byte
#   for byte (a part loaded is never written back over it).
# The time SIGTERM took is shown, not judged.
include(${CMAKE_CURRENT_LIST_DIR}/common/XvfbGame.cmake)
set(work ${BINARY_DIR}/tmp/crafted_save_load)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

set(script [=[
# The game of a round: its saveg.dat is made by the generator with the given arguments and a
# copy of it kept beside the game.
make_game() {
  GAME="$WORK/$1"
  shift
  mkdir -p "$GAME/save"
  printf '[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=64\nHEIGHT=48\n' >"$GAME/system.ini"
  python3 "$SOURCE/tools/make_crafted_save.py" "$GAME/crafted.dat" "$@" || fail "the generator failed"
  LOG="$GAME/stderr.txt"
}
# Starts the game under a meter that notes its exit status and maximum resident set (KiB) in
# $GAME/usage once it ended; $pid is the game, $meter the meter.
start_measured() {
  cp "$GAME/crafted.dat" "$GAME/save/saveg.dat"
  rm -f "$GAME/usage" "$GAME/usage.pid"
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=16" python3 "$SOURCE/tests/scripts/common/run_measured.py" \
    "$LOG" "$GAME/usage" "$KESTRIN" "$GAME" &
  meter=$!
  pid=""
  wait_for test -s "$GAME/usage.pid" || fail "the game did not start"
  pid=$(cat "$GAME/usage.pid")
}
# The game's status and peak ($status, $peak in KiB) once it ended.
finish_measured() {
  wait $meter
  read status peak <"$GAME/usage" || fail "no usage noted for $GAME"
  echo "$(basename $GAME) ($1): status $status, peak $(( peak / 1024 )) MiB"
  [ $status -eq 0 ] || fail "$GAME: the game ended with status $status"
}
# True once the game catches SIGTERM (its handler is in place: a signal no longer kills it).
catches_term() {
  mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' /proc/$pid/status 2>/dev/null)
  [ -n "$mask" ] && [ $(( 0x$mask & 0x4000 )) -ne 0 ]
}

# The game's resident set in KiB.
resident() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\).*/\1/p' /proc/$pid/status 2>/dev/null; }
# SIGTERM to the game, then its end; the load must have given way and left the file whole.
term_during_load() {
  start=$(date +%s%N)
  kill -TERM $pid
  finish_measured "$1"
  echo "SIGTERM to the end of the game: $(( ($(date +%s%N) - start) / 1000000 )) ms"
  logged "saveg.dat: 終了が要求されたため、セーブデータの読み込みを中断しました。" || fail "$GAME: the load was not stopped by the close request"
  cmp -s "$GAME/crafted.dat" "$GAME/save/saveg.dat" || fail "$GAME: saveg.dat was written over"
  [ ! -e "$GAME/save/saveg.dat.broken" ] || fail "$GAME: saveg.dat was set aside"
}

# A round: the peak limit in MiB, whether SIGTERM also comes while the variables are being
# set (yes or no), the game's name and the generator's arguments.
round() {
  limit_mib=$1
  during=$2
  shift 2
  make_game "$@"
  size=$(( $(stat -c %s "$GAME/crafted.dat") / 1048576 ))

  printf '[exit]\n' >"$GAME/main.iet"
  start_measured
  wait_for ended || fail "$GAME: the load did not end"
  finish_measured "a file of $size MiB loaded"
  [ $peak -lt $(( limit_mib * 1024 )) ] || fail "$GAME: the load took $(( peak / 1024 )) MiB, more than $limit_mib MiB"

  printf '[wait time=100000000]\n' >"$GAME/main.iet"
  start_measured
  # Looked for without a pause: the signal must come before the load could end.
  deadline=$(( $(date +%s) + BOUND ))
  until catches_term; do
    ended && fail "$GAME: the game ended before it caught SIGTERM"
    [ "$(date +%s)" -lt "$deadline" ] || fail "$GAME: the game never caught SIGTERM"
  done
  term_during_load "SIGTERM at its start"

  [ "$during" = yes ] || return 0
  # The file read whole and a good part of the variables set (the table grows by some 240 MiB in
  # all): the load is under way. Looked for without a pause, as above.
  start_measured
  deadline=$(( $(date +%s) + BOUND ))
  until catches_term; do
    ended && fail "$GAME: the game ended before it caught SIGTERM"
    [ "$(date +%s)" -lt "$deadline" ] || fail "$GAME: the game never caught SIGTERM"
  done
  # Measured from what the program held then (the sanitizers' own memory is mapped by then).
  base=$(resident)
  until [ "$(resident)" -gt $(( base + (size + 64) * 1024 )) ] 2>/dev/null; do
    ended && fail "$GAME: the game ended before its load grew"
    [ "$(date +%s)" -lt "$deadline" ] || fail "$GAME: the load never grew"
  done
  term_during_load "SIGTERM while it set the variables"
}

round $VARIABLES_LIMIT_MIB yes variables --variables 2000000
round $BLOCKS_LIMIT_MIB no blocks --blocks 40000000 --variables 1000
exit 0
]=])

# The variables' table takes about 120 bytes a variable whatever the file holds; the read
# blocks, four bytes an index as in the file. The sanitizers' shadow memory and their bigger
# blocks add to the peak.
execute_process(COMMAND ldd ${KESTRIN} OUTPUT_VARIABLE libraries ERROR_QUIET)
if(libraries MATCHES "libasan")
  set(variables_limit 680)
  set(blocks_limit 560)
else()
  set(variables_limit 340)
  set(blocks_limit 400)
endif()
kestrin_run_headless(crafted_save_load "${script}" WORK=${work} SOURCE=${SOURCE_DIR}
                     VARIABLES_LIMIT_MIB=${variables_limit} BLOCKS_LIMIT_MIB=${blocks_limit})
file(REMOVE_RECURSE ${work})
