#!/usr/bin/env python3
"""Peak memory of a game save and of its load: the program runs headless on a game that holds
N variables of 16 MiB (or, with --layers, N image layers each made by "lyc" and moved by
"lyprop"), three times, and the peak RSS of each run is read from wait4:
  state  the game builds its variables and ends (the baseline),
  save   the same, then saves the whole state ("[save]") and ends,
  load   a second game loads that save, measures a variable and ends.
The save's own need is save minus state; the load's, load against the state it restores.
With --crafted, a crafted global save (tools/make_crafted_save.py) is loaded at the start
instead. See README.md beside this file.
"""
import argparse
import os
import shutil
import subprocess
import sys
import struct
import tempfile
import time
import zlib

INI = "[SYSTEM]\nBOOT={boot}\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=64\nHEIGHT=48\n"


def make_game(folder, variables, save):
    # 23 doublings of "ab" make 16 MiB, the longest string a script builds.
    lines = ["[var name=x data=ab]", "[var name=n data=0]", '[loop estimate="n<23"]',
             '[var name=x data="$x+x"]', '[var name=n data="$n+1"]', "[/loop]"]
    lines += ["[var name=v%d data=\"$x+''\"]" % i for i in range(variables)]
    lines.append("[var name=x data=0]")
    if save:
        lines.append("[save file=big.dat]")
    lines += ["[var name=g.length system=length source=$v%d]" % (variables - 1), "[exit]"]
    with open(os.path.join(folder, "main.iet"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(folder, "load.iet"), "w") as f:
        f.write("[load file=big.dat]\n")


def write_png(path, width, height):
    """A small RGBA picture of one colour."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + b"\xff\xd7\x00\xff" * width for _ in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def make_layer_game(folder, layers, save):
    # Every layer shows one small picture (the image is shared): the state is the tree and the
    # records that rebuild it, two blocks a layer.
    write_png(os.path.join(folder, "dot.png"), 4, 4)
    lines = ["[var name=n data=0]", '[loop estimate="n<%d"]' % layers, "[var name=id data=\"$'layer'+n\"]",
             "[lyc id=$id file=dot.png]", "[lyprop id=$id left=$n top=7]", '[var name=n data="$n+1"]', "[/loop]"]
    if save:
        lines.append("[save file=big.dat]")
    lines.append("[exit]")
    with open(os.path.join(folder, "main.iet"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(folder, "load.iet"), "w") as f:
        f.write("[load file=big.dat]\n[exit]\n")


def run(kestrin, folder, boot):
    with open(os.path.join(folder, "system.ini"), "w") as f:
        f.write(INI.format(boot=boot))
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", KESTRIN_LOG_WINDOW="0")
    start = time.monotonic()
    with open(os.path.join(folder, "log.txt"), "w") as log:
        child = subprocess.Popen([kestrin, folder], stdout=log, stderr=log, env=env)
        _, status, usage = os.wait4(child.pid, 0)
    took = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit("%s ended with status %d; its log: %s" % (boot, child.returncode, os.path.join(folder, "log.txt")))
    with open(os.path.join(folder, "log.txt"), encoding="utf-8", errors="replace") as log:
        for line in log:
            if "セーブデータ" in line:  # a save or a load that failed
                print("  " + line.strip())
    return usage.ru_maxrss / 1024.0, took  # MiB


def crafted(kestrin, folder, variables, blocks):
    """A crafted global save loaded at the start of a game that ends at once, against the same
    game with an empty one: the load's own peak and time."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
    import make_crafted_save
    os.makedirs(os.path.join(folder, "save"), exist_ok=True)
    with open(os.path.join(folder, "main.iet"), "w") as f:
        f.write("[exit]\n")
    path = os.path.join(folder, "save", "saveg.dat")
    make_crafted_save.write_save(path, 0, 0)
    empty, took = run(kestrin, folder, "main.iet")
    print("empty saveg.dat:  peak %7.0f MiB (%.1f s)" % (empty, took))
    make_crafted_save.write_save(path, variables, blocks)
    size = os.path.getsize(path) / 1048576.0
    loaded, took = run(kestrin, folder, "main.iet")
    print("crafted saveg.dat (%d variables, %d read blocks, %.0f MiB): peak %7.0f MiB (%.1f s): "
          "%.0f MiB beyond the empty one, %.2f times the file" %
          (variables, blocks, size, loaded, took, loaded - empty, (loaded - empty) / size))


def slot(kestrin, folder, variables):
    """A game save of N variables with empty values, made by a game's loop, loaded by a second
    game that ends at once."""
    os.makedirs(os.path.join(folder, "save"), exist_ok=True)
    with open(os.path.join(folder, "main.iet"), "w") as f:
        f.write("[var name=n data=0]\n[loop estimate=\"n<%d\"]\n[var name=id data=\"$'v'+n\"]\n"
                "[var name=$id data=\"\"]\n[var name=n data=\"$n+1\"]\n[/loop]\n[save file=big.dat]\n[exit]\n"
                % variables)
    with open(os.path.join(folder, "load.iet"), "w") as f:
        f.write("[load file=big.dat]\n[exit]\n")
    made, took = run(kestrin, folder, "main.iet")
    size = os.path.getsize(os.path.join(folder, "save", "big.dat")) / 1048576.0
    print("the game made %d variables and saved them (%.0f MiB): peak %7.0f MiB (%.1f s)" % (variables, size, made, took))
    loaded, took = run(kestrin, folder, "load.iet")
    print("load: peak %7.0f MiB (%.1f s): %.2f times the save" % (loaded, took, loaded / size))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kestrin")
    parser.add_argument("--variables", type=int, default=28)
    parser.add_argument("--layers", type=int, default=0, help="a game of this many layers instead of variables")
    parser.add_argument("--crafted", choices=["variables", "blocks", "slot"],
                        help="load a crafted saveg.dat of --count empty variables or read blocks instead, "
                        "or (slot) a game save of --count empty variables")
    parser.add_argument("--count", type=int, default=0, help="entries of --crafted (2 M variables, 40 M blocks)")
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="kestrin-save-peak-")
    if args.crafted == "slot":
        try:
            slot(args.kestrin, folder, args.count or 2000000)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        return
    if args.crafted:
        try:
            count = args.count or (2000000 if args.crafted == "variables" else 40000000)
            crafted(args.kestrin, folder, count if args.crafted == "variables" else 0,
                    count if args.crafted == "blocks" else 0)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        return
    if args.layers > 0:
        make = lambda save: make_layer_game(folder, args.layers, save)
    else:
        make = lambda save: make_game(folder, args.variables, save)
    try:
        make(False)
        state, took = run(args.kestrin, folder, "main.iet")
        print("state: peak %7.0f MiB (%.1f s)" % (state, took))
        make(True)
        saved, took = run(args.kestrin, folder, "main.iet")
        size = os.path.getsize(os.path.join(folder, "save", "big.dat")) / 1048576.0
        print("save:  peak %7.0f MiB (%.1f s), the save %.0f MiB: %.0f MiB beyond the state" %
              (saved, took, size, saved - state))
        loaded, took = run(args.kestrin, folder, "load.iet")
        print("load:  peak %7.0f MiB (%.1f s): %.2f times the save" % (loaded, took, loaded / size))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
