# A Shift_JIS game in a folder with a Japanese UTF-8 name, whose system.ini names a Japanese
# save folder and whose script saves under a Japanese name (`kestrin`, the real program: the
# harness sets its own save folder). The folder, the save and the screenshot are made under
# their UTF-8 names; stderr shows the save folder as it is on disk; a second run loads the
# save. A game whose save folder an older version made under the Shift_JIS name keeps using
# it: no second folder appears, and stderr shows its bytes as they are.
set(out "${BINARY_DIR}/tmp/startup_sjis_names")
file(REMOVE_RECURSE "${out}")
file(MAKE_DIRECTORY "${out}/src")

# The game's files are written in UTF-8 here and converted: the program reads them as Shift_JIS.
file(WRITE "${out}/src/system.ini" "[SYSTEM]\r\nBOOT=main.iet\r\nSAVEPATH=セーブデータ\r\n[WINDOW]\r\nWIDTH=160\r\nHEIGHT=120\r\n")
# The first run saves and ends; the next loads the save, which goes on right after the save
# with g.run set, so only a successful load writes "読込済.dat". A failed load ends at once.
file(WRITE "${out}/src/main.iet" [=[
[if estimate="g.run==1"]
[load file="スロット1.dat" type=1 time=0]
[exit]
[/if]
[var name=mark data=saved]
[save file="スロット1.dat"]
[if estimate="g.run==1"]
[save file="読込済.dat"]
[exit]
[/if]
[takess]
[savess file="画面" width=16 height=12]
[var name=g.run data=1]
[exit]
]=])

function(sjis_game folder)
  file(MAKE_DIRECTORY "${folder}")
  foreach(name system.ini main.iet)
    execute_process(COMMAND iconv -f UTF-8 -t CP932 "${out}/src/${name}" OUTPUT_FILE "${folder}/${name}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "iconv could not convert ${name} to Shift_JIS")
    endif()
  endforeach()
endfunction()

set(failed "")
# Runs the game to its exit; the stderr text in <var>.
function(play game log var)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
                          "LSAN_OPTIONS=suppressions=${SOURCE_DIR}/tests/scripts/lsan.supp:print_suppressions=0"
                          "${KESTRIN}" "${game}" /fsr
                  WORKING_DIRECTORY "${BINARY_DIR}" RESULT_VARIABLE rc ERROR_FILE "${log}" TIMEOUT 300)
  file(READ "${log}" err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "kestrin ${game} exited with ${rc}:\n${err}")
  endif()
  set(${var} "${err}" PARENT_SCOPE)
endfunction()

# Names of a folder's entries, as bytes in hexadecimal (so that no encoding is guessed).
function(entries folder var)
  execute_process(COMMAND bash -c "cd \"$1\" && for f in *; do printf '%s' \"$f\" | od -An -tx1 | tr -d ' \\n'; echo; done"
                          entries "${folder}"
                  OUTPUT_VARIABLE listed RESULT_VARIABLE status)
  string(STRIP "${listed}" listed)
  string(REPLACE "\n" ";" listed "${listed}")
  set(${var} "${listed}" PARENT_SCOPE)
endfunction()

# The UTF-8 and the Shift_JIS bytes of the names.
set(save_utf8 "e382bbe383bce38396e38387e383bce382bf")  # セーブデータ
set(save_sjis "835a815b83758366815b835e")
set(slot_utf8 "e382b9e383ade38383e3838831")  # スロット1 (then ".dat")
set(loaded_utf8 "e8aaade8bebce6b888")          # 読込済
set(shot_utf8 "e794bbe99da2")                  # 画面
set(dat "2e646174")
set(png "2e706e67")

# 1. A fresh game in a UTF-8 Japanese folder with a blank in its name.
set(game "${out}/ゲーム フォルダ")
sjis_game("${game}")
play("${game}" "${out}/first.txt" first)
entries("${game}" made)
if(NOT made MATCHES "(^|;)${save_utf8}(;|$)" OR made MATCHES "(^|;)${save_sjis}(;|$)")
  string(APPEND failed "\nthe save folder is not (only) under its UTF-8 name; the game folder holds: ${made}")
endif()
set(saves "${game}/セーブデータ")
string(FIND "${first}" "Kestrin: save folder ${out}/ゲーム フォルダ/セーブデータ\n" at)
if(at EQUAL -1)
  string(APPEND failed "\nstderr does not name the save folder as on disk:\n${first}")
endif()
if(IS_DIRECTORY "${saves}")
  entries("${saves}" written)
  foreach(name "${slot_utf8}${dat}" "${shot_utf8}${png}" "73617665672e646174")  # saveg.dat
    if(NOT written MATCHES "(^|;)${name}(;|$)")
      string(APPEND failed "\nthe first run wrote no file named ${name} (hex): ${written}")
    endif()
  endforeach()
endif()
play("${game}" "${out}/second.txt" second)
if(NOT EXISTS "${saves}/読込済.dat")
  string(APPEND failed "\nthe second run did not load the save (no 読込済.dat):\n${second}")
endif()

# 2. The save folder an older version made under its Shift_JIS name.
set(old "${out}/古いゲーム")
sjis_game("${old}")
execute_process(COMMAND bash -c "mkdir \"$1/$(printf '\\x83\\x5a\\x81\\x5b\\x83\\x75\\x83\\x66\\x81\\x5b\\x83\\x5e')\"" mk "${old}"
                RESULT_VARIABLE status)
play("${old}" "${out}/old_first.txt" old_first)
play("${old}" "${out}/old_second.txt" old_second)
entries("${old}" kept)
if(kept MATCHES "(^|;)${save_utf8}(;|$)" OR NOT kept MATCHES "(^|;)${save_sjis}(;|$)")
  string(APPEND failed "\na second save folder was made beside the Shift_JIS one: ${kept}")
endif()
string(FIND "${old_first}" "Kestrin: save folder ${out}/古いゲーム/\\x83Z\\x81[\\x83u\\x83f\\x81[\\x83^\n" at)
if(at EQUAL -1)
  string(APPEND failed "\nstderr does not show the Shift_JIS save folder's bytes:\n${old_first}")
endif()
file(GLOB old_saves LIST_DIRECTORIES false "${old}/*/*.dat")
set(found_loaded FALSE)
foreach(path ${old_saves})
  if(path MATCHES "/読込済\\.dat$")
    set(found_loaded TRUE)
  endif()
endforeach()
if(NOT found_loaded)
  string(APPEND failed "\nthe old save folder's game did not load its save after a restart: ${old_saves}\n${old_second}")
endif()

if(failed)
  message(FATAL_ERROR "Shift_JIS game names on disk (outputs in ${out}):${failed}")
endif()
file(REMOVE_RECURSE "${out}")
