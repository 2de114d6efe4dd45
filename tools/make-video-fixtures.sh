#!/bin/sh
# Makes the movie fixtures of tests/data/video with ffmpeg, ImageMagick, libjpeg's tools and
# our ".mja" writer, together with what those tools decode (the oracles the tests compare with):
#   clips:  testsrc, 160x120, 10 fps, 1 s, in H.264, VP9 and MPEG-4; frames 0, 4 and 9 of each
#           as ffmpeg extracts them (bgra in PNG), and frame 4 scaled to 320x240 (rgb); the H.264
#           one also in an MP4 without an edit list (whose presentation times tools/move-pts.py
#           moves)
#   ".mja": JPEG frames and grey alpha JPEGs, with `djpeg -dct fast -nosmooth` of each
#   parts:  MPEG-2 transport and MPEG-1 program streams of 2 s (64x48, 25 fps, with a 1 kHz tone)
#           that the tests join end to end, as "cat a.ts a.ts" does, and the transport stream
#           shifted 100 s later; the same in Matroska (H.264 with B-frames and Vorbis, a cluster
#           every half second), whose block and cluster times tools/move-pts.py moves; and a
#           Matroska movie of one second of pictures, a still of 15 s, and one second more
#   sizes:  one or two flat pictures in H.264 of 4096x2160 and 2160x3840 (4K movies, which play)
#           and of 16384x8192 in MP4 and in a transport stream (larger than a movie may be)
#   widths: two flat pictures of widths that are no multiple of 16 (1080x1920, 1080x1080, 360x640,
#           1000x600 and 1912x1080 in H.264; 1000x600 in MPEG-2, VP9, MPEG-4 Part 2 and H.264 4:2:2),
#           whose conversion must stay within the picture's rows
#   harness game: tests/data/harness/video (its movie, its ".mja", and a movie with a tone:
#           testsrc 64x48 at 10 fps for 1 s with a 1 kHz sine of amplitude 0.5, mono AAC at
#           22050 Hz, so that the sound is resampled and spread to stereo; and the same with a
#           tone of 0.5 s that starts 0.25 s after the first picture; pictures of 6 s with a tone
#           of 1 s, and pictures of 1 s with a tone of 3 s)
# Run from the repository root after a build (for kmja): tools/make-video-fixtures.sh [BUILD]
set -eu
build=${1:-build}
out=tests/data/video
game=tests/data/harness/video
mkdir -p "$out/clips" "$out/mja" "$game"
ff="ffmpeg -nostdin -hide_banner -loglevel error -y"
src="testsrc=size=160x120:rate=10:duration=1"

$ff -f lavfi -i "$src" -c:v libx264 -preset veryfast -pix_fmt yuv420p -bf 2 "$out/clips/h264.mp4"
# The same without an edit list: every picture's composition offset is read as the file has it.
$ff -f lavfi -i "$src" -c:v libx264 -preset veryfast -pix_fmt yuv420p -bf 2 -use_editlist 0 \
  "$out/clips/h264-noedit.mp4"
$ff -f lavfi -i "$src" -c:v libvpx-vp9 -b:v 200k -deadline good -cpu-used 8 -pix_fmt yuv420p "$out/clips/vp9.webm"
$ff -f lavfi -i "$src" -c:v mpeg4 -q:v 4 -pix_fmt yuv420p "$out/clips/mpeg4.avi"
# 30 fps in a 1/15360 time base: pictures due at whole milliseconds (100, 200, ...).
$ff -f lavfi -i "testsrc=size=64x48:rate=30:duration=0.2" -c:v libx264 -preset veryfast -pix_fmt yuv420p \
  "$out/clips/h264-30fps.mp4"
# The other containers a movie may come in, each with sound: MPEG-1 program stream, MPEG-2
# transport stream (at 25 fps, a rate MPEG has), ASF (Windows Media), Ogg (Theora and Vorbis).
small="testsrc=size=64x48:rate=10:duration=1"
mpeg="testsrc=size=64x48:rate=25:duration=1"
tone="sine=frequency=1000:duration=1:sample_rate=22050"
$ff -f lavfi -i "$mpeg" -f lavfi -i "$tone" -c:v mpeg1video -q:v 6 -c:a mp2 -b:a 64k -shortest "$out/clips/mpeg1.mpg"
$ff -f lavfi -i "$mpeg" -f lavfi -i "$tone" -c:v mpeg2video -q:v 6 -c:a mp2 -b:a 64k -shortest "$out/clips/mpeg2.ts"
$ff -f lavfi -i "$small" -f lavfi -i "$tone" -c:v wmv2 -q:v 6 -c:a wmav2 -b:a 32k -shortest "$out/clips/wmv2.wmv"
$ff -f lavfi -i "$small" -f lavfi -i "$tone" -c:v libtheora -q:v 5 -c:a libvorbis -q:a 0 -shortest "$out/clips/theora.ogv"
# Parts of streams that are joined end to end.
part="testsrc=size=64x48:rate=25:duration=2"
parttone="aevalsrc=0.5*sin(2*PI*1000*t):s=22050:d=2"
$ff -f lavfi -i "$part" -f lavfi -i "$parttone" -c:v mpeg2video -q:v 6 -c:a mp2 -b:a 64k "$out/clips/part.ts"
$ff -f lavfi -i "$part" -f lavfi -i "$parttone" -c:v mpeg1video -q:v 6 -c:a mp2 -b:a 64k "$out/clips/part.mpg"
$ff -f lavfi -i "$part" -f lavfi -i "$parttone" -c:v libx264 -preset veryfast -pix_fmt yuv420p -bf 2 -g 25 \
  -c:a libvorbis -q:a 0 -cluster_time_limit 500 "$out/clips/part.mkv"
# Picture 24 (at 0.96 s) is held until picture 25 at 16 s: the movie lasts 17 s.
$ff -f lavfi -i "$part" -vf "setpts='PTS+gte(N,25)*15/TB'" -fps_mode passthrough -c:v libx264 -preset veryfast \
  -pix_fmt yuv420p -bf 2 -g 25 "$out/clips/still.mkv"
# Picture sizes: CABAC keeps flat pictures of any size to a few kilobytes.
for size in 4096x2160 2160x3840 16384x8192; do
  frames=2
  [ "$size" = 16384x8192 ] && frames=1
  $ff -f lavfi -i "color=c=blue:size=$size:rate=25" -frames:v $frames -c:v libx264 -preset ultrafast \
    -x264-params cabac=1 -pix_fmt yuv420p "$out/clips/size-$size.mp4"
done
# Widths that are no multiple of 16, in the codecs and sampling where the converters' blocks
# overrun a row.
flat="color=c=0x3070b0:rate=25"
for size in 1080x1920 1080x1080 360x640 1000x600 1912x1080; do
  $ff -f lavfi -i "$flat:size=$size" -frames:v 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
    "$out/clips/width-$size.mp4"
done
$ff -f lavfi -i "$flat:size=1000x600" -frames:v 2 -c:v mpeg2video -q:v 31 "$out/clips/width-1000x600-mpeg2.mpg"
$ff -f lavfi -i "$flat:size=1000x600" -frames:v 2 -c:v libvpx-vp9 -b:v 50k -deadline good -cpu-used 8 \
  "$out/clips/width-1000x600-vp9.webm"
$ff -f lavfi -i "$flat:size=1000x600" -frames:v 2 -c:v mpeg4 -q:v 31 "$out/clips/width-1000x600-mpeg4.avi"
$ff -f lavfi -i "$flat:size=1000x600" -frames:v 2 -c:v libx264 -preset ultrafast -pix_fmt yuv422p \
  "$out/clips/width-1000x600-422.mp4"
# The same transport stream starting 100 s later: joined after the first, its timestamps jump ahead.
$ff -i "$out/clips/part.ts" -c copy -output_ts_offset 100 "$out/clips/part-late.ts"
$ff -i "$out/clips/size-16384x8192.mp4" -c copy "$out/clips/size-16384x8192.ts"
# No video stream at all.
$ff -f lavfi -i "sine=frequency=440:duration=0.1:sample_rate=8000" -c:a pcm_s16le "$out/clips/audio.wav"
for clip in h264.mp4 vp9.webm mpeg4.avi; do
  base=${clip%.*}
  for n in 0 4 9; do
    $ff -i "$out/clips/$clip" -vf "select=eq(n\,$n),format=bgra" -frames:v 1 "$out/clips/$base-$n.png"
  done
done
$ff -i "$out/clips/h264.mp4" -vf "select=eq(n\,4),format=rgb24,scale=320:240:flags=bilinear" -frames:v 1 \
  "$out/clips/h264-4-320x240.png"

m="$out/mja"
for n in 0 1 2 3; do
  convert -size 24x16 xc: -channel R -fx "((i+$n*5)%24)/23" -channel G -fx "j/15" -channel B -fx "$n/3" +channel \
    -strip -quality 90 -sampling-factor 2x2 "$m/f$n.jpg"
  convert -size 24x16 xc: -fx "((i*3+j*2+$n*40)%64)/63" -strip -colorspace Gray -quality 95 "$m/a$n.jpg"
  djpeg -dct fast -nosmooth -pnm -outfile "$m/f$n.ppm" "$m/f$n.jpg"
  djpeg -dct fast -nosmooth -pnm -outfile "$m/a$n.pgm" "$m/a$n.jpg"
done

# The harness game: a movie of one second and a looping ".mja" of four frames at 10 fps.
cp "$out/clips/h264.mp4" "$game/movie.mp4"
$ff -f lavfi -i "testsrc=size=64x48:rate=10:duration=1" -f lavfi -i "aevalsrc=0.5*sin(2*PI*1000*t):s=22050:d=1" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 32k -ac 1 -shortest "$game/tone.mp4"
$ff -f lavfi -i "testsrc=size=64x48:rate=10:duration=1" -itsoffset 0.25 \
  -f lavfi -i "aevalsrc=0.5*sin(2*PI*1000*t):s=22050:d=0.5" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 32k -ac 1 "$game/late-tone.mp4"
$ff -f lavfi -i "testsrc=size=64x48:rate=10:duration=6" -f lavfi -i "aevalsrc=0.5*sin(2*PI*1000*t):s=22050:d=1" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 32k -ac 1 "$game/short-tone.mp4"
$ff -f lavfi -i "testsrc=size=64x48:rate=10:duration=1" -f lavfi -i "aevalsrc=0.5*sin(2*PI*1000*t):s=22050:d=3" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 32k -ac 1 "$game/long-tone.mp4"
"$build/tools/kmja" -a 10 "$game/anim.mja" "$m/f0.jpg" "$m/a0.jpg" "$m/f1.jpg" "$m/a1.jpg" \
  "$m/f2.jpg" "$m/a2.jpg" "$m/f3.jpg" "$m/a3.jpg"
mkdir -p fuzz/corpus/mja
cp "$game/anim.mja" fuzz/corpus/mja/alpha.mja
"$build/tools/kmja" 25 fuzz/corpus/mja/plain.mja "$m/f0.jpg" "$m/f1.jpg"
