# A "lyc" the layer tree refuses (an id of more than 128 names) leaves no record: a game that
# tries 300 of them, each id longer than the last, saves a file of the very size of the same
# game's save without them (kestrin-harness), and says why it refused them.
include(${SOURCE_DIR}/tests/scripts/HarnessChecks.cmake)
set(out ${BINARY_DIR}/tmp/layer_refused)
file(REMOVE_RECURSE ${out})
file(MAKE_DIRECTORY ${out})

# The id starts with 129 names; each pass makes its last name a character longer.
foreach(case refused plain)
  if(case STREQUAL "refused")
    set(make "[lyc id=$id file=star.png]\n")
  else()
    set(make "")
  endif()
  set(dir ${out}/${case})
  file(MAKE_DIRECTORY ${dir})
  file(COPY ${SOURCE_DIR}/sample/image/star.png DESTINATION ${dir})
  file(WRITE ${dir}/system.ini "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\n[WINDOW]\nWIDTH=64\nHEIGHT=48\n")
  file(WRITE ${dir}/main.iet "[lyc id=kept file=star.png]
[var name=id data=n]
[var name=n data=0]
[loop estimate=\"n<128\"]
[var name=id data=\"$id+'.n'\"]
[var name=n data=\"$n+1\"]
[/loop]
[var name=n data=0]
[loop estimate=\"n<300\"]
${make}[var name=id data=\"$id+'x'\"]
[var name=n data=\"$n+1\"]
[/loop]
[var name=id data=0]
[save file=one.dat]
[exit]
")
  # The refusals go to stderr, beside the trace.
  execute_process(COMMAND ${harness} ${dir} --frames 0 --timeout 120 --save-dir ${out}/${case}_save
                          --trace ${out}/${case}.txt
                  RESULT_VARIABLE status ERROR_VARIABLE ${case}_errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "kestrin-harness failed on ${case} (${status}):\n${${case}_errors}")
  endif()
  if(NOT EXISTS ${out}/${case}_save/one.dat)
    message(FATAL_ERROR "layer_refused: the ${case} game wrote no one.dat (see ${out}/${case}.txt)")
  endif()
  file(SIZE ${out}/${case}_save/one.dat ${case}_size)
endforeach()

set(failed "")
if(NOT refused_size EQUAL plain_size)
  string(APPEND failed "\nthe save after 300 refused layers holds ${refused_size} bytes, without them ${plain_size}")
endif()
file(READ ${out}/refused.txt trace)
if(NOT "${trace}${refused_errors}" MATCHES "Layer path with more than 128 names refused")
  string(APPEND failed "\nthe refusal was not logged")
endif()
if(failed)
  message(FATAL_ERROR "layer_refused (files in ${out}):${failed}")
endif()
