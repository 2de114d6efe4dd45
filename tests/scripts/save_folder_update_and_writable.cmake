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
include(${SOURCE_DIR}/tests/scripts/common/MountedGame.cmake)
set(out "${BINARY_DIR}/tmp/save_folder_update_and_writable")
kestrin_mounted_folders("${out}" src update)
set(main "${kestrin_counting_game}")
foreach(game src update)
  file(WRITE "${out}/${game}/game/system.ini" "[WINDOW]\r\nWIDTH=160\r\nHEIGHT=120\r\n")
  file(WRITE "${out}/${game}/game/sub.iet" "[return]\n")
endforeach()
file(WRITE "${out}/src/game/main.iet" "${main}")
file(WRITE "${out}/update/game/main.iet" "[var name=updated data=1]\n${main}")

set(script [=[
for name in movie/op.mja font/gothic_24.rft movie/ed.asf image/cg.psd; do
  for game in src update; do
    mkdir -p "$game/game/$(dirname $name)"
    truncate -s 100M "$game/game/$name" || exit 3
  done
done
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
kestrin_mounted_runs(save_folder_update_and_writable "${out}" "${script}")
if(kestrin_mounted_skipped)
  return()
endif()

set(failed "")

kestrin_check_run(one "debugprint 1\n" "!slot-found" "cannot be written; saving to ${out}/xdg/kestrin/game-" "!found by its path alone")
kestrin_check_run(moved "debugprint 2\n" "debugprint slot-found" "!found by its path alone"
      "this game was at ${out}/A/game before (its code is the same): its saves in ")
kestrin_check_run(update "debugprint 1\n" "!slot-found" "!this game was at"
      "holds the saves of a game that was at ${out}/B/game and is there no more"
      "[message box] 別の場所のセーブデータ: " " (was at ${out}/B/game)\n-> ${out}/xdg/kestrin/game-")
kestrin_check_run(movedin "debugprint 3\n" "debugprint slot-found" "are taken in" "![message box]")
kestrin_check_run(writable "debugprint 4\n" "debugprint slot-found" "${out}/C/game can be written now, but this game's saves are in ")
kestrin_check_same_folder(one:moved update:movedin update:writable)
if("${update_folder}" STREQUAL "${one_folder}")
  string(APPEND failed "\n  the update took the first version's folder by itself: ${update_folder}")
endif()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
file(REMOVE_RECURSE "${out}")
