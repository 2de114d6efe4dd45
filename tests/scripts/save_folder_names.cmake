# The program itself, a game with SAVEPATH=save whose saves go to the player's data folder: once
# because its folder cannot be written (made immutable: the tests run as root, whom permission
# bits do not stop), once because its save folder is a link leading out. After
# [save file=slot1.dat] the script's names under the save folder's name reach the saves where
# they are: file_exist of "save\\slot1.dat" gives 1, an absolute name in the save folder works,
# [file command=delete] removes a save, "httpget" (the tests' Python server) downloads into
# "save\\dl" and "httppost" sends a save; nothing is made in the game folder or where the link
# leads. Control: a name outside both folders stays refused.
set(root ${BINARY_DIR}/tmp/save_folder_names)
if(EXISTS ${root})
  execute_process(COMMAND chattr -R -i ${root} OUTPUT_QUIET ERROR_QUIET)
endif()
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root}/store)
foreach(round readonly link)
  file(MAKE_DIRECTORY ${root}/${round}/game ${root}/${round}/outside/saves ${root}/${round}/data-home)
  file(WRITE ${root}/${round}/outside/o.txt "O")
  file(WRITE ${root}/${round}/game/system.ini "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n[WINDOW]\nWIDTH=64\nHEIGHT=48\n")
  file(WRITE ${root}/${round}/game/main.iet [=[
[debug mode=1]
[var name=g.kept data=1]
[save file=slot1.dat]
[save file=slot2.dat]
[var name=e1 system=file_exist file="save\\slot1.dat"]
[if estimate="e1==1"][debugprint data=exist-relative][/if]
[var name=e2 system=file_exist file="$s.savepath+'/slot1.dat'"]
[if estimate="e2==1"][debugprint data=exist-absolute][/if]
[var name=e3 system=file_exist file="../outside/o.txt"]
[if estimate="e3==0"][debugprint data=outside-refused][/if]
[file command=delete target="save\\slot2.dat"]
[var name=e4 system=file_exist file="save\\slot2.dat"]
[if estimate="e4==0"][debugprint data=deleted][/if]
[httpget url="http://127.0.0.1:@PORT@/target?y" varname_code=c1 varname_data=d1 filename="save\\dl\\page.html"]
[if estimate="c1==200"][debugprint data=downloaded][/if]
[httpget url="http://127.0.0.1:@PORT@/target?z" varname_code=c3 varname_data=d3 filename="$s.savepath+'/dl/abs.html'"]
[if estimate="c3==200"][debugprint data=downloaded-absolute][/if]
[httppost url="http://127.0.0.1:@PORT@/save" varname_code=c2 varname_data=d2 key0=f file0="save\\slot1.dat"]
[if estimate="c2==200"][debugprint data=posted][/if]
[exit]
]=])
endforeach()
set(script [=[
cd "$ROOT"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$SOURCE/tests/network/http_test_server.py" "$port" "$ROOT/store" &
server=$!
trap 'kill $server 2>/dev/null; chattr -i "$ROOT/readonly/game" 2>/dev/null' EXIT
listening() { python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; }
wait_for listening || { echo "the server did not start"; exit 2; }
ln -s ../outside/saves link/game/save
for round in readonly link; do
  sed -i "s/@PORT@/$port/g" $round/game/main.iet
done
# Immutable: not even root makes a file there. Without chattr's support (another file system)
# that round says so and is left out.
rounds=link
if chattr +i readonly/game 2>/dev/null && ! touch readonly/game/probe 2>/dev/null; then
  rounds="readonly link"
else
  echo "the read-only round is left out: this file system has no immutable folders"
fi
for round in $rounds; do
  LOG="$ROOT/$round/stderr.txt"
  rm -f store/upload.raw
  XDG_DATA_HOME="$ROOT/$round/data-home" "$KESTRIN" "$ROOT/$round/game" 2>"$LOG" &
  pid=$!
  wait_for ended || fail "$round: the game did not end"
  status=0
  wait $pid || status=$?
  [ $status -eq 0 ] || fail "$round: the game ended with status $status"
  for line in 'debugprint exist-relative' 'debugprint exist-absolute' 'debugprint outside-refused' \
              'debugprint deleted' 'debugprint downloaded' 'debugprint downloaded-absolute' 'debugprint posted'; do
    logged "$line" || fail "$round: missing from the log: $line"
  done
  # The saves are in the player's data folder, wherever its name puts them there.
  slot=$(find "$round/data-home" -name slot1.dat)
  [ -n "$slot" ] || fail "$round: no save in the data folder: $(find "$round/data-home")"
  saves=$(dirname "$slot")
  [ -e "$saves/slot2.dat" ] && fail "$round: the deleted save is still there"
  [ "$(cat "$saves/dl/page.html" 2>/dev/null)" = "target y" ] || fail "$round: the download did not land in the saves"
  [ "$(cat "$saves/dl/abs.html" 2>/dev/null)" = "target z" ] || fail "$round: the absolute download did not land"
  grep -qF 'BOW' store/upload.raw 2>/dev/null || fail "$round: the save was not sent"
  made=$(ls -A $round/game | tr '\n' ' ')
  expected='main.iet system.ini '
  [ $round = link ] && expected='main.iet save system.ini '
  [ "$made" = "$expected" ] || fail "$round: something was made in the game folder: $made"
  [ -z "$(ls -A $round/outside/saves)" ] || fail "$round: saves were written where the link leads"
  [ "$(find $round/outside -type f)" = "$round/outside/o.txt" ] || fail "$round: a file was written outside"
  echo "$round: saves in $saves"
done
exit 0
]=])
include(${CMAKE_CURRENT_LIST_DIR}/common/XvfbGame.cmake)
kestrin_run_headless(save_folder_names "${script}" ROOT=${root} SOURCE=${SOURCE_DIR})
execute_process(COMMAND chattr -R -i ${root} OUTPUT_QUIET ERROR_QUIET)
file(REMOVE_RECURSE ${root})
