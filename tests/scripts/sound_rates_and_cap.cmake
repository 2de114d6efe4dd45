# Sound files that no device plays, and more sounds than the mix can take, through the
# harness (virtual time): eight effects of a 20,044-byte WAVE at 1 Hz (a header that passes
# every other check) are each refused, with one line for the eight (the same refusal in a row),
# while an 8 kHz voice and an 11.025 kHz effect among them play; then 300 looping effects
# start, of which those past the mixer's cap are refused with one line in all. The game goes on through every frame (its ticks all come), the
# voice is heard, and the run's peak memory stays small (left unchecked under the sanitizers,
# whose shadow memory inflates it). A movie whose sound is at 1 Hz plays without it.
include(${CMAKE_CURRENT_LIST_DIR}/HarnessChecks.cmake)
set(out ${BINARY_DIR}/tmp/sound_rates_and_cap)
set(game ${out}/game)
file(REMOVE_RECURSE ${out})
file(MAKE_DIRECTORY ${game}/sound)
file(WRITE ${game}/system.ini "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\n[WINDOW]\nWIDTH=64\nHEIGHT=48\n")

# 44 bytes of header (mono, 1 Hz, 16-bit: 2 bytes a second) and 20,000 bytes of noise.
execute_process(
  COMMAND sh -c "printf 'RIFF\\104\\116\\000\\000WAVEfmt \\020\\000\\000\\000\\001\\000\\001\\000\\001\\000\\000\\000\\002\\000\\000\\000\\002\\000\\020\\000data\\040\\116\\000\\000' >\"$0\" && head -c 20000 /dev/urandom >>\"$0\"" ${game}/sound/fx.wav
  RESULT_VARIABLE status)
file(SIZE ${game}/sound/fx.wav size)
if(NOT status EQUAL 0 OR NOT size EQUAL 20044)
  message(FATAL_ERROR "the 1 Hz WAVE could not be made (${status}, ${size} bytes)")
endif()
run_sox(ignored -R -D -r 8000 -n -c 1 -b 16 -t wavpcm ${game}/sound/voice.wav synth 12 sine 440 vol 0.5)
run_sox(ignored -R -D -r 11025 -n -c 1 -b 16 -t wavpcm ${game}/sound/click.wav synth 0.2 sine 880 vol 0.5)
run_sox(ignored -R -D -r 22050 -n -c 2 -b 16 -t wavpcm ${game}/sound/hum.wav synth 1 sine 110 vol 0.001)

# Frame 0: the voice, eight 1 Hz effects, an 11.025 kHz one; from frame 60 300 looping effects;
# a tick every 500 ms up to 9.5 s.
file(WRITE ${game}/main.iet "[seplay id=voice file=sound/voice]
[var name=i data=0]
[loop estimate=\"i<8\"]
[seplay id=\"$i\" file=sound/fx loop=0]
[var name=i data=\"$i+1\"]
[/loop]
[seplay id=click file=sound/click]
[var name=r.ticks data=0]
[wait time=1000]
[var name=r.ticks data=2]
[loop estimate=\"i<308\"]
[seplay id=\"$i\" file=sound/hum loop=1]
[var name=i data=\"$i+1\"]
[/loop]
[loop estimate=\"r.ticks<19\"]
[wait time=500]
[var name=r.ticks data=\"$r.ticks+1\"]
[/loop]
")

execute_process(COMMAND ldd ${harness} OUTPUT_VARIABLE libraries ERROR_QUIET)
# The harness through python3, which reports the peak resident memory of its child in KiB.
execute_process(
  COMMAND python3 -c "import resource, subprocess, sys
status = subprocess.run(sys.argv[1:]).returncode
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
sys.exit(status)" ${harness} ${game} --frames 600 --trace ${out}/trace.txt --dump-vars ${out}/vars.txt
          --audio-out ${out}/out.wav
  RESULT_VARIABLE status OUTPUT_VARIABLE peak ERROR_VARIABLE errors OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kestrin-harness failed (${status}):\n${errors}")
endif()

set(failed "")
file(STRINGS ${out}/vars.txt ticks REGEX "^r\\.ticks=")
if(NOT ticks STREQUAL "r.ticks=19")
  string(APPEND failed "\n--- the game did not run to its end: ${ticks}")
endif()

file(STRINGS ${out}/trace.txt refused REGEX "a sound of 1 Hz cannot be played: sounds play at 1000 to 192000 Hz")
list(LENGTH refused count)
if(NOT count EQUAL 1)
  string(APPEND failed "\n--- ${count} lines refuse the 1 Hz effects, not 1")
endif()
file(STRINGS ${out}/trace.txt fx_traced REGEX "\\[seplay file=\"sound/fx\"\\] ")
list(LENGTH fx_traced count)
if(NOT count EQUAL 8)
  string(APPEND failed "\n--- the trace names the 1 Hz file ${count} times, not 8")
endif()
file(STRINGS ${out}/trace.txt cap REGEX "sounds play at once, as many as the mix can take")
list(LENGTH cap count)
if(NOT count EQUAL 1)
  string(APPEND failed "\n--- ${count} lines for the cap on sounds, not 1")
endif()
# The click has ended by then: the voice plays beside 127 hum effects (the cap is 128
# sounds), and 173 are refused.
file(STRINGS ${out}/trace.txt hum_traced REGEX "\\[seplay file=\"sound/hum\"\\] ")
list(LENGTH hum_traced count)
if(NOT count EQUAL 173)
  string(APPEND failed "\n--- ${count} hum effects refused, not 173")
endif()
file(STRINGS ${out}/trace.txt other REGEX "(voice|click)\"\\] ")
if(other)
  string(APPEND failed "\n--- a playable sound was refused: ${other}")
endif()

# The 8 kHz voice (440 Hz at half scale, about -9 dB) is heard in its first second, before
# the hum starts.
run_sox(stats ${out}/out.wav -n trim 4410s 22050s remix 1 stats)
string(REGEX MATCH "RMS lev dB[ ]+([-0-9.]+)" ignored "${stats}")
if(NOT CMAKE_MATCH_1 OR CMAKE_MATCH_1 LESS -12)
  string(APPEND failed "\n--- the voice is not heard: RMS ${CMAKE_MATCH_1} dB")
endif()

message(STATUS "peak resident memory: ${peak} KiB")
if(NOT libraries MATCHES "libasan" AND (peak STREQUAL "" OR peak GREATER 400000))
  string(APPEND failed "\n--- the run's peak memory is ${peak} KiB, over 400 MB")
endif()

# A movie whose sound is the same 1 Hz noise (10 packets of 2,000 samples beside 3 s of
# picture): the picture plays without the sound, with a line, and the game goes on after it.
set(movie ${out}/movie)
file(MAKE_DIRECTORY ${movie})
file(WRITE ${movie}/system.ini "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\n[WINDOW]\nWIDTH=64\nHEIGHT=48\n")
file(WRITE ${movie}/main.iet "[video file=low.mkv skip=0]\n[var name=r.after data=1]\n")
execute_process(
  COMMAND ffmpeg -y -loglevel error -f lavfi -i color=c=red:size=16x16:rate=10:duration=3 -i ${game}/sound/fx.wav
          -c:v mjpeg -c:a pcm_s16le ${movie}/low.mkv
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the movie could not be made: ${errors}")
endif()
execute_process(
  COMMAND python3 -c "import resource, subprocess, sys
status = subprocess.run(sys.argv[1:]).returncode
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
sys.exit(status)" ${harness} ${movie} --frames 400 --trace ${out}/movie_trace.txt --dump-vars ${out}/movie_vars.txt
  RESULT_VARIABLE status OUTPUT_VARIABLE peak ERROR_VARIABLE errors OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kestrin-harness failed on the movie (${status}):\n${errors}")
endif()
file(STRINGS ${out}/movie_vars.txt after REGEX "^r\\.after=")
if(NOT after STREQUAL "r.after=1")
  string(APPEND failed "\n--- the game did not go on after the movie")
endif()
file(STRINGS ${out}/movie_trace.txt refused REGEX "the sound of the movie is at 1 Hz: sounds play at 1000 to 192000 Hz")
list(LENGTH refused count)
if(NOT count EQUAL 1)
  string(APPEND failed "\n--- ${count} lines refuse the movie's 1 Hz sound, not 1")
endif()
message(STATUS "peak resident memory with the movie: ${peak} KiB")
if(NOT libraries MATCHES "libasan" AND (peak STREQUAL "" OR peak GREATER 400000))
  string(APPEND failed "\n--- the movie's peak memory is ${peak} KiB, over 400 MB")
endif()

if(failed)
  message(FATAL_ERROR "sound rates and cap:${failed}")
endif()
file(REMOVE_RECURSE ${out})
