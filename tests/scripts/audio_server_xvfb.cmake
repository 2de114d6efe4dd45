# The audio server misbehaving under a running game, with the real binary under a virtual X
# server, against a private PulseAudio and a socket of the test's own:
#   - a server that accepts and never answers: the window opens, the music starts and the
#     frames go on while the game runs silent (one line says so); SIGTERM ends it with its
#     saves;
#   - a working server (the control): the game's stream is there;
#   - the server killed and started again: one line, then the stream is back by itself;
#   - the server stopped (SIGSTOP): the silent pace takes over and the stream comes back after
#     SIGCONT; stopped again, SIGTERM still ends the game, saves written, though SDL's audio
#     thread waits in the server.
# The times asked for are shown, not judged (a loaded machine may be slow to schedule the
# game): the old faults were waits of 30 s and for ever, which the conditions below catch.
include(${SOURCE_DIR}/tests/scripts/common/XvfbGame.cmake)
kestrin_xvfb_require(audio_server_xvfb xdotool)
kestrin_xvfb_require(audio_server_xvfb pulseaudio)
kestrin_xvfb_require(audio_server_xvfb pactl)

set(work ${BINARY_DIR}/tmp/audio_server_xvfb)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/game ${work}/home ${work}/pa/home ${work}/pa/run)
file(WRITE ${work}/game/system.ini
     "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=640\nHEIGHT=480\n")
# Says every tenth frame, and when the music has been started; then waits for a click.
file(WRITE ${work}/game/main.iet [=[
[debug mode=1]
[lua]
frames = 0
function ready(o) o:debug("ready") o:setEventHandler{onEnterFrame = "frame"} end
function frame(o) frames = frames + 1 if frames % 10 == 0 then o:debug("frame " .. frames) end end
function playing(o) o:debug("music started") end
[/lua]
[calllua function=ready]
[splay file=bgm]
[calllua function=playing]
@
]=])
file(COPY_FILE ${SOURCE_DIR}/tests/data/sound/pcm16_stereo.wav ${work}/game/bgm.wav)

set(script [=[
export HOME="$WORK/home"
unset SDL_AUDIODRIVER PULSE_COOKIE PULSE_PROP PULSE_SINK
ms_since() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
frames_after() { sed -n "/$1/,\$p" "$WORK/kestrin.log" | grep -c "Lua: frame"; }

# The private PulseAudio: a null sink, a socket in $WORK/pa, no cookie needed.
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
mute=""
trap 'kill -CONT $pa 2>/dev/null; kill -9 $pa $mute 2>/dev/null' EXIT

start_game() {
  rm -rf "$WORK/game/save"
  started=$(date +%s%N)
  PULSE_SERVER=$1 KESTRIN_LOG_WINDOW=0 "$KESTRIN" "$WORK/game" > "$WORK/kestrin.log" 2>&1 &
  pid=$!
  wait_for find_window 640x480 || fail "no 640x480 window appeared"
  echo "  window after $(ms_since $started) ms"
  wait_for logged "Lua: music started" || fail "the music was not started"
}
end_game() {
  term_and_wait
  echo "  SIGTERM to exit: $took ms, exit status $status"
  [ "$status" -eq 0 ] || fail "exit status $status"
  [ -f "$WORK/game/save/saveg.dat" ] || fail "the game ended without its saves"
  pid=""
}
# Waits for one more line holding $1 than the $2 there were.
more_than() { [ "$(count "$1")" -gt "$2" ]; }

echo "A server that accepts and never answers:"
/usr/bin/python3 "$DATA/mute_server.py" "$WORK/mute" "$WORK/mute.ready" > "$WORK/mute.log" 2>&1 &
mute=$!
wait_for test -s "$WORK/mute.ready" || fail "the mute socket was not made: $(cat "$WORK/mute.log")"
start_game unix:$WORK/mute
wait_for grep -q accepted "$WORK/mute.log" || fail "the game did not reach the mute server"
wait_for logged "the audio device has not opened within 200 ms" || fail "the mute server was not reported"
# The frames go on while the device is still opening (before, the first sound held them
# until the server's time-out of 30 s).
more_frames() { [ "$(frames_after "has not opened")" -ge 10 ]; }
wait_for more_frames || fail "the frames stopped at the first sound"
echo "  100 frames after the notice, $(ms_since $started) ms from the start"
logged "no audio device" && fail "the game waited for the server's time-out"
end_game
kill $mute
mute=""

echo "A working server (the control), then killed and started again:"
start_server
start_game $server_address
wait_for streaming || fail "no stream of the game's in the server"
logged "no audio device" && fail "a working server was reported missing"
backs=$(count "the sound is back")
kill -9 $pa
wait $pa 2>/dev/null
wait_for logged "the audio device was lost" || fail "the lost server was not reported"
start_server
back=$(date +%s%N)
wait_for streaming || fail "the stream did not come back"
echo "  stream back $(ms_since $back) ms after the server answers again"
wait_for more_than "the sound is back" $backs || fail "the sound coming back was not reported"
[ "$(count "the audio device was lost")" -eq 1 ] || fail "the loss was reported more than once"

echo "The server stopped, then going on, then stopped again at SIGTERM:"
backs=$(count "the sound is back")
kill -STOP $pa
wait_for logged "it has taken no sound" || fail "the stopped server was not noticed"
kill -CONT $pa
wait_for more_than "the sound is back" $backs || fail "the sound did not come back after SIGCONT"
wait_for streaming || fail "no stream after SIGCONT"
kill -STOP $pa
end_game
echo "--- log of the last game"
grep -v "Lua: frame" "$WORK/kestrin.log"
exit 0
]=])

kestrin_run_under_xvfb(audio_server_xvfb "${script}" WORK=${work} DATA=${SOURCE_DIR}/tests/data/sound)
