# Closing the sound device at the leave, with the real binary under a virtual X server and a
# private PulseAudio: a server that answers lets the device close at once, so SIGTERM at any
# moment of the music's first second and a half, and right after the device was opened again,
# leaves without the line of a device left behind, and so does a server stopped under the
# music; an open that waits on a stopped server still gets that line. The times from SIGTERM to
# the exit are shown, not judged (the shared bound catches a hang).
include(${SOURCE_DIR}/tests/scripts/common/XvfbGame.cmake)
kestrin_xvfb_require(audio_close_xvfb xdotool)
kestrin_xvfb_require(audio_close_xvfb pulseaudio)
kestrin_xvfb_require(audio_close_xvfb pactl)

set(work ${BINARY_DIR}/tmp/audio_close_xvfb)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/game ${work}/home ${work}/pa/home ${work}/pa/run)
file(WRITE ${work}/game/system.ini
     "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=640\nHEIGHT=480\n")
file(WRITE ${work}/game/main.iet [=[
[debug mode=1]
[lua]
function playing(o) o:debug("music started") end
[/lua]
[splay file=bgm]
[calllua function=playing]
@
]=])
file(COPY_FILE ${SOURCE_DIR}/tests/data/sound/pcm16_stereo.wav ${work}/game/bgm.wav)

set(script [=[
export HOME="$WORK/home"
unset SDL_AUDIODRIVER PULSE_COOKIE PULSE_PROP PULSE_SINK

server_address=unix:$WORK/pa/native
pa=""
start_server() {
  HOME="$WORK/pa/home" XDG_RUNTIME_DIR="$WORK/pa/run" pulseaudio --daemonize=no --exit-idle-time=-1 \
    --system=false -n --load=module-null-sink \
    --load="module-native-protocol-unix socket=$WORK/pa/native auth-anonymous=1" >> "$WORK/pa.log" 2>&1 &
  pa=$!
  wait_for answers || fail "PulseAudio did not start: $(cat "$WORK/pa.log")"
}
answers() { PULSE_SERVER=$server_address pactl info > /dev/null 2>&1; }
streaming() { PULSE_SERVER=$server_address pactl list short sink-inputs 2>/dev/null | grep -q .; }
trap 'kill -CONT $pa 2>/dev/null; kill -9 $pa 2>/dev/null' EXIT

start_game() {
  rm -rf "$WORK/game/save"
  PULSE_SERVER=$server_address KESTRIN_LOG_WINDOW=0 "$KESTRIN" "$WORK/game" > "$WORK/kestrin.log" 2>&1 &
  pid=$!
  wait_for find_window 640x480 || fail "no 640x480 window appeared"
  wait_for logged "Lua: music started" || fail "the music was not started"
}
# SIGTERM after $1 seconds; the game must leave with its saves, and the device close unless $2
# says it is left behind.
end_game() {
  sleep $1
  term_and_wait
  echo "  SIGTERM $1 s on: exit after $took ms, status $status"
  [ "$status" -eq 0 ] || fail "exit status $status"
  [ -f "$WORK/game/save/saveg.dat" ] || fail "the game ended without its saves"
  if [ "$2" = left ]; then
    logged "does not close" || fail "a stopped server's device was not reported left behind"
  else
    logged "does not close" && fail "a working server's device was reported left behind"
  fi
  pid=""
}

start_server
echo "SIGTERM in the music's first second and a half:"
for delay in 0 0.1 0.25 0.4 0.55 0.7 0.85 1.0 1.2 1.4; do
  start_game
  end_game $delay
done

echo "SIGTERM right after the device was opened again:"
for delay in 0 0.2 0.5 1.0; do
  start_game
  wait_for streaming || fail "no stream of the game's in the server"
  backs=$(count "the sound is back")
  kill -9 $pa
  wait $pa 2>/dev/null
  wait_for logged "the audio device was lost" || fail "the lost server was not reported"
  start_server
  more_backs() { [ "$(count "the sound is back")" -gt $backs ]; }
  wait_for more_backs || fail "the sound did not come back"
  end_game $delay
done

echo "The server stopped under the music: the device closes all the same"
start_game
wait_for streaming || fail "no stream of the game's in the server"
kill -STOP $pa
end_game 0
kill -CONT $pa

echo "The control: the server stopped before the music, so that the open waits on it"
kill -STOP $pa
start_game
wait_for logged "has not opened within" || fail "the stopped server was not reported"
end_game 0 left
kill -CONT $pa
echo "--- log of the last game"
cat "$WORK/kestrin.log"
exit 0
]=])

kestrin_run_under_xvfb(audio_close_xvfb "${script}" WORK=${work})
