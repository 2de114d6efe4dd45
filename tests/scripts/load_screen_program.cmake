# The screen a loaded game shows, with the program itself (headless, its own save folder).
# The first run makes a background and a window layer, flips, saves, and writes what the
# screen shows as PNG ("savess"). The second run loads that save without a transition: the
# game goes on right after the save and writes the screen again, which equals the saved one.
# A screenshot taken before the first flip (black) shows that the pictures show something.
set(pngdiff ${BINARY_DIR}/tools/kestrin-pngdiff)
set(game ${BINARY_DIR}/tmp/load_screen_program)
file(REMOVE_RECURSE ${game})
file(MAKE_DIRECTORY ${game})
file(COPY ${SOURCE_DIR}/sample/image/day.png ${SOURCE_DIR}/sample/image/box.png DESTINATION ${game})
file(WRITE ${game}/system.ini "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n[WINDOW]\nWIDTH=160\nHEIGHT=120\n")
# g.run is kept on disk: 1 once the first run has saved.
file(WRITE ${game}/main.iet [=[
[if estimate="g.run==1"]
[load file=one.dat]
[exit]
[/if]
[wait time=100]
[takess]
[savess file=black]
[lyc id=bg file=day.png]
[lyc id=win file=box.png]
[lyprop id=win left=40 top=20]
[flip]
[save file=one.dat]
[wait time=200]
[takess]
[if estimate="g.run==1"]
[savess file=loaded]
[exit]
[/if]
[savess file=saved]
[var name=g.run data=1]
[exit]
]=])

function(play log)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KESTRIN_LOG_WINDOW=0
                          "LSAN_OPTIONS=suppressions=${SOURCE_DIR}/tests/scripts/lsan.supp:print_suppressions=0"
                          ${KESTRIN} ${game} /fsr
                  RESULT_VARIABLE rc ERROR_FILE ${game}/${log} TIMEOUT 300)
  if(NOT rc EQUAL 0)
    file(READ ${game}/${log} err)
    message(FATAL_ERROR "load_screen_program: kestrin exited with ${rc}:\n${err}")
  endif()
endfunction()

play(first.txt)
play(second.txt)
set(shots ${game}/save)
foreach(shot black saved loaded)
  if(NOT EXISTS ${shots}/${shot}.png)
    file(READ ${game}/second.txt err)
    message(FATAL_ERROR "load_screen_program: no ${shot}.png (the load failed?)\n${err}")
  endif()
endforeach()
set(failed "")
execute_process(COMMAND ${pngdiff} ${shots}/saved.png ${shots}/loaded.png 0 RESULT_VARIABLE differs OUTPUT_VARIABLE report
                ERROR_VARIABLE report)
if(NOT differs EQUAL 0)
  string(APPEND failed "\nthe loaded screen is not the saved one: ${report}")
endif()
execute_process(COMMAND ${pngdiff} ${shots}/black.png ${shots}/saved.png 0 RESULT_VARIABLE differs OUTPUT_QUIET ERROR_QUIET)
if(NOT differs EQUAL 1)
  string(APPEND failed "\nthe saved screen looks as the black one (${differs}): the test shows nothing")
endif()
if(failed)
  message(FATAL_ERROR "load_screen_program (files in ${game}):${failed}")
endif()
