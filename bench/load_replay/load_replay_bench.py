#!/usr/bin/env python3
"""How a load of many layer records behaves: the program runs headless on two games and, for
each, reads the peak RSS (wait4) and the wall time of its runs:
  edits   N "lyedit" records on one layer: made on a 64x64 picture, which then becomes a
          640x480 one, so that the load inverts that picture N times;
  frames  N "anime" frames of one 64x64 picture on one animation.
Each game is made and saved by a first run; a second run loads it and ends (load); a third
loads it and gets SIGTERM once it says the load starts and a further 0.3 s have passed
(close): the time until it has ended, and the engine's line when the replay was cut short.
See README.md beside this file.
"""
import argparse
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

INI = "[SYSTEM]\nBOOT={boot}\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=640\nHEIGHT=480\n"
LOAD = "[debug mode=1 level=1]\n[debugprint level=1 data=loading]\n[load file=records.dat]\n"


def write_png(path, width, height):
    """An RGBA picture of one colour."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + b"\xff\xd7\x00\xff" * width for _ in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def make_game(folder, kind, count):
    first = "[lyc id=a file=pic.png]" if kind == "edits" else "[anime id=a mode=init file=pic.png]"
    step = "[lyedit id=a mode=negative]" if kind == "edits" else "[anime id=a mode=add file=pic.png time=$n]"
    lines = ["[debug mode=1 level=1]", first, "[var name=n data=1]", '[loop estimate="n<=%d"]' % count, step,
             '[var name=n data="$n+1"]', "[/loop]", "[save file=records.dat]", "[exit]"]
    with open(os.path.join(folder, "main.iet"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(folder, "load.iet"), "w") as f:
        f.write(LOAD)
    write_png(os.path.join(folder, "pic.png"), 64, 64)


def set_boot(folder, boot):
    with open(os.path.join(folder, "system.ini"), "w") as f:
        f.write(INI.format(boot=boot))


def run(kestrin, folder, env, close=False):
    """(seconds, peak KiB, seconds from SIGTERM to the end or None, log text)"""
    log_path = os.path.join(folder, "log.txt")
    with open(log_path, "wb") as log:
        start = time.monotonic()
        proc = subprocess.Popen([kestrin, folder], stdout=log, stderr=subprocess.STDOUT, env=env)
        answered = None
        if close:
            while proc.poll() is None:
                with open(log_path, "rb") as seen:
                    if b"debugprint loading" in seen.read():
                        break
                time.sleep(0.01)
            time.sleep(0.3)
            sent = time.monotonic()
            proc.send_signal(signal.SIGTERM)
        _, status, usage = os.wait4(proc.pid, 0)
        ended = time.monotonic()
        if close:
            answered = ended - sent
    with open(log_path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    if status != 0:
        print("  (status %d)" % status)
    return ended - start, usage.ru_maxrss, answered, text


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kestrin")
    parser.add_argument("--edits", type=int, default=60000)
    parser.add_argument("--frames", type=int, default=200000)
    args = parser.parse_args()
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", KESTRIN_LOG_WINDOW="0")
    work = tempfile.mkdtemp(prefix="load_replay_")
    try:
        for kind, count in (("edits", args.edits), ("frames", args.frames)):
            folder = os.path.join(work, kind)
            os.makedirs(folder)
            make_game(folder, kind, count)
            set_boot(folder, "main.iet")
            seconds, peak, _, _ = run(args.kestrin, folder, env)
            size = os.path.getsize(os.path.join(folder, "save", "records.dat"))
            print("%s x %d: make %.1f s, %d MiB; save %.1f MiB" % (kind, count, seconds, peak // 1024, size / 2**20))
            if kind == "edits":
                write_png(os.path.join(folder, "pic.png"), 640, 480)
            set_boot(folder, "load.iet")
            seconds, peak, _, _ = run(args.kestrin, folder, env)
            print("  load  %.1f s, %d MiB" % (seconds, peak // 1024))
            _, _, answered, text = run(args.kestrin, folder, env, close=True)
            cut = [line for line in text.splitlines() if "打ち切り" in line]
            print("  close SIGTERM answered after %.2f s%s" % (answered, (": " + cut[0]) if cut else ""))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
