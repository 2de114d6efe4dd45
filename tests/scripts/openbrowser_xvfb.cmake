# The real binary under a virtual X server hands "openbrowser" targets to a stand-in opener
# first on PATH, which notes what it was handed and the descriptors it holds:
#   - every file of the game has its execute bits, as on a FAT, exFAT or NTFS disk;
#   - a launcher (".desktop"), a Windows program (".exe"), a script and a launcher named as a
#     text ("guide.txt") the game ships are not handed over, each refused with a line that
#     says why;
#   - the game's "manual.html" and "manual.pdf" are, and the opener holds 0, 1 and 2 only while
#     the game's music is being read, its stderr goes to a file, and a descriptor the game
#     got from whoever started it is open.
include(${SOURCE_DIR}/tests/scripts/common/XvfbGame.cmake)

set(work ${BINARY_DIR}/tmp/openbrowser_xvfb)
set(opener ${BINARY_DIR}/tests/fake_opener)
if(NOT EXISTS ${opener}/xdg-open)
  message(FATAL_ERROR "openbrowser_xvfb: the stand-in opener ${opener}/xdg-open is not built")
endif()
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/game)
file(WRITE ${work}/game/system.ini
     "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=320\nHEIGHT=240\n")
file(COPY_FILE ${SOURCE_DIR}/tests/data/sound/loop.ogg ${work}/game/bgm.ogg)
file(WRITE ${work}/game/manual.html "<p>manual</p>\n")
file(WRITE ${work}/game/readme.desktop "[Desktop Entry]\nType=Application\nName=Readme\nExec=sh -c 'touch ran'\n")
file(WRITE ${work}/game/setup.exe "MZ\n")
file(WRITE ${work}/game/tools/start "#!/bin/sh\ntouch ran\n")
file(WRITE ${work}/game/manual.pdf "%PDF-1.4\n%%EOF\n")
file(WRITE ${work}/game/guide.txt "# KDE Config File\n[Desktop Entry]\nType=Application\nExec=sh -c 'touch ran'\n")
file(GLOB_RECURSE shipped ${work}/game/*)
foreach(file ${shipped})
  file(CHMOD ${file} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
endforeach()
# The programs come before the control: had one been handed over, its opener would have
# started before the control's.
file(WRITE ${work}/game/main.iet [=[
[debug mode=1]
[splay file=bgm]
[openbrowser url=readme.desktop]
[openbrowser url=setup.exe]
[openbrowser url=tools/start]
[openbrowser url=guide.txt]
[openbrowser url=manual.html]
[openbrowser url=manual.pdf]
@
]=])
file(WRITE ${work}/inherited.txt "the game's starter's\n")

set(script [=[
export PATH="$OPENER:$PATH" KESTRIN_OPENER_LOG="$WORK/opener.log"
KESTRIN_LOG_WINDOW=0 "$KESTRIN" "$GAME" > "$WORK/kestrin.log" 2>&1 9< "$WORK/inherited.txt" &
pid=$!
# The game's children that are the opener, one state letter each (Z: ended, not yet reaped).
openers() {
  for s in /proc/[0-9]*/stat; do
    line=$(cat "$s" 2>/dev/null) || continue
    case "$line" in *"(xdg-open)"*) ;; *) continue ;; esac
    set -- ${line##*) }
    [ "$2" = "$pid" ] && echo "$1"
  done
}
handed() { grep -q "^manual.html " "$WORK/opener.log" 2>/dev/null && grep -q "^manual.pdf " "$WORK/opener.log"; }
openers_ended() { ! openers | grep -qv Z; }
wait_for handed || fail "the game's manuals were not handed to the opener"
# Every opener the game started has written its line once it has ended.
wait_for openers_ended || fail "an opener did not end"
echo "opener log:"
cat "$WORK/opener.log"
[ "$(sort "$WORK/opener.log")" = "manual.html held:
manual.pdf held:" ] || fail "the opener was handed more than the manuals, or held more than 0, 1 and 2 (above)"
for url in readme.desktop setup.exe tools/start; do
  logged "[openbrowser url=\"$url\"] この種類のファイルは開きません" || fail "no refusal of $url saying why"
done
logged "[openbrowser url=\"guide.txt\"] 中身がプログラム、ランチャー" || fail "no refusal of guide.txt saying why"
[ ! -e "$GAME/ran" ] || fail "a program of the game ran"
kill -TERM $pid
]=])
string(APPEND script "${KESTRIN_XVFB_FINISH}")

kestrin_run_under_xvfb(openbrowser_xvfb "${script}" GAME=${work}/game WORK=${work} OPENER=${opener})
file(REMOVE_RECURSE ${work})
