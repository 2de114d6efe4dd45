# A read-only game (a read-only bind mount, as a disc, a stick or an image mounted where the
# system chooses) saves to the player's data folder, and finds its saves wherever it is mounted
# next; the real binary each run, in a private mount namespace:
#   1. mounted at A, run 1 counts g.runs=1 and saves a slot;
#   2. mounted at B instead (A gone): run 2 finds g.runs=2 and its slot, and a line says the saves
#      came along from A;
#   3. another game (other code) mounted at A, a folder of the same last name: it gets nothing of
#      them (g.runs=1, no slot) and the first game's saves are untouched;
#   4. the first game also mounted at C while B holds it (two copies): both share the saves.
include(${SOURCE_DIR}/tests/scripts/common/MountedGame.cmake)
set(out "${BINARY_DIR}/tmp/save_folder_moved_game")
kestrin_mounted_folders("${out}" src other)
set(main "${kestrin_counting_game}")
file(WRITE "${out}/src/game/system.ini" "[WINDOW]\r\nWIDTH=160\r\nHEIGHT=120\r\n")
file(WRITE "${out}/src/game/main.iet" "${main}")
file(WRITE "${out}/src/game/sub.iet" "[return]\n")
# The other game: the same files, one script differs by a byte.
file(WRITE "${out}/other/game/system.ini" "[WINDOW]\r\nWIDTH=160\r\nHEIGHT=120\r\n")
file(WRITE "${out}/other/game/main.iet" "${main}")
file(WRITE "${out}/other/game/sub.iet" "[return]\r")

set(script [=[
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
kestrin_mounted_runs(save_folder_moved_game "${out}" "${script}")
if(kestrin_mounted_skipped)
  return()
endif()

set(failed "")

kestrin_check_run(one "debugprint 1\n" "!slot-found" "cannot be written; saving to ${out}/xdg/kestrin/game-")
kestrin_check_run(two "debugprint 2\n" "debugprint slot-found"
      "this game was at ${out}/A/game before (its code is the same): its saves in ")
kestrin_check_run(other "debugprint 1\n" "!slot-found" "!this game was at")
kestrin_check_run(copy "debugprint 3\n" "debugprint slot-found" "the same game is also at ${out}/B/game: both keep their saves")
kestrin_check_run(again "debugprint 4\n" "debugprint slot-found" "!the same game is also at" "!this game was at")
kestrin_check_same_folder(one:two one:copy one:again)
if("${other_folder}" STREQUAL "${one_folder}")
  string(APPEND failed "\n  the other game saved in the first game's folder: ${other_folder}")
endif()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
file(REMOVE_RECURSE "${out}")
