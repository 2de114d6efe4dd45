# A read-only game (a read-only bind mount, as a disc, a stick or an image) through its life, the
# real binary each run, in a private mount namespace:
#   1. with 400 MB of its own movies and fonts, ASF movies and Photoshop pictures (sparse files),
#      mounted at A: run 1 counts g.runs=1 and saves a slot;
#   2. mounted at B instead (A gone): its code is read, not its media, and the saves come along
#      (g.runs=2, the slot);
#   3. its update (one script line added) mounted at C, B gone: it starts with no saves of its own
#      (g.runs=1, no slot), and the player is told, in the box and the log, where the saves are and
#      to move the folder into the update's;
#   4. the folder moved in as told: its files are taken in (g.runs=3, the slot);
#   5. the update mounted writable at the same path (as after "chmod -R u+w"): it keeps the saves
#      of its path, with a line (g.runs=4, the slot).
# Mounting needs a mount namespace: as root (CI) "unshare -m", else "unshare -rm" where user
# namespaces are allowed. Only where the kernel refuses both is the test skipped, saying why.
set(out "${BINARY_DIR}/tmp/save_folder_update_and_writable")
file(REMOVE_RECURSE "${out}")
file(MAKE_DIRECTORY "${out}/src/game" "${out}/update/game" "${out}/xdg")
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
foreach(game src update)
  file(WRITE "${out}/${game}/game/system.ini" "[WINDOW]\r\nWIDTH=160\r\nHEIGHT=120\r\n")
  file(WRITE "${out}/${game}/game/sub.iet" "[return]\n")
endforeach()
file(WRITE "${out}/src/game/main.iet" "${main}")
file(WRITE "${out}/update/game/main.iet" "[var name=updated data=1]\n${main}")

set(script [=[
set -u
cd "$OUT"
for name in movie/op.mja font/gothic_24.rft movie/ed.asf image/cg.psd; do
  for game in src update; do
    mkdir -p "$game/game/$(dirname $name)"
    truncate -s 100M "$game/game/$name" || exit 3
  done
done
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
run moved "$OUT/B/game"
umount B/game
mount_ro update/game C/game || exit 3
run update "$OUT/C/game"
# The player moves the folder the box names into the update's, as it says.
former=$(sed -n 's/^.*save folder: \(.*\) holds the saves of a game that was at .*$/\1/p' update.txt | head -n 1)
into=$(sed -n 's/^Kestrin: save folder //p' update.txt)
[ -n "$former" ] && [ -d "$former" ] && [ -d "$into" ] || { echo "no folder named to move: '$former' '$into'"; exit 5; }
mv "$former" "$into/"
run movedin "$OUT/C/game"
umount C/game
mount --bind update/game C/game || exit 3
run writable "$OUT/C/game"
umount C/game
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
  message("save_folder_update_and_writable: skipped (the kernel refuses a mount namespace to \"${unshare}\": ${why})")
  return()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${unshare} bash "${out}/mounts.sh"
                RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE said TIMEOUT 600)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "save_folder_update_and_writable: the mounts failed (${rc}): ${said}")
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

check(one "debugprint 1\n" "!slot-found" "cannot be written; saving to ${out}/xdg/kestrin/game-" "!found by its path alone")
check(moved "debugprint 2\n" "debugprint slot-found" "!found by its path alone"
      "this game was at ${out}/A/game before (its code is the same): its saves in ")
check(update "debugprint 1\n" "!slot-found" "!this game was at"
      "holds the saves of a game that was at ${out}/B/game and is there no more"
      "[message box] 別の場所のセーブデータ: " " (was at ${out}/B/game)\n-> ${out}/xdg/kestrin/game-")
check(movedin "debugprint 3\n" "debugprint slot-found" "are taken in" "![message box]")
check(writable "debugprint 4\n" "debugprint slot-found" "${out}/C/game can be written now, but this game's saves are in ")
foreach(pair "one;moved" "update;movedin" "update;writable")
  list(GET pair 0 a)
  list(GET pair 1 b)
  if(NOT "${${a}_folder}" STREQUAL "${${b}_folder}")
    string(APPEND failed "\n  runs ${a} and ${b} saved to different folders: ${${a}_folder} / ${${b}_folder}")
  endif()
endforeach()
if("${update_folder}" STREQUAL "${one_folder}")
  string(APPEND failed "\n  the update took the first version's folder by itself: ${update_folder}")
endif()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
file(REMOVE_RECURSE "${out}")
