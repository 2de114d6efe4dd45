# A picture file written anew under its name shows as it is now in every layer made after, while
# layers made before keep the picture they show (kestrin-harness screenshots). Games with files of
# their own names show what each screen must be:
#   thumbs     a save menu: "takess" and "savess file=thumb1" twice, a layer of save/thumb1.png
#              after each; the first layer keeps the first capture, the second shows the second;
#   refreshed  the first layer made again of save/thumb1.png shows the second capture too;
#   lua        the game's Lua copies pictures into save/pic.png, a layer of it after each copy,
#              with no surface cache (the default) and with one (the name was cached in between).
include(${SOURCE_DIR}/tests/scripts/HarnessChecks.cmake)
set(pngdiff ${BINARY_DIR}/tools/kestrin-pngdiff)
set(out ${BINARY_DIR}/tmp/picture_written_anew)
file(REMOVE_RECURSE ${out})
file(MAKE_DIRECTORY ${out})

# A game folder named name with the star and the box, the script and system.ini's extra lines.
function(make_game name script extra)
  set(dir ${out}/${name})
  file(MAKE_DIRECTORY ${dir})
  file(COPY ${SOURCE_DIR}/sample/image/star.png ${SOURCE_DIR}/sample/image/box.png DESTINATION ${dir})
  file(WRITE ${dir}/system.ini
       "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n[WINDOW]\nWIDTH=200\nHEIGHT=80\n${extra}")
  file(WRITE ${dir}/main.iet "${script}")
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

# Two captures of different screens (the star, then the box and the first thumbnail) under the
# names FIRST and SECOND; the screenshots fall in the middle of the 500 ms waits.
set(menu [=[
[lyc id=scene file=star.png]
[flip]
[wait time=100]
[takess]
[savess file=FIRST width=100 height=40]
[lyc id=t file=save/FIRST.png]
[lyprop id=t top=40]
[lyc id=scene file=box.png]
[lyprop id=scene left=120]
[flip]
[wait time=100]
[takess]
[savess file=SECOND width=100 height=40]
[lydel id=scene]
[lyc id=t2 file=save/SECOND.png]
[lyprop id=t2 left=100 top=40]
[flip]
[wait time=500]
[lyc id=t file=save/SECOND.png]
[lyprop id=t top=40]
[flip]
[wait time=5000]
]=])
string(REPLACE "FIRST" "thumb1" same "${menu}")
string(REPLACE "SECOND" "thumb1" same "${same}")
string(REPLACE "FIRST" "one" apart "${menu}")
string(REPLACE "SECOND" "two" apart "${apart}")
make_game(menu "${same}" "")
make_game(want_menu "${apart}" "")
foreach(game menu want_menu)
  run_harness(${game} ${out}/${game} --frames 80 --save-dir ${out}/${game}_save --trace ${out}/${game}.txt
              --screenshot 30:${out}/${game}_thumbs.png --screenshot 70:${out}/${game}_refreshed.png)
endforeach()
compare(want_menu_thumbs menu_thumbs "a layer of a capture saved over, beside one of the capture before" TRUE)
compare(want_menu_refreshed menu_refreshed "the first layer made again of the capture saved over" TRUE)
compare(menu_thumbs menu_refreshed "the two captures" FALSE)

# The Lua copies are written in place (the file keeps its number): the star, a layer made and
# deleted (cached where there is a cache), the box and a layer, the star again and a second layer
# while the first still shows the box.
set(lua [=[
[lua]
function copy(self, t)
  local from = io.open(t.from, "rb")
  local bytes = from:read("*a")
  from:close()
  local to = io.open(t.to, "wb")
  to:write(bytes)
  to:close()
end
[/lua]
[calllua function=copy from=star.png to=save/pic.png]
[lyc id=x file=save/pic.png]
[lydel id=x]
[calllua function=copy from=box.png to=save/pic.png]
[lyc id=a file=save/pic.png]
[calllua function=copy from=star.png to=save/pic.png]
[lyc id=b file=save/pic.png]
[lyprop id=b left=100]
[flip]
[wait time=5000]
]=])
set(want_lua "[lyc id=a file=box.png]\n[lyc id=b file=star.png]\n[lyprop id=b left=100]\n[flip]\n[wait time=5000]\n")
make_game(lua "${lua}" "")
make_game(lua_cached "${lua}" "[WINDOWS]\nSURFACE_CACHE_SIZE=10000000\n")
make_game(want_lua "${want_lua}" "")
foreach(game lua lua_cached want_lua)
  run_harness(${game} ${out}/${game} --frames 20 --save-dir ${out}/${game}_save --trace ${out}/${game}.txt
              --screenshot 15:${out}/${game}.png)
endforeach()
compare(want_lua lua "layers of a picture the game's Lua wrote anew" TRUE)
compare(want_lua lua_cached "the same with a surface cache" TRUE)

# A game that ships save/thumb1.png (its "no data" picture) while the saves go elsewhere: shown
# first, then a capture saved under its name shows in a new layer, beside the shipped one.
set(shipped [=[
[lyc id=a file=save/SHOT.png]
[lyc id=scene file=box.png]
[lyprop id=scene left=120]
[flip]
[wait time=100]
[takess]
[savess file=SHOT width=100 height=40]
[lydel id=scene]
[lyc id=b file=save/SHOT.png]
[lyprop id=b left=100 top=40]
[flip]
[wait time=5000]
]=])
string(REPLACE "SHOT" "thumb1" ships "${shipped}")
string(REPLACE "save/SHOT.png]\n[lyc id=scene" "star.png]\n[lyc id=scene" want_shipped "${shipped}")
string(REPLACE "SHOT" "two" want_shipped "${want_shipped}")
make_game(shipped "${ships}" "")
file(COPY ${SOURCE_DIR}/sample/image/star.png DESTINATION ${out}/shipped/save)
file(RENAME ${out}/shipped/save/star.png ${out}/shipped/save/thumb1.png)
make_game(want_shipped "${want_shipped}" "")
foreach(game shipped want_shipped)
  run_harness(${game} ${out}/${game} --frames 20 --save-dir ${out}/${game}_save --trace ${out}/${game}.txt
              --screenshot 15:${out}/${game}.png)
endforeach()
compare(want_shipped shipped "a capture saved under the name of a picture the game ships" TRUE)

if(failed)
  message(FATAL_ERROR "picture_written_anew (files in ${out}):${failed}")
endif()
