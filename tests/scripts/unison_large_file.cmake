# "unison" of a save file far larger than the memory the sync may take, against the tests'
# server on 127.0.0.1, with the program's peak memory measured (its maximum resident set):
# - a 512 MiB sparse file goes up whole (the server counts what came: the file between the
#   body's head and its closing delimiter) while the program stays far below the file's size;
# - SIGTERM while a 1 GiB file goes up to a server that reads slowly ends the sync at once: the
#   game leaves (status 0, the global save written), again without taking the file's size;
# - answers of 250 MB of which only the first fields count (the information query's "OK" and
#   time, the upload's "OK") let the sync go on as short ones do, without taking their size.
# The time SIGTERM took is shown, not judged.
include(${CMAKE_CURRENT_LIST_DIR}/common/XvfbGame.cmake)
set(work ${BINARY_DIR}/tmp/unison_large_file)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

set(script [=[
store="$WORK/store"
mkdir -p "$store"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$SOURCE/tests/network/http_test_server.py" "$port" "$store" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null' EXIT
accepts() { python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])))' "$port" 2>/dev/null; }
wait_for accepts || fail "the test server took no connection"

# The game of a round: its save folder holds big.dat of the given size, sparse; it syncs it
# against the server path given, then says so and ends (or waits to be closed).
make_game() {
  GAME="$WORK/$1"
  mkdir -p "$GAME/save"
  printf '[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=64\nHEIGHT=48\n' >"$GAME/system.ini"
  printf '[debug mode=1 level=1]\n[var name=g.saved data=kept]\n[unison file=big.dat server="http://127.0.0.1:%s/%s" appname=g id=p pass=secret]\n[debugprint data="synced"]\n%s\n' \
    "$port" "$2" "$4" >"$GAME/main.iet"
  truncate -s "$3" "$GAME/save/big.dat" || fail "no sparse file of $3 bytes"
  LOG="$GAME/stderr.txt"
}
# Starts the game under a meter that notes its exit status and maximum resident set (KiB) in
# $GAME/usage once it ended; $pid is the game, $meter the meter.
start_measured() {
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
  echo "$(basename $GAME): status $status, peak $(( peak / 1024 )) MiB"
  [ $status -eq 0 ] || fail "$GAME: the game ended with status $status"
  [ $peak -lt $(( LIMIT_MIB * 1024 )) ] || fail "$GAME: the game took $(( peak / 1024 )) MiB, more than $LIMIT_MIB MiB"
  [ -f "$GAME/save/saveg.dat" ] || fail "$GAME: the game ended without its leave (no saveg.dat)"
}

make_game whole bigsave 536870912 "[exit]"
start_measured
wait_for ended || fail "the upload did not end"
finish_measured
logged "debugprint synced" || fail "the game did not go on after the sync"
read declared received file closed <"$store/bigsave.txt" || fail "the server noted no upload"
echo "server: $received of $declared bytes, $file in the file part, closed $closed"
[ "$received" = "$declared" ] && [ "$file" = 536870912 ] && [ "$closed" = 1 ] || fail "the upload was not the file whole"

make_game close slowsave 1073741824 "[wait time=100000000]"
start_measured
wait_for test -e "$store/slowsave.receiving" || fail "the upload did not start"
start=$(date +%s%N)
kill -TERM $pid
finish_measured
echo "SIGTERM to the end of the game: $(( ($(date +%s%N) - start) / 1000000 )) ms"
logged "unison: a request to close the game ended the exchange" || fail "the upload was not ended by the close request"

make_game answers tailed 11 "[exit]"
start_measured
wait_for ended || fail "the sync with long answers did not end"
finish_measured
logged "debugprint synced" || fail "the game did not go on after the sync with long answers"
grep -q 'name="filename"' "$store/tailed.raw" || fail "the file did not go up after the long answer to the query"
exit 0
]=])

# The sanitizers' shadow memory adds to the peak of any run; their quarantine of freed blocks
# (every piece sent is one) is made small above, so that it does not stand for the engine's own.
execute_process(COMMAND ldd ${KESTRIN} OUTPUT_VARIABLE libraries ERROR_QUIET)
if(libraries MATCHES "libasan")
  set(limit 256)
else()
  set(limit 96)
endif()
kestrin_run_headless(unison_large_file "${script}" WORK=${work} SOURCE=${SOURCE_DIR} LIMIT_MIB=${limit})
file(REMOVE_RECURSE ${work})
