# A game holding 28 variables of 16 MiB (448 MiB, inside the variables' limit) saves its state
# and a second run loads it back, both under an address space of 2 GiB: the save must not
# need copies of the state beside it, nor the load more than the file and the state it
# decodes. The second run goes on after the save, measures a loaded variable and ends (status
# 0), its global save holding what it found. Under the sanitizers, whose shadow memory takes
# terabytes of address space, the limit is left off.
set(game ${BINARY_DIR}/tmp/large_save)
file(REMOVE_RECURSE ${game})
file(MAKE_DIRECTORY ${game})
set(ini "[SYSTEM]\nBOOT=BOOTFILE\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=64\nHEIGHT=48\n")
string(REPLACE BOOTFILE main.iet first "${ini}")
string(REPLACE BOOTFILE load.iet second "${ini}")
file(WRITE ${game}/system_first.ini "${first}")
file(WRITE ${game}/system_second.ini "${second}")
# 23 doublings of "ab" make 16 MiB, the longest string a script builds.
set(variables "")
foreach(i RANGE 27)
  string(APPEND variables "[var name=v${i} data=\"$x+''\"]\n")
endforeach()
file(WRITE ${game}/main.iet "[debug mode=1 level=1]
[var name=x data=ab]
[var name=n data=0]
[loop estimate=\"n<23\"]
[var name=x data=\"$x+x\"]
[var name=n data=\"$n+1\"]
[/loop]
${variables}[var name=x data=0]
[save file=big.dat]
[var name=g.runs data=\"$g.runs+1\"]
[var name=g.length system=length source=$v27]
[var name=g.last system=substr source=$v0 position=16777214 length=2]
[exit]
")
file(WRITE ${game}/load.iet "[debug mode=1 level=1]\n[load file=big.dat]\n")

execute_process(COMMAND ldd ${KESTRIN} OUTPUT_VARIABLE libraries ERROR_QUIET)
if(libraries MATCHES "libasan")
  set(space unlimited)
else()
  set(space 2097152)
endif()

set(script [=[
ulimit -v "$SPACE" || { echo "ulimit -v $SPACE failed"; exit 125; }
for run in first second; do
  cp "$GAME/system_$run.ini" "$GAME/system.ini"
  LOG="$GAME/$run.txt"
  start=$(date +%s%N)
  "$KESTRIN" "$GAME" 2>"$LOG" &
  pid=$!
  wait_for ended || fail "the $run run did not end"
  status=0
  wait $pid || status=$?
  echo "$run run: ended with status $status after $(( ($(date +%s%N) - start) / 1000000 )) ms"
  [ $status -eq 0 ] || fail "the $run run ended with status $status"
  [ -f "$GAME/save/big.dat" ] || fail "no save after the $run run"
  echo "save: $(wc -c < "$GAME/save/big.dat") bytes"
done
exit 0
]=])
include(${CMAKE_CURRENT_LIST_DIR}/common/XvfbGame.cmake)
kestrin_run_headless(large_save "${script}" GAME=${game} SPACE=${space})

foreach(run first second)
  file(READ ${game}/${run}.txt log)
  if(log MATCHES "bad_alloc|terminate called|セーブデータ")
    message(FATAL_ERROR "large_save: the ${run} run failed to save or load:\n${log}")
  endif()
endforeach()
file(SIZE ${game}/save/big.dat size)
if(size LESS 469762048)
  message(FATAL_ERROR "large_save: the save holds ${size} bytes, fewer than the 448 MiB of its variables")
endif()
# Run one counted 1 after its save, run two 2 after the load: the variables came back whole.
file(READ ${game}/save/saveg.dat saved HEX)
foreach(pair "g.runs;2" "g.length;16777216" "g.last;ab")
  list(GET pair 0 name)
  list(GET pair 1 value)
  string(LENGTH "${value}" length)
  string(HEX "${name}" hexName)
  string(HEX "${value}" hexValue)
  # name, then the value's int32 length (little-endian) and bytes.
  math(EXPR length "${length}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${length}" 2 -1 length)
  string(LENGTH "${length}" digits)
  if(digits EQUAL 1)
    set(length "0${length}")
  endif()
  if(NOT saved MATCHES "${hexName}${length}000000${hexValue}")
    message(FATAL_ERROR "large_save: after the load the global save lacks ${name}=${value}")
  endif()
endforeach()
file(REMOVE_RECURSE ${game})
