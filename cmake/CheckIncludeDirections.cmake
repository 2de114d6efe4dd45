# Fails when an include goes against the layers of the engine. Each area may include its own
# headers and those of the areas below it:
#   Application -> SCRIPT -> TEXT, NETWORK -> GRAPHICS -> SOUND -> CORE -> babel
# (TEXT and NETWORK stand side by side and do not include each other). Outside a Platform/
# folder, a Platform/ header is included only when it declares an interface ("I" and a
# capital: IClock.h) or a platform service of plain functions listed below; the
# implementations are chosen behind those. Application is the top and may include anything.
#
# The check reads what the compiler itself recorded of each engine object (Ninja's deps log,
# or the .d files of other generators): every header an object was built from, however its
# include was spelled, is judged by the real file it resolved to. Each header is also compiled
# alone in its own area (kestrin_<area>_headers), so a header is judged by what it includes
# itself, not only through the sources that read it (in the build with KESTRIN_AREA_CHECK).
# The build must have run. Takes SOURCE_DIR, BINARY_DIR, MAKE_PROGRAM (ninja, when the build is
# Ninja's) and HEADERS_COMPILED (whether the headers' own objects were built).
cmake_policy(SET CMP0057 NEW)
cmake_policy(SET CMP0007 NEW)
set(below_babel "babel")
set(below_CORE "CORE;babel")
set(below_SOUND "SOUND;CORE;babel")
set(below_GRAPHICS "GRAPHICS;SOUND;CORE;babel")
set(below_TEXT "TEXT;GRAPHICS;SOUND;CORE;babel")
set(below_NETWORK "NETWORK;GRAPHICS;SOUND;CORE;babel")
set(below_SCRIPT "SCRIPT;TEXT;NETWORK;GRAPHICS;SOUND;CORE;babel")
set(below_Application "Application;SCRIPT;TEXT;NETWORK;GRAPHICS;SOUND;CORE;babel")
# Platform headers of free functions, each one service with one implementation a platform.
set(function_services "MemoryAdvice.h;ProcessPaths.h")

get_filename_component(source_root "${SOURCE_DIR}" REALPATH)
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" root_pattern "${source_root}")
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" given_pattern "${SOURCE_DIR}")
get_filename_component(binary_root "${BINARY_DIR}" REALPATH)
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" binary_pattern "${binary_root}")

# One list of lines: an object ("name.o:" at the start of a line), then its inputs, indented.
set(lines "")
if(MAKE_PROGRAM MATCHES "ninja[^/]*$" AND EXISTS "${BINARY_DIR}/.ninja_deps")
  execute_process(COMMAND "${MAKE_PROGRAM}" -C "${BINARY_DIR}" -t deps
    OUTPUT_VARIABLE deps RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ninja -t deps failed: ${error}")
  endif()
  string(REPLACE ";" "" deps "${deps}")
  string(REPLACE "\n" ";" lines "${deps}")
else()
  file(GLOB_RECURSE depfiles "${BINARY_DIR}/CMakeFiles/kestrin_*_objects.dir/*.o.d"
    "${BINARY_DIR}/CMakeFiles/kestrin_*_headers.dir/*.o.d")
  foreach(depfile ${depfiles})
    file(READ "${depfile}" deps)
    string(REPLACE ";" "" deps "${deps}")
    string(REPLACE "\\\n" " " deps "${deps}")
    string(REGEX REPLACE "^[^:]*: *" "    " deps "${deps}")
    string(REGEX REPLACE "[ \t\n]+" ";    " deps "${deps}")
    file(RELATIVE_PATH object "${BINARY_DIR}" "${depfile}")
    string(REGEX REPLACE "\\.d$" "" object "${object}")
    list(APPEND lines "${object}:" ${deps})
  endforeach()
endif()
# Only the engine's objects and what they read from the source tree matter.
list(FILTER lines INCLUDE REGEX "^[^ ]|^ +[^ /]|^ +${root_pattern}/|^ +${given_pattern}/")

set(bad "")
set(count 0)
set(objects "")
set(area "")
foreach(line ${lines})
  if(line MATCHES "^CMakeFiles/kestrin_([A-Za-z]+)_(objects|headers)\\.dir/(.*)\\.o:")
    set(area ${CMAKE_MATCH_1})
    set(source ${CMAKE_MATCH_3})
    # A header's own object: named after the header it compiles alone.
    if(source MATCHES "header_checks/(.*)\\.cpp$")
      set(source ${CMAKE_MATCH_1})
    endif()
    list(APPEND objects ${source})
    set(in_platform FALSE)
    if(source MATCHES "/Platform/")
      set(in_platform TRUE)
    endif()
    continue()
  elseif(line MATCHES "^[^ ]")
    set(area "")  # another target's object
    continue()
  endif()
  if(area STREQUAL "")
    continue()
  endif()
  string(STRIP "${line}" path)
  if(DEFINED real_${path})
    set(real ${real_${path}})
  else()
    get_filename_component(real "${path}" REALPATH BASE_DIR "${BINARY_DIR}")
    set(real_${path} ${real})
  endif()
  if(real MATCHES "^${binary_pattern}/" OR NOT real MATCHES "^${root_pattern}/(.*)$")
    continue()  # generated or outside the sources
  endif()
  set(rel ${CMAKE_MATCH_1})
  if(rel MATCHES "^Classes/([A-Z]+)/")
    set(to ${CMAKE_MATCH_1})
  elseif(rel MATCHES "^(babel|Application)/")
    set(to ${CMAKE_MATCH_1})
  else()
    string(APPEND bad "\n  ${source}: reads ${rel}, which belongs to no area")
    continue()
  endif()
  math(EXPR count "${count} + 1")
  if(NOT to IN_LIST below_${area})
    string(APPEND bad "\n  ${source}: ${area} includes ${rel}")
    continue()
  endif()
  if(NOT in_platform AND NOT area STREQUAL "Application" AND rel MATCHES "/Platform/([^/]+)$")
    set(header ${CMAKE_MATCH_1})
    if(NOT header MATCHES "^I[A-Z]" AND NOT header IN_LIST function_services)
      string(APPEND bad "\n  ${source}: ${rel} is a platform implementation, not an interface")
    endif()
  endif()
endforeach()

# Every engine source and header must have been built, or its includes would go unchecked.
# Headers are compiled alone only in the checking build (HEADERS_COMPILED); elsewhere they are
# judged through the sources that read them.
set(globs ${SOURCE_DIR}/Classes/*.cpp ${SOURCE_DIR}/babel/*.cpp ${SOURCE_DIR}/Application/*.cpp)
if(HEADERS_COMPILED)
  list(APPEND globs ${SOURCE_DIR}/Classes/*.h ${SOURCE_DIR}/babel/*.h ${SOURCE_DIR}/Application/*.h)
endif()
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${globs})
list(REMOVE_ITEM sources Application/main.cpp)
set(missing "")
foreach(source ${sources})
  if(NOT source IN_LIST objects)
    string(APPEND missing "\n  ${source}")
  endif()
endforeach()
if(bad)
  string(CONCAT bad "includes against the layers of the engine (an area includes only its own headers and those "
    "of the areas below it; a Platform/ header outside its folder only when it is an interface): move what the "
    "file needs down into its area or one below, or let the upper area hand it in through an interface of the "
    "lower one:${bad}\n")
endif()
if(missing)
  set(missing "no record of the includes of (build the engine first):${missing}")
endif()
if(bad OR missing)
  message(FATAL_ERROR "${bad}${missing}")
endif()
list(LENGTH objects objects)
message(STATUS "include directions hold (${count} inputs of ${objects} objects checked)")
