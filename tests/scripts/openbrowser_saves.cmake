# The program itself, a game with SAVEPATH=save whose folder cannot be written (made immutable: the
# tests run as root, whom permission bits do not stop), so that its saves go to the player's data
# folder, while the game ships an empty "save" folder. Its "open the screenshots folder" buttons
# reach the stand-in opener first on PATH: after [savess file=shot1], url="save" and
# url="$s.savepath" hand over the folder where the screenshot is, url="save/shot1.png" the
# screenshot there, url="." and url="$s.datapath" the game folder, each by the real path; the
# shipped "save" folder, and a name that climbs out of the saves, are not handed over.
# Where the file system has no immutable folders, the game ships "save" as a link leading out
# instead, which sends the saves to the data folder too.
set(root ${BINARY_DIR}/tmp/openbrowser_saves)
set(opener ${BINARY_DIR}/tests/fake_opener)
if(NOT EXISTS ${opener}/xdg-open)
  message(FATAL_ERROR "openbrowser_saves: the stand-in opener ${opener}/xdg-open is not built")
endif()
if(EXISTS ${root})
  execute_process(COMMAND chattr -R -i ${root} OUTPUT_QUIET ERROR_QUIET)
endif()
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root}/game/save ${root}/data-home ${root}/outside)
file(WRITE ${root}/outside.png "PNG")
file(WRITE ${root}/game/system.ini
     "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=64\nHEIGHT=48\n")
# The refused names come first: had one been handed over, its opener would have started before
# the last one's.
file(WRITE ${root}/game/main.iet [=[
[debug mode=1]
[takess]
[savess file=shot1]
[openbrowser url="save/../../outside.png"]
[openbrowser url="$s.savepath+'/..'"]
[openbrowser url="save"]
[openbrowser url="$s.savepath"]
[openbrowser url="."]
[openbrowser url="$s.datapath"]
[openbrowser url="save/shot1.png"]
@
]=])

set(script [=[
cd "$ROOT"
export PATH="$OPENER:$PATH" KESTRIN_OPENER_LOG="$ROOT/opener.log"
trap 'chattr -i "$ROOT/game" "$ROOT/game/save" 2>/dev/null' EXIT
# Immutable: not even root makes a file there.
if chattr +i game game/save 2>/dev/null && ! touch game/probe game/save/probe 2>/dev/null; then
  echo "the game folder is read-only"
else
  chattr -i game game/save 2>/dev/null
  rm -rf game/save game/probe
  ln -s ../outside game/save
  echo "this file system has no immutable folders: the game ships its save folder as a link leading out"
fi
LOG="$ROOT/kestrin.log"
XDG_DATA_HOME="$ROOT/data-home" "$KESTRIN" "$ROOT/game" > "$LOG" 2>&1 &
pid=$!
# The five names that are handed over, each opener writing its line once.
handed() { [ "$( { wc -l < "$ROOT/opener.log"; } 2>/dev/null)" = 5 ] && grep -q "shot1.png " "$ROOT/opener.log"; }
wait_for handed || fail "the game and save folders and the screenshot were not handed to the opener"
term_and_wait
shot=$(find data-home -name shot1.png)
[ -n "$shot" ] || fail "no screenshot in the data folder: $(find data-home)"
saves=$(realpath "$(dirname "$shot")")
game=$(realpath game)
echo "opener log:"
cat opener.log
expected=$(printf '%s\n' "$game" "$game" "$saves" "$saves" "$saves/shot1.png" | sort)
[ "$(sed 's/ held:.*//' opener.log | sort)" = "$expected" ] ||
  fail "the opener was handed other than the game folder, the save folder at $saves and its screenshot (above)"
logged '[openbrowser url="save/../../outside.png"] 開けるのは' || fail "a name that climbs out of the saves was not refused"
[ "$(count '開けるのは http、https と mailto')" = 2 ] || fail "not both names outside were refused"
[ -z "$(ls -A outside)" ] || fail "something was written where the link leads"
exit 0
]=])
include(${CMAKE_CURRENT_LIST_DIR}/common/XvfbGame.cmake)
kestrin_run_headless(openbrowser_saves "${script}" ROOT=${root} OPENER=${opener})
execute_process(COMMAND chattr -R -i ${root} OUTPUT_QUIET ERROR_QUIET)
file(REMOVE_RECURSE ${root})
