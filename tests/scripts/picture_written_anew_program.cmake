# The program itself (headless) shows a picture another program wrote anew while the game ran:
# the game shows save/pic.png (the star), says so, and waits for save/go.txt; meanwhile this test
# replaces the picture with the box, as a tool would (a new file moved over the name), and
# writes go.txt. A second layer of save/pic.png then shows the box beside the first, which keeps
# the star; the game saves a screenshot of that and ends. A game that makes the two layers of the
# star and the box by their own names saves the same screenshot.
include(${CMAKE_CURRENT_LIST_DIR}/common/XvfbGame.cmake)
set(pngdiff ${BINARY_DIR}/tools/kestrin-pngdiff)
set(work ${BINARY_DIR}/tmp/picture_written_anew_program)
file(REMOVE_RECURSE ${work})

set(ini "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=200\nHEIGHT=80\n")
set(ending "[flip]\n[wait time=100]\n[takess]\n[savess file=final]\n[exit]\n")
foreach(game written want)
  file(MAKE_DIRECTORY ${work}/${game}/save)
  file(COPY ${SOURCE_DIR}/sample/image/star.png ${SOURCE_DIR}/sample/image/box.png DESTINATION ${work}/${game})
  file(WRITE ${work}/${game}/system.ini "${ini}")
endforeach()
file(COPY ${SOURCE_DIR}/sample/image/star.png DESTINATION ${work}/written/save)
file(RENAME ${work}/written/save/star.png ${work}/written/save/pic.png)
file(WRITE ${work}/written/main.iet "[debug mode=1 level=1]
[lyc id=a file=save/pic.png]
[flip]
[debugprint level=1 data=shown]
[var name=go data=0]
[loop estimate=\"go==0\"]
[wait time=20]
[var name=go system=file_exist file=\"save/go.txt\"]
[/loop]
[lyc id=b file=save/pic.png]
[lyprop id=b left=100]
${ending}")
file(WRITE ${work}/want/main.iet "[lyc id=a file=star.png]\n[lyc id=b file=box.png]\n[lyprop id=b left=100]\n${ending}")

set(script [=[
for game in written want; do
  LOG="$WORK/$game.txt"
  "$KESTRIN" "$WORK/$game" > "$LOG" 2>&1 &
  pid=$!
  if [ $game = written ]; then
    wait_for logged "shown" || fail "the game never said it shows the picture"
    cp "$WORK/written/box.png" "$WORK/written/save/pic.tmp"
    mv "$WORK/written/save/pic.tmp" "$WORK/written/save/pic.png"
    : > "$WORK/written/save/go.txt"
  fi
  wait_for ended || fail "the $game game did not end"
  status=0
  wait $pid || status=$?
  [ $status -eq 0 ] || fail "the $game game ended with status $status"
  [ -f "$WORK/$game/save/final.png" ] || fail "the $game game saved no screenshot"
done
exit 0
]=])
kestrin_run_headless(picture_written_anew_program "${script}" WORK=${work})

execute_process(COMMAND ${pngdiff} ${work}/want/save/final.png ${work}/written/save/final.png 0
                RESULT_VARIABLE differs OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "picture_written_anew_program: a layer of the picture written anew by another program "
                      "does not show it (files in ${work}): ${report}")
endif()
