# Fails when an area's shared library (KESTRIN_AREA_CHECK) reaches a symbol of the engine's
# namespace that no area below it defines. -z defs refuses a plain undefined symbol that
# nothing linked defines, but lets a weak undefined one through (a [[gnu::weak]] declaration
# of an upper area's function links, and calls nothing or the upper one at run time), and it
# accepts a definition from any library on the link line. Here every undefined symbol of ours,
# weak or not, must be defined by one of the libraries of the areas below.
# Takes NM, AREA, LIBRARY (the area's library) and BELOW (the libraries of every area below it,
# separated by "|").
cmake_policy(SET CMP0007 NEW)
string(REPLACE "|" ";" BELOW "${BELOW}")

# Symbols of the namespace kestrin, as the Itanium ABI mangles them: functions and data
# (_ZN7kestrin, _ZNK7kestrin), vtables, type info and names, guard variables, local statics, thunks.
set(ours "_Z(TV|TI|TS|GV|Z|Th[n0-9]+_|Tv[n0-9_]+_)?N[rVK]*7kestrin")

# Lines "name type" of a library's dynamic symbols.
function(dynamic_symbols library out)
  execute_process(COMMAND "${NM}" -D --format=posix "${library}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} -D ${library} failed: ${error}")
  endif()
  string(REGEX MATCHALL "(^|\n)${ours}[^ \n]* [A-Za-z]" lines "${listing}")
  set(${out} ${lines} PARENT_SCOPE)
endfunction()

foreach(library ${BELOW})
  dynamic_symbols("${library}" lines)
  foreach(line ${lines})
    string(STRIP "${line}" line)
    if(line MATCHES "^([^ ]+) [^Uwv]$")
      set("defined_${CMAKE_MATCH_1}" 1)
    endif()
  endforeach()
endforeach()

dynamic_symbols("${LIBRARY}" lines)
set(bad "")
set(count 0)
foreach(line ${lines})
  string(STRIP "${line}" line)
  if(NOT line MATCHES "^([^ ]+) ([Uwv])$")
    continue()
  endif()
  set(symbol ${CMAKE_MATCH_1})
  set(kind ${CMAKE_MATCH_2})
  math(EXPR count "${count} + 1")
  if(NOT DEFINED "defined_${symbol}")
    set(how "undefined")
    if(NOT kind STREQUAL "U")
      set(how "weak undefined")
    endif()
    execute_process(COMMAND c++filt "${symbol}" OUTPUT_VARIABLE readable OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR readable STREQUAL "")
      set(readable ${symbol})
    endif()
    string(APPEND bad "\n  ${readable} (${how})")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "${AREA} uses symbols that no area below it defines: an area calls only its own code and "
    "that of the areas below (the order is in CMakeLists.txt); move the function down, or have the upper area "
    "hand it in (an interface or a callback of the lower one); a weak declaration does not make an upward call "
    "right:${bad}")
endif()
message(STATUS "${AREA}: every one of its ${count} undefined symbols of the engine is defined below it")
