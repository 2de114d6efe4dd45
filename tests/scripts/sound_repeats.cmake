# The same sound asked for again and again, through the harness (virtual time):
# - an effect of an 8 MiB WAVE started looping on every channel the mix has (128) plays on all of
#   them while the run's peak memory stays far below the 1 GiB of a copy per channel (left
#   unchecked under the sanitizers, whose shadow memory inflates it);
# - effects at rates no device plays (500 Hz, 384 kHz), each started ten times a frame for 200
#   frames, write one line each to stderr, not one a time; after an effect that plays, the same
#   refusals are said once more, and the game goes on to its end.
include(${CMAKE_CURRENT_LIST_DIR}/HarnessChecks.cmake)
set(out ${BINARY_DIR}/tmp/sound_repeats)
file(REMOVE_RECURSE ${out})
set(failed "")
execute_process(COMMAND ldd ${harness} OUTPUT_VARIABLE libraries ERROR_QUIET)

# Runs the harness on game through python3, which reports the peak resident memory of its child
# in KiB (to peak); stderr goes to errors.
function(run_measured game peak errors)
  execute_process(
    COMMAND python3 -c "import resource, subprocess, sys
status = subprocess.run(sys.argv[1:]).returncode
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
sys.exit(status)" ${harness} ${game} ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE kib ERROR_VARIABLE text OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "kestrin-harness failed on ${game} (${status}):\n${text}")
  endif()
  set(${peak} "${kib}" PARENT_SCOPE)
  set(${errors} "${text}" PARENT_SCOPE)
endfunction()

# --- one file on every channel ---
set(game ${out}/channels)
file(MAKE_DIRECTORY ${game}/sound)
file(WRITE ${game}/system.ini "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\n[WINDOW]\nWIDTH=64\nHEIGHT=48\n")
# 47.55 s of 44.1 kHz 16-bit stereo (8,387,820 bytes of PCM), each sample 33/32768: the channels
# add up to 128 times that whatever frame each started in.
run_sox(ignored -R -D -r 44100 -n -c 2 -b 16 -t wavpcm ${game}/sound/rain.wav synth 47.55 sine 0 dcshift 0.001)
file(WRITE ${game}/main.iet "[var name=i data=0]
[loop estimate=\"i<128\"]
[seplay id=\"$i\" file=sound/rain loop=1]
[var name=i data=\"$i+1\"]
[/loop]
[wait time=2000]
[var name=r.done data=1]
")
run_measured(${game} peak errors --frames 180 --dump-vars ${out}/channels_vars.txt --audio-out ${out}/channels.wav)
file(STRINGS ${out}/channels_vars.txt done REGEX "^r\\.done=")
if(NOT done STREQUAL "r.done=1")
  string(APPEND failed "\n--- the game with a sound on every channel did not run to its end")
endif()
if(errors MATCHES "kestrin: [a-z]+: sound: ")
  string(APPEND failed "\n--- a sound on the channels was refused:\n${errors}")
endif()
# From the second second on, every sample is the 128 channels' 4224/32768 (127 give 0.1279).
run_sox(stats ${out}/channels.wav -n trim 44100s 44100s remix 1 stats)
string(REGEX MATCH "Min level[ ]+([-0-9.]+)" ignored "${stats}")
if(NOT CMAKE_MATCH_1 OR CMAKE_MATCH_1 LESS 0.1285 OR CMAKE_MATCH_1 GREATER 0.1293)
  string(APPEND failed "\n--- the 128 channels are not all heard: the mix is at least ${CMAKE_MATCH_1}")
endif()
message(STATUS "peak resident memory with one file on 128 channels: ${peak} KiB")
if(NOT libraries MATCHES "libasan" AND (peak STREQUAL "" OR peak GREATER 160000))
  string(APPEND failed "\n--- the run's peak memory is ${peak} KiB, over 160 MB")
endif()

# --- refusals asked for again and again ---
set(game ${out}/refusals)
file(MAKE_DIRECTORY ${game}/sound)
file(WRITE ${game}/system.ini "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\n[WINDOW]\nWIDTH=64\nHEIGHT=48\n")
run_sox(ignored -R -D -r 500 -n -c 1 -b 16 -t wavpcm ${game}/sound/low.wav synth 1 sine 100 vol 0.5)
run_sox(ignored -R -D -r 384000 -n -c 2 -b 16 -t wavpcm ${game}/sound/high.wav synth 0.1 sine 440 vol 0.5)
run_sox(ignored -R -D -r 22050 -n -c 1 -b 16 -t wavpcm ${game}/sound/click.wav synth 0.1 sine 880 vol 0.5)
set(body "")
foreach(i RANGE 1 10)
  string(APPEND body "[seplay id=low file=sound/low loop=1]\n[seplay id=high file=sound/high loop=1]\n")
endforeach()
file(WRITE ${game}/main.iet "[seplay id=click file=sound/click]
[var name=n data=0]
[loop estimate=\"n<200\"]
${body}[var name=n data=\"$n+1\"]
[wait time=16]
[/loop]
[seplay id=click file=sound/click]
[loop estimate=\"n<240\"]
${body}[var name=n data=\"$n+1\"]
[wait time=16]
[/loop]
[var name=r.done data=1]
")
run_measured(${game} peak errors --frames 400 --dump-vars ${out}/refusals_vars.txt)
file(STRINGS ${out}/refusals_vars.txt done REGEX "^r\\.done=")
if(NOT done STREQUAL "r.done=1")
  string(APPEND failed "\n--- the game of refusals did not run to its end")
endif()
string(REGEX MATCHALL "a sound of 500 Hz cannot be played" low "${errors}")
string(REGEX MATCHALL "a sound of 384000 Hz cannot be played" high "${errors}")
string(REGEX MATCHALL "kestrin: " all "${errors}")
list(LENGTH low low)
list(LENGTH high high)
list(LENGTH all all)
message(STATUS "lines on stderr: ${all} (500 Hz: ${low}, 384 kHz: ${high})")
if(NOT low EQUAL 2 OR NOT high EQUAL 2 OR NOT all EQUAL 4)
  string(APPEND failed "\n--- ${all} lines for 4,800 refused effects, not 2 of each refusal:\n${errors}")
endif()

if(failed)
  message(FATAL_ERROR "sound repeats:${failed}")
endif()
file(REMOVE_RECURSE ${out})
