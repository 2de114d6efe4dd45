# The screen a loaded game shows (kestrin-harness). A game makes a background and a window
# layer, flips, and is saved from its right-click script while it waits for a click. Games
# started afresh with the same save folder show something of their own, then load the save:
#   plain   without type: the saved screen at once, pixel for pixel, and still at the wait;
#   type0   type=0: the same;
#   fade    type=1: the same once the transition has ended;
#   missing a save that does not exist: the screen stays as it was (an edit not yet flipped
#           stays unseen);
#   cut     the save cut short: the same, and the log says so;
#   global  "saveg.dat" (global data, no game): the same.
include(${SOURCE_DIR}/tests/scripts/HarnessChecks.cmake)
set(pngdiff ${BINARY_DIR}/tools/kestrin-pngdiff)
set(out ${BINARY_DIR}/tmp/load_screen)
file(REMOVE_RECURSE ${out})
file(MAKE_DIRECTORY ${out})

set(main [=[
[rclick allow=1]
[lyc id=bg file=day.png]
[lyc id=win file=box.png]
[lyprop id=win left=40 top=20]
[flip]
@
[lydel id=win]
[flip]
[wait time=5000]
]=])
set(rclick "[save file=one.dat]\n[return]\n")

# A game folder named name whose boot script is boot (the saved game's scripts beside it).
function(make_game name boot)
  set(dir ${out}/${name})
  file(MAKE_DIRECTORY ${dir})
  file(COPY ${SOURCE_DIR}/sample/image/day.png ${SOURCE_DIR}/sample/image/box.png ${SOURCE_DIR}/sample/image/star.png
       DESTINATION ${dir})
  file(WRITE ${dir}/system.ini "[SYSTEM]\nBOOT=boot.iet\nCHARSET=utf-8\n[WINDOW]\nWIDTH=160\nHEIGHT=120\n")
  file(WRITE ${dir}/main.iet "${main}")
  file(WRITE ${dir}/rclick.iet "${rclick}")
  file(WRITE ${dir}/boot.iet "${boot}")
endfunction()

set(failed "")
function(compare a b what want_same)
  execute_process(COMMAND ${pngdiff} ${out}/${a}.png ${out}/${b}.png 0 RESULT_VARIABLE differs OUTPUT_VARIABLE report
                  ERROR_VARIABLE report)
  if(want_same AND NOT differs EQUAL 0)
    set(failed "${failed}\n${what}: ${a}.png and ${b}.png differ: ${report}" PARENT_SCOPE)
  elseif(NOT want_same AND NOT differs EQUAL 1)
    set(failed "${failed}\n${what}: ${a}.png and ${b}.png do not differ (${differs}: ${report})" PARENT_SCOPE)
  endif()
endfunction()

# The saved game: the right click at frame 30 saves it at its click wait.
make_game(saver "[jump file=main.iet]\n")
file(WRITE ${out}/saver_input.txt "30 rclick 5 5\n")
run_harness(saver ${out}/saver --frames 60 --save-dir ${out}/save --input ${out}/saver_input.txt
            --trace ${out}/saver.txt --screenshot 20:${out}/saved.png --screenshot 55:${out}/saver_after.png)
if(NOT EXISTS ${out}/save/one.dat)
  message(FATAL_ERROR "load_screen: the saver wrote no one.dat (see ${out}/saver.txt)")
endif()
compare(saved saver_after "the saver's screen changed at the save" TRUE)
execute_process(COMMAND head -c 200 ${out}/save/one.dat OUTPUT_FILE ${out}/save/cut.dat)

# Each loader shows a star of its own, flips, makes an edit it does not flip, and loads at
# frame 30 (500 ms).
set(before "[lyc id=star file=star.png]\n[flip]\n[lyc id=unseen file=box.png]\n[wait time=500]\n")
foreach(case plain type0 fade missing cut global)
  if(case STREQUAL "plain")
    set(load "[load file=one.dat]")
  elseif(case STREQUAL "type0")
    set(load "[load file=one.dat type=0]")
  elseif(case STREQUAL "fade")
    set(load "[load file=one.dat type=1 time=300]")
  elseif(case STREQUAL "missing")
    set(load "[load file=none.dat]")
  elseif(case STREQUAL "cut")
    set(load "[load file=cut.dat]")
  else()
    set(load "[load file=saveg.dat]")
  endif()
  make_game(${case} "${before}${load}\n[wait time=5000]\n")
  run_harness(${case} ${out}/${case} --frames 100 --save-dir ${out}/save --trace ${out}/${case}.txt
              --screenshot 20:${out}/${case}_before.png --screenshot 33:${out}/${case}_soon.png
              --screenshot 90:${out}/${case}_later.png)
endforeach()

compare(saved plain_soon "load without type, at once" TRUE)
compare(saved plain_later "load without type, at the click wait" TRUE)
compare(saved type0_soon "load with type=0" TRUE)
compare(saved fade_later "load through a transition, once it ended" TRUE)
compare(saved fade_soon "load through a transition, while it runs" FALSE)
compare(plain_before plain_soon "the loaders' own screen (the test shows nothing)" FALSE)
foreach(case missing cut global)
  compare(${case}_before ${case}_soon "${case} load" TRUE)
  compare(${case}_before ${case}_later "${case} load, later" TRUE)
endforeach()
file(READ ${out}/cut.txt trace)
if(NOT trace MATCHES "cut\\.dat: ")
  string(APPEND failed "\nthe load of a cut save said nothing of it:\n${trace}")
endif()

if(failed)
  message(FATAL_ERROR "load_screen (files in ${out}):${failed}")
endif()
