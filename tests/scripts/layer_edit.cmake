# "lyedit" changes only the picture of its own layer (kestrin-harness screenshots). A game makes
# two layers of one file, inverts the first, saves, then shows each part alone and loads the save;
# games with pictures of their own show what each screen must be:
#   edited  the first inverted beside the second as the file is: the screen of a game whose
#           second layer comes from a copy of the file (and not that of two plain layers);
#   other   the first gone, the second alone as the file is;
#   anew    the first made again from the file shows the file;
#   loaded  the save loaded in the same run (the surface cache holds the file's picture) and in a
#           fresh one shows the saved screen.
include(${SOURCE_DIR}/tests/scripts/HarnessChecks.cmake)
set(pngdiff ${BINARY_DIR}/tools/kestrin-pngdiff)
set(out ${BINARY_DIR}/tmp/layer_edit)
file(REMOVE_RECURSE ${out})
file(MAKE_DIRECTORY ${out})

# A game folder named name with the star, a copy of it under another name, the edit's script
# (main.iet, which a load goes on with) and the boot script.
function(make_game name boot)
  set(dir ${out}/${name})
  file(MAKE_DIRECTORY ${dir}/copy)
  file(COPY ${SOURCE_DIR}/sample/image/star.png DESTINATION ${dir})
  file(COPY ${SOURCE_DIR}/sample/image/star.png DESTINATION ${dir}/copy)
  file(RENAME ${dir}/copy/star.png ${dir}/other.png)
  file(WRITE ${dir}/system.ini "[SYSTEM]\nBOOT=boot.iet\nCHARSET=utf-8\n[WINDOW]\nWIDTH=200\nHEIGHT=80\n")
  file(WRITE ${dir}/main.iet "${edit}")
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

# Each step waits 500 ms (30 frames); the screenshots fall in the middle of the waits. The load
# goes on after the save, at the first wait.
set(edit [=[
[lyc id=a file=star.png]
[lyc id=b file=star.png]
[lyprop id=b left=100]
[lyedit id=a mode=negative]
[flip]
[save file=one.dat]
[wait time=500]
[lydel id=a]
[flip]
[wait time=500]
[lyc id=a file=star.png]
[lydel id=b]
[flip]
[wait time=500]
[load file=one.dat]
[wait time=5000]
]=])
make_game(edit "[jump file=main.iet]\n")
run_harness(edit ${out}/edit --frames 110 --save-dir ${out}/save --trace ${out}/edit.txt
            --screenshot 15:${out}/edited.png --screenshot 45:${out}/other.png --screenshot 75:${out}/anew.png
            --screenshot 105:${out}/loaded.png)
if(NOT EXISTS ${out}/save/one.dat)
  message(FATAL_ERROR "layer_edit: the game wrote no one.dat (see ${out}/edit.txt)")
endif()
make_game(fresh "[load file=one.dat]\n[wait time=5000]\n")
run_harness(fresh ${out}/fresh --frames 20 --save-dir ${out}/save --trace ${out}/fresh.txt
            --screenshot 15:${out}/fresh_loaded.png)

set(wait "[flip]\n[wait time=5000]\n")
make_game(want_edited "[lyc id=a file=star.png]\n[lyc id=b file=other.png]\n[lyprop id=b left=100]\n[lyedit id=a mode=negative]\n${wait}")
make_game(want_plain "[lyc id=a file=star.png]\n[lyc id=b file=star.png]\n[lyprop id=b left=100]\n${wait}")
make_game(want_other "[lyc id=b file=star.png]\n[lyprop id=b left=100]\n${wait}")
make_game(want_anew "[lyc id=a file=star.png]\n${wait}")
foreach(want want_edited want_plain want_other want_anew)
  run_harness(${want} ${out}/${want} --frames 20 --screenshot 15:${out}/${want}.png)
endforeach()

compare(want_edited edited "the edited layer beside another of its file" TRUE)
compare(want_plain edited "the edit shows" FALSE)
compare(want_other other "the other layer of the file, alone" TRUE)
compare(want_anew anew "a layer made anew from the file" TRUE)
compare(want_edited loaded "the save loaded in the same run" TRUE)
compare(want_edited fresh_loaded "the save loaded by a fresh run" TRUE)

if(failed)
  message(FATAL_ERROR "layer_edit (files in ${out}):${failed}")
endif()
