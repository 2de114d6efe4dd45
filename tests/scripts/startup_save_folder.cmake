# `kestrin <game folder>` with a system.ini naming a save folder, the real binary each round;
# SIGTERM sent once the game has saved ends it with status 0, its saves written:
#   - a plain SAVEPATH (the control): start-up creates the folder, reports it, and the saves
#     ("slot.dat" of the script, "saveg.dat", "system.dat", "autosave.dat") go there;
#   - SAVEPATH=..\outsave and an absolute one leave the game folder: nothing is made beside
#     it, the saves go to the player's data folder, and one line names the SAVEPATH;
#   - a save folder the game ships as a link leading out: nothing is written where it leads,
#     the saves go to the player's data folder, and one line says why.
set(root "${BINARY_DIR}/tmp/startup_save_folder")
file(REMOVE_RECURSE "${root}")
set(saves slot.dat saveg.dat system.dat autosave.dat)

# save_round(NAME SAVEPATH FOLDER LINE [LINK TARGET]): FOLDER is where the saves must be ("" for
# the data folder), LINE the warning expected ("" for none); LINK (below the game folder) is
# made a symbolic link to TARGET (below the round's folder) first.
function(save_round name savepath folder line)
  set(base "${root}/${name}")
  set(game "${base}/My Game")
  file(MAKE_DIRECTORY "${game}")
  if(ARGC GREATER 4)
    file(MAKE_DIRECTORY "${base}/${ARGV5}")
    file(CREATE_LINK "${base}/${ARGV5}" "${game}/${ARGV4}" SYMBOLIC)
  endif()
  file(WRITE "${game}/system.ini" "[SYSTEM]\r\nSAVEPATH = ${savepath} \r\n[WINDOW]\r\nWIDTH=640\r\nHEIGHT=480\r\n")
  file(WRITE "${game}/main.iet" [=[
[autosave allow=1]
[var name=g.seen data=1]
[var name=s.seen data=1]
[save file=slot.dat]
[debug mode=1]
[debugprint data=saved]
[stop]
]=])
  if(folder STREQUAL "")
    # The game's own folder in the data folder: its last name and a digest of its real path.
    file(REAL_PATH "${game}" real)
    string(SHA1 digest "${real}")
    string(SUBSTRING "${digest}" 0 8 digest)
    set(folder "${base}/xdg/kestrin/My Game-${digest}")
  endif()
  set(log "${base}/stderr.txt")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
                          "XDG_DATA_HOME=${base}/xdg"
                          "LSAN_OPTIONS=suppressions=${SOURCE_DIR}/tests/scripts/lsan.supp:print_suppressions=0"
                          bash "${SOURCE_DIR}/tests/scripts/signal-when-ready.sh" TERM "${log}"
                          "debugprint saved" "${KESTRIN}" "${game}" /fsr
                  WORKING_DIRECTORY "${BINARY_DIR}"
                  RESULT_VARIABLE rc ERROR_VARIABLE out TIMEOUT 300)
  file(READ "${log}" err)
  set(problems "")
  if(NOT rc EQUAL 0)
    string(APPEND problems "\n  kestrin exited with ${rc}: ${out}")
  endif()
  foreach(save ${saves})
    if(NOT EXISTS "${folder}/${save}")
      string(APPEND problems "\n  no ${save} in ${folder}")
    endif()
  endforeach()
  string(FIND "${err}" "Kestrin: save folder ${folder}\n" at)
  if(at EQUAL -1)
    string(APPEND problems "\n  the save folder reported is not ${folder}")
  endif()
  string(REGEX MATCHALL "warning: save folder: [^\n]*" warnings "${err}")
  if(line STREQUAL "")
    if(warnings)
      string(APPEND problems "\n  a line about the save folder: ${warnings}")
    endif()
  elseif(NOT warnings STREQUAL "warning: save folder: ${line}; saving to ${folder} instead")
    string(APPEND problems "\n  the line about the save folder is not \"${line}\": ${warnings}")
  endif()
  # Beside the game folder: only what the round put there, and nothing in a link's target.
  file(GLOB beside RELATIVE "${base}" "${base}/*")
  list(REMOVE_ITEM beside "My Game" xdg stderr.txt)
  if(ARGC GREATER 4)
    list(REMOVE_ITEM beside "${ARGV5}")
    file(GLOB written "${base}/${ARGV5}/*")
    if(written)
      string(APPEND problems "\n  written where the link leads: ${written}")
    endif()
  endif()
  if(beside)
    string(APPEND problems "\n  made beside the game folder: ${beside}")
  endif()
  if(problems)
    set(failed "${failed}\n${name}:${problems}\n--- stderr:\n${err}" PARENT_SCOPE)
  endif()
endfunction()

set(failed "")
save_round(plain savedata "${root}/plain/My Game/savedata" "")
save_round(climbing "..\\outsave" "" "SAVEPATH \"..\\outsave\" leaves the game folder")
save_round(absolute "${root}/absolute/outsave" "" "SAVEPATH \"${root}/absolute/outsave\" leaves the game folder")
save_round(link savedata "" "${root}/link/My Game/savedata is a symbolic link that leads out of the game folder"
           savedata outside)
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
file(REMOVE_RECURSE "${root}")
