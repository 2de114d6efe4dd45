# Runs of the real binary on games bind-mounted read-only (as a disc, a stick or an image is),
# in a private mount namespace: as root (CI) "unshare -m", else "unshare -rm" where user
# namespaces are allowed. Only where the kernel refuses both is a test skipped, saying why.
#
# kestrin_mounted_runs(NAME OUT SCRIPT): runs the bash SCRIPT in the namespace with the current
# folder OUT, after these helpers:
#   mount_ro FROM TO   binds FROM at TO, read-only
#   run RUN PATH       runs the game at PATH headless; its stderr and "status N" go to OUT/RUN.txt
# Sets kestrin_mounted_skipped in the caller when the namespace cannot be had.
#
# kestrin_check_run(RUN WANT...): each WANT is a text OUT/RUN.txt must hold ("!text": must not
# hold), beside "status 0"; what is amiss is added to the caller's "failed", and the run's save
# folder line is kept in RUN_folder.

# kestrin_counting_game: a game's main script that counts its runs in g.runs (printed), says
# "slot-found" when its save slot.dat is there, saves it and exits.
set(kestrin_counting_game [=[
[debug mode=1]
[var system=file_exist name=slot file=slot.dat save=1]
[var name=g.runs data="$g.runs+1"]
[debugprint data=$g.runs]
[if estimate="slot==1"][debugprint data=slot-found][/if]
[save file=slot.dat]
[exit]
]=])

# kestrin_mounted_folders(OUT DIR...): OUT emptied, with OUT/xdg, the mount points OUT/A, OUT/B
# and OUT/C, and OUT/DIR/game for each DIR.
function(kestrin_mounted_folders out)
  file(REMOVE_RECURSE "${out}")
  file(MAKE_DIRECTORY "${out}/xdg")
  foreach(dir A B C ${ARGN})
    file(MAKE_DIRECTORY "${out}/${dir}/game")
  endforeach()
endfunction()

function(kestrin_mounted_runs name out script)
  set(prelude [=[
set -u
cd "$OUT"
mount_ro() { mount --bind "$1" "$2" && mount -o remount,bind,ro "$2"; }
run() {  # run NAME PATH
  env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_DATA_HOME="$OUT/xdg" \
    "LSAN_OPTIONS=suppressions=$SOURCE/tests/scripts/lsan.supp:print_suppressions=0" \
    "$KESTRIN" "$2" /fsr 2>"$OUT/$1.txt"
  echo "status $?" >>"$OUT/$1.txt"
}
]=])
  file(WRITE "${out}/mounts.sh" "${prelude}${script}")
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(uid STREQUAL "0")
    set(unshare unshare -m)
  else()
    set(unshare unshare -rm)
  endif()
  execute_process(COMMAND ${unshare} true RESULT_VARIABLE can ERROR_VARIABLE why)
  if(NOT can EQUAL 0)
    message("${name}: skipped (the kernel refuses a mount namespace to \"${unshare}\": ${why})")
    set(kestrin_mounted_skipped TRUE PARENT_SCOPE)
    return()
  endif()
  set(kestrin_mounted_skipped FALSE PARENT_SCOPE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env OUT=${out} KESTRIN=${KESTRIN} SOURCE=${SOURCE_DIR}
                          ${unshare} bash "${out}/mounts.sh"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE said TIMEOUT 600)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: the mounts failed (${rc}): ${said}")
  endif()
endfunction()

function(kestrin_check_run run)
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

# kestrin_check_same_folder("A;B"...): each pair of runs must have saved to one folder; what is
# amiss is added to the caller's "failed".
function(kestrin_check_same_folder)
  set(found "${failed}")
  foreach(pair ${ARGV})
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 a)
    list(GET pair 1 b)
    if(NOT "${${a}_folder}" STREQUAL "${${b}_folder}")
      string(APPEND found "\n  runs ${a} and ${b} saved to different folders: ${${a}_folder} / ${${b}_folder}")
    endif()
  endforeach()
  set(failed "${found}" PARENT_SCOPE)
endfunction()
