# A read-only game (a read-only bind mount, as a disc, a stick or an image mounted where the
# system chooses) saves to the player's data folder, and finds its saves wherever it is mounted
# next; the real binary each run, in a private mount namespace:
#   1. mounted at A, run 1 counts g.runs=1 and saves a slot;
#   2. mounted at B instead (A gone): run 2 finds g.runs=2 and its slot, and a line says the saves
#      came along from A;
#   3. another game (other code) mounted at A, a folder of the same last name: it gets nothing of
#      them (g.runs=1, no slot) and the first game's saves are untouched;
#   4. the first game also mounted at C while B holds it (two copies): both share the saves.
# Mounting needs a mount namespace: as root (CI) "unshare -m", else "unshare -rm" where user
# namespaces are allowed. Only where the kernel refuses both is the test skipped, saying why.
set(out "${BINARY_DIR}/tmp/save_folder_moved_game")
file(REMOVE_RECURSE "${out}")
file(MAKE_DIRECTORY "${out}/src/game" "${out}/other/game" "${out}/xdg")
foreach(mount A B C)
  file(MAKE_DIRECTORY "${out}/${mount}/game")
endforeach()
set(main [=[
[debug mode=1]
[var system=file_exist name=slot file=slot.dat save=1]
[var name=g.runs data="$g.runs+1"]
[debugprint data=$g.runs]
[if estimate="slot==1"][debugprint data=slot-found][/if]
[save file=slot.dat]
[exit]
]=])
file(WRITE "${out}/src/game/system.ini" "[WINDOW]\r\nWIDTH=160\r\nHEIGHT=120\r\n")
file(WRITE "${out}/src/game/main.iet" "${main}")
file(WRITE "${out}/src/game/sub.iet" "[return]\n")
# The other game: the same files, one script differs by a byte.
file(WRITE "${out}/other/game/system.ini" "[WINDOW]\r\nWIDTH=160\r\nHEIGHT=120\r\n")
file(WRITE "${out}/other/game/main.iet" "${main}")
file(WRITE "${out}/other/game/sub.iet" "[return]\r")

set(script [=[
set -u
cd "$OUT"
mount_ro() { mount --bind "$1" "$2" && mount -o remount,bind,ro "$2"; }
run() {  # run NAME PATH
  env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_DATA_HOME="$OUT/xdg" \
    "LSAN_OPTIONS=suppressions=$SOURCE/tests/scripts/lsan.supp:print_suppressions=0" \
    "$KESTRIN" "$2" /fsr 2>"$OUT/$1.txt"
  echo "status $?" >>"$OUT/$1.txt"
}
mount_ro src/game A/game || exit 3
touch A/game/probe 2>/dev/null && { echo "the bind mount is not read-only"; exit 4; }
run one "$OUT/A/game"
umount A/game
mount_ro src/game B/game || exit 3
run two "$OUT/B/game"
mount_ro other/game A/game || exit 3
run other "$OUT/A/game"
mount_ro src/game C/game || exit 3
run copy "$OUT/C/game"
run again "$OUT/B/game"
exit 0
]=])
file(WRITE "${out}/mounts.sh" "${script}")
set(env OUT=${out} KESTRIN=${KESTRIN} SOURCE=${SOURCE_DIR})
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(uid STREQUAL "0")
  set(unshare unshare -m)
else()
  set(unshare unshare -rm)
endif()
execute_process(COMMAND ${unshare} true RESULT_VARIABLE can ERROR_VARIABLE why)
if(NOT can EQUAL 0)
  message("save_folder_moved_game: skipped (the kernel refuses a mount namespace to \"${unshare}\": ${why})")
  return()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${unshare} bash "${out}/mounts.sh"
                RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE said TIMEOUT 600)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "save_folder_moved_game: the mounts failed (${rc}): ${said}")
endif()

set(failed "")
function(check run)
  file(READ "${out}/${run}.txt" err)
  string(REGEX MATCH "Kestrin: save folder [^\n]*" folder "${err}")
  set(${run}_folder "${folder}" PARENT_SCOPE)
  set(problems "")
  if(NOT err MATCHES "status 0\n")
    string(APPEND problems "\n  it did not end with status 0")
  endif()
  foreach(want ${ARGN})
    if(want MATCHES "^!(.*)")
      string(FIND "${err}" "${CMAKE_MATCH_1}" at)
      if(NOT at EQUAL -1)
        string(APPEND problems "\n  it says \"${CMAKE_MATCH_1}\"")
      endif()
    else()
      string(FIND "${err}" "${want}" at)
      if(at EQUAL -1)
        string(APPEND problems "\n  it does not say \"${want}\"")
      endif()
    endif()
  endforeach()
  if(problems)
    set(failed "${failed}\n${run}:${problems}\n--- stderr:\n${err}" PARENT_SCOPE)
  endif()
endfunction()

check(one "debugprint 1\n" "!slot-found" "cannot be written; saving to ${out}/xdg/kestrin/game-")
check(two "debugprint 2\n" "debugprint slot-found"
      "this game was at ${out}/A/game before (its code is the same): its saves in ")
check(other "debugprint 1\n" "!slot-found" "!this game was at")
check(copy "debugprint 3\n" "debugprint slot-found" "the same game is also at ${out}/B/game: both keep their saves")
check(again "debugprint 4\n" "debugprint slot-found" "!the same game is also at" "!this game was at")
foreach(pair "one;two" "one;copy" "one;again")
  list(GET pair 0 a)
  list(GET pair 1 b)
  if(NOT "${${a}_folder}" STREQUAL "${${b}_folder}")
    string(APPEND failed "\n  runs ${a} and ${b} saved to different folders: ${${a}_folder} / ${${b}_folder}")
  endif()
endforeach()
if("${other_folder}" STREQUAL "${one_folder}")
  string(APPEND failed "\n  the other game saved in the first game's folder: ${other_folder}")
endif()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
file(REMOVE_RECURSE "${out}")
