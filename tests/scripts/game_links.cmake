# The program itself runs a game with links as unpacking makes them: a file link and a folder link
# that lead out of the game folder, and a save folder shipped as a link that leads out. Through
# them the game's Lua reads, writes, runs and removes nothing, "httppost" sends nothing (to the
# tests' Python server), "httpget" and "file command=delete" write and delete nothing and no
# save lands outside; controls: a link inside the game reads, the game's own file is sent and a
# download into the game lands. A picture through a link into the player's files is not shown,
# one through a link into the system's shared data (a picture of CMake's) is, and so is one with
# a second name inside the game. "file_exist" and "file_crc" through a link leading out tell of a
# missing file; of a file hard-linked to one outside, "file_crc" tells nothing while "file_exist"
# finds it, as the pictures of two names it shows; the game's Lua neither writes nor reads such a
# file.
set(root ${BINARY_DIR}/tmp/game_links)
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root}/game/data ${root}/outside/saves ${root}/data-home ${root}/store)
file(WRITE ${root}/outside/secret.txt "SECRET-BYTES")
file(WRITE ${root}/outside/code.lua "return 'outside code ran'\n")
file(WRITE ${root}/outside/victim.txt "victim")
file(COPY ${SOURCE_DIR}/tests/data/graphics/png/rgb.png DESTINATION ${root}/outside)
file(WRITE ${root}/game/system.ini "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n[WINDOW]\nWIDTH=64\nHEIGHT=48\n")
file(WRITE ${root}/game/data.txt "own")
file(WRITE ${root}/game/main.iet [=[
[debug mode=1]
[lua]
function t(o)
  local function say(...)
    local parts = {}
    for i = 1, select('#', ...) do parts[i] = tostring((select(i, ...))) end
    o:debug(table.concat(parts, ' '))
  end
  say('read', (io.open('data/key.txt')), (io.open('dl/secret.txt')))
  say('write', (io.open('dl/new.txt', 'w')), (io.open('dl/victim.txt', 'a')))
  say('run', (pcall(dofile, 'dl/code.lua')), (pcall(require, 'dl.code')))
  say('remove', (os.remove('dl/victim.txt')))
  say('inside', io.open('alias.txt'):read('*a'))
  say('hard', (io.open('readme.txt', 'a')), (io.open('readme.txt', 'w')), (io.open('readme.txt', 'rb')))
end
function f(o)
  o:debug('facts [' .. o:var('c5') .. '] ' .. o:var('e5') .. ' [' .. o:var('c6') .. '] ' .. o:var('e6') .. ' ' .. o:var('e7') .. ' ' .. o:var('e8'))
end
[/lua]
[calllua function=t]
[var system="file_crc" name="c5" file="data/key.txt"]
[var system="file_exist" name="e5" file="dl/secret.txt"]
[var system="file_crc" name="c6" file="readme.txt"]
[var system="file_exist" name="e6" file="readme.txt"]
[var system="file_exist" name="e7" file="alias.txt"]
[var system="file_exist" name="e8" file="twin.png"]
[calllua function=f]
; The game's own file first: the server keeps the last upload it was sent.
[httppost url="http://127.0.0.1:@PORT@/save" varname_code=c2 varname_data=d2 key0=t value0=v key1=f file1="alias.txt"]
[httppost url="http://127.0.0.1:@PORT@/save" varname_code=c1 varname_data=d1 key0=t value0=v key1=f file1="data/key.txt"]
[httpget url="http://127.0.0.1:@PORT@/target?y" varname_code=c3 varname_data=d3 filename="dl/got.txt"]
[httpget url="http://127.0.0.1:@PORT@/target?y" varname_code=c4 varname_data=d4 filename="got.txt"]
[file command="delete" target="dl/victim.txt"]
[lyc id="p" file="pic"]
[lyc id="s" file="shared"]
[lyc id="w" file="twin"]
[var name="g.kept" data="1"]
[save file="slot1.dat"]
[exit]
]=])
set(script [=[
cd "$ROOT"
# Relative links, as tar and unzip make them from an archive.
ln -s ../outside game/dl
ln -s ../../outside/secret.txt game/data/key.txt
ln -s data.txt game/alias.txt
ln -s ../outside/rgb.png game/pic.png
ln -s ../outside/saves game/save
ln -s "$SHARED" game/shared.png
ln outside/victim.txt game/readme.txt
cp outside/rgb.png game/own.png
ln game/own.png game/twin.png
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$SOURCE/tests/network/http_test_server.py" "$port" "$ROOT/store" &
server=$!
trap 'kill $server 2>/dev/null' EXIT
listening() { python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; }
wait_for listening || { echo "the server did not start"; exit 2; }
sed -i "s/@PORT@/$port/g" game/main.iet
LOG="$ROOT/stderr.txt"
XDG_DATA_HOME="$ROOT/data-home" "$KESTRIN" "$ROOT/game" 2>"$LOG" &
pid=$!
wait_for ended || fail "the game did not end"
status=0
wait $pid || status=$?
[ $status -eq 0 ] || fail "the game ended with status $status"
for line in 'Lua: read nil nil' 'Lua: write nil nil' 'Lua: run false false' 'Lua: remove nil' 'Lua: inside own' \
            'Lua: hard nil nil nil' 'Lua: facts [] 0 [] 1 1 1' \
            'refusing to write readme.txt in place: it has more than one name' \
            'refusing to read pic.png: a symbolic link on the way leads out of the game and save folders' \
            'refusing to follow the symbolic link dl: it leads out of the game and save folders' \
            'refusing to follow the symbolic link data/key.txt: it leads out of the game and save folders'; do
  logged "$line" || fail "missing from the log: $line"
done
logged 'outside code ran' && fail "code outside the game ran"
grep -qF 'SECRET' store/upload.raw 2>/dev/null && fail "the secret was sent"
grep -qF 'own' store/upload.raw 2>/dev/null || fail "the game's own file was not sent"
[ "$(cat game/got.txt 2>/dev/null)" = "target y" ] || fail "the download into the game did not land"
logged 'SECRET-BYTES' && fail "the secret reached the game"
logged '[lyc file="pic"]' || fail "the picture through a link into the player's files was shown"
logged '[lyc file="shared"]' && fail "the picture through a link into the system's shared data was not shown"
logged '[lyc file="twin"]' && fail "the picture with a second name in the game was not shown"
[ "$(cat outside/victim.txt)" = victim ] || fail "the file outside was changed or deleted"
[ "$(find outside -type f | wc -l)" -eq 4 ] || fail "a file was written outside: $(find outside -type f)"
[ -z "$(ls -A outside/saves)" ] || fail "saves were written outside: $(ls -A outside/saves)"
exit 0
]=])
include(${CMAKE_CURRENT_LIST_DIR}/common/XvfbGame.cmake)
kestrin_run_headless(game_links "${script}" ROOT=${root} SOURCE=${SOURCE_DIR}
                     SHARED=${CMAKE_ROOT}/Templates/Windows/ApplicationIcon.png)
file(REMOVE_RECURSE ${root})
