# Games as players keep them, the real binary each run (`kestrin <game folder>`, each run to
# its [exit]):
#   - two games in A/game and B/game (B could be a hostile one named after a popular A) whose
#     SAVEPATH climbs out, so that both save to the player's data folder: each keeps its own
#     global data there, run after run; the saves an earlier version kept in kestrin/game (here
#     a third game's) are read by neither, and at every start while they are there a line and the
#     player's box say where they are and to move the whole folder into the game's own; once
#     moved there, the next start takes its files in, the old global data is read, and the one
#     the engine wrote meanwhile is kept as saveg.dat.before-move;
#   - SAVEPATH=savedata\sub in a game with no savedata yet: both levels are made and used;
#   - a Shift_JIS game in a Japanese folder with SAVEPATH=セーブ: s.savepath and s.datapath are
#     its own Shift_JIS text (find of "セーブ" and "ゲーム" in them), and a script named by them
#     is found.
set(out "${BINARY_DIR}/tmp/save_folder_games")
file(REMOVE_RECURSE "${out}")
file(MAKE_DIRECTORY "${out}")
set(failed "")

# Runs a game to its exit with the round's data folder; its stderr in <var>.
function(play game var)
  set(log "${out}/stderr.txt")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
                          "XDG_DATA_HOME=${out}/xdg"
                          "LSAN_OPTIONS=suppressions=${SOURCE_DIR}/tests/scripts/lsan.supp:print_suppressions=0"
                          "${KESTRIN}" "${game}" /fsr
                  WORKING_DIRECTORY "${BINARY_DIR}" RESULT_VARIABLE rc ERROR_FILE "${log}" TIMEOUT 300)
  file(READ "${log}" err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "kestrin ${game} exited with ${rc}:\n${err}")
  endif()
  set(${var} "${err}" PARENT_SCOPE)
endfunction()

# The fallback folder a game folder gets: its last name and the first 8 hexadecimal digits of
# the SHA-1 of its real path.
function(fallback_of game var)
  file(REAL_PATH "${game}" real)
  get_filename_component(name "${real}" NAME)
  string(SHA1 digest "${real}")
  string(SUBSTRING "${digest}" 0 8 digest)
  set(${var} "${out}/xdg/kestrin/${name}-${digest}" PARENT_SCOPE)
endfunction()

function(expect_in text what why)
  string(FIND "${text}" "${what}" at)
  if(at EQUAL -1)
    set(failed "${failed}\n  ${why}\n--- stderr:\n${text}" PARENT_SCOPE)
  endif()
endfunction()
function(expect_not_in text what why)
  string(FIND "${text}" "${what}" at)
  if(NOT at EQUAL -1)
    set(failed "${failed}\n  ${why}\n--- stderr:\n${text}" PARENT_SCOPE)
  endif()
endfunction()

# 1. Three games named "game", all saving to the data folder. V's global data is put where an
#    earlier version kept the saves of every game folder named "game".
foreach(who V A B)
  set(game "${out}/${who}/game")
  file(MAKE_DIRECTORY "${game}")
  file(WRITE "${game}/system.ini" "[SYSTEM]\r\nSAVEPATH=..\\save\r\n[WINDOW]\r\nWIDTH=160\r\nHEIGHT=120\r\n")
  file(WRITE "${game}/main.iet" "[debug mode=1]\n[debugprint data=$g.who]\n[var name=g.who data=${who}]\n[exit]\n")
endforeach()
play("${out}/V/game" err)
fallback_of("${out}/V/game" victim)
file(MAKE_DIRECTORY "${out}/xdg/kestrin/game")
file(COPY_FILE "${victim}/saveg.dat" "${out}/xdg/kestrin/game/saveg.dat")
file(REMOVE_RECURSE "${victim}")
file(SHA1 "${out}/xdg/kestrin/game/saveg.dat" earlier)

fallback_of("${out}/A/game" folderA)
fallback_of("${out}/B/game" folderB)
play("${out}/A/game" err)
expect_in("${err}" "Kestrin: save folder ${folderA}\n" "A's first run: the save folder is not ${folderA}")
expect_in("${err}" "warning: save folder: ${out}/xdg/kestrin/game holds saves that record no game"
          "A's first run: no line about the earlier version's saves")
expect_in("${err}" "move the whole folder into ${folderA}, and at the next start its files are taken in\n"
          "A's first run: the line does not name A's folder")
expect_in("${err}" "[message box] 以前のセーブデータ: " "A's first run: the player is not shown the line")
expect_not_in("${err}" "debugprint V" "A's first run read V's global data")
play("${out}/B/game" err)
expect_in("${err}" "Kestrin: save folder ${folderB}\n" "B's first run: the save folder is not ${folderB}")
expect_not_in("${err}" "debugprint A" "B's first run read A's global data")
expect_not_in("${err}" "debugprint V" "B's first run read V's global data")
play("${out}/A/game" err)
expect_in("${err}" "debugprint A\n" "A's second run did not read its own global data")
expect_in("${err}" "holds saves that record no game" "A's second run: no line, though the saves are still there")
expect_in("${err}" "[message box] 以前のセーブデータ: " "A's second run: the player is not shown the line")
play("${out}/B/game" err)
expect_in("${err}" "debugprint B\n" "B's second run did not read its own global data")
if(NOT EXISTS "${folderA}/saveg.dat" OR NOT EXISTS "${folderB}/saveg.dat")
  string(APPEND failed "\n  no saveg.dat in ${folderA} or ${folderB}")
endif()
file(SHA1 "${out}/xdg/kestrin/game/saveg.dat" kept)
if(NOT kept STREQUAL earlier)
  string(APPEND failed "\n  the earlier version's saveg.dat was changed")
endif()
# The player moves the earlier folder into A's, as the line says.
file(SHA1 "${folderA}/saveg.dat" written)
file(RENAME "${out}/xdg/kestrin/game" "${folderA}/game")
play("${out}/A/game" err)
expect_in("${err}" "debugprint V\n" "A's run after the move did not read the moved global data")
expect_in("${err}" "${folderA}/game/saveg.dat was moved in over a saveg.dat the engine wrote since: the moved one "
          "is used, the other is kept as ${folderA}/saveg.dat.before-move\n" "A's run after the move: no line of the file kept")
expect_not_in("${err}" "holds saves that record no game" "A's run after the move: the line about the earlier folder")
expect_not_in("${err}" "[message box]" "A's run after the move: a box")
if(NOT EXISTS "${folderA}/saveg.dat.before-move" OR EXISTS "${folderA}/game")
  string(APPEND failed "\n  after the move: no saveg.dat.before-move, or the moved folder is still there")
else()
  file(SHA1 "${folderA}/saveg.dat.before-move" aside)
  if(NOT aside STREQUAL written)
    string(APPEND failed "\n  saveg.dat.before-move is not the saveg.dat the engine wrote before the move")
  endif()
endif()
play("${out}/A/game" err)
expect_in("${err}" "debugprint A\n" "A's run after that did not read its own global data")

# 2. A nested SAVEPATH whose levels do not exist yet.
set(game "${out}/nested/game")
file(WRITE "${game}/system.ini" "[SYSTEM]\r\nSAVEPATH=savedata\\sub\r\n")
file(WRITE "${game}/main.iet" "[var name=g.seen data=1]\n[exit]\n")
play("${game}" err)
expect_in("${err}" "Kestrin: save folder ${game}/savedata/sub\n" "nested: the save folder is not savedata/sub")
expect_not_in("${err}" "warning: save folder" "nested: a line about the save folder")
if(NOT EXISTS "${game}/savedata/sub/saveg.dat")
  string(APPEND failed "\n  nested: no saveg.dat in ${game}/savedata/sub")
endif()

# 3. A Shift_JIS game in a folder with a Japanese UTF-8 name; its files are written in UTF-8
#    here and converted. sub.iet lies in the save folder and in the game folder.
set(game "${out}/ゲーム")
file(MAKE_DIRECTORY "${out}/src" "${game}/セーブ")
file(WRITE "${out}/src/system.ini" "[SYSTEM]\r\nSAVEPATH=セーブ\r\n[WINDOW]\r\nWIDTH=160\r\nHEIGHT=120\r\n")
file(WRITE "${out}/src/main.iet" [=[
[debug mode=1]
[var name=atsave system=find source=$s.savepath string="セーブ"]
[var name=atgame system=find source=$s.datapath string="ゲーム"]
[if estimate="atsave>=0"][debugprint data=save-found][/if]
[if estimate="atgame>=0"][debugprint data=game-found][/if]
[var name=where data=save]
[call file="$s.savepath+'\\sub.iet'"]
[var name=where data=game]
[call file="$s.datapath+'/sub.iet'"]
[exit]
]=])
file(WRITE "${out}/src/sub.iet" "[debugprint data=\"$where+'-called'\"]\n[return]\n")
foreach(name system.ini main.iet sub.iet)
  set(to "${game}/${name}")
  if(name STREQUAL "sub.iet")
    execute_process(COMMAND iconv -f UTF-8 -t CP932 "${out}/src/${name}" OUTPUT_FILE "${game}/セーブ/${name}")
  endif()
  execute_process(COMMAND iconv -f UTF-8 -t CP932 "${out}/src/${name}" OUTPUT_FILE "${to}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "iconv could not convert ${name} to Shift_JIS")
  endif()
endforeach()
play("${game}" err)
expect_in("${err}" "Kestrin: save folder ${game}/セーブ\n" "Shift_JIS: the save folder is not セーブ")
expect_in("${err}" "debugprint save-found" "Shift_JIS: \"セーブ\" is not found in s.savepath")
expect_in("${err}" "debugprint game-found" "Shift_JIS: \"ゲーム\" is not found in s.datapath")
expect_in("${err}" "debugprint save-called" "Shift_JIS: the script named by s.savepath was not found")
expect_in("${err}" "debugprint game-called" "Shift_JIS: the script named by s.datapath was not found")

if(failed)
  message(FATAL_ERROR "${failed}")
endif()
file(REMOVE_RECURSE "${out}")
