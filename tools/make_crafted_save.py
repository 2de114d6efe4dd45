#!/usr/bin/env python3
"""Writes a global save ("saveg.dat": type 'G', version 1000) that is valid but large, as a
game's own Lua or a shared file could make it, for the tests and benchmarks of the load:
  --variables N   N "g." variables with empty values ("g.v0", "g.v1", ...);
  --blocks N      one script file ("main.iet") with N read blocks (0 .. N-1);
  --value TEXT    the value of every variable (empty by default).
The archive: int32 count of members, (key, offset) pairs, then member 1 (the read blocks per
script file) and member 2 (the variables, name -> value), all little-endian.
"""
import argparse
import array
import os
import struct
import sys


def text(value):
    data = value.encode("utf-8")
    return struct.pack("<i", len(data)) + data


def write_save(path, variables=0, blocks=0, value=""):
    start = 4 + 2 * 8
    with open(path + ".body", "wb") as body:
        body.write(struct.pack("<i", 1 if blocks else 0))
        if blocks:
            body.write(text("main.iet") + struct.pack("<i", blocks))
            chunk = 1 << 20
            for first in range(0, blocks, chunk):
                count = min(chunk, blocks - first)
                indexes = array.array("i", range(first, first + count))
                if sys.byteorder != "little":
                    indexes.byteswap()
                body.write(indexes.tobytes())
        second = body.tell()
        body.write(struct.pack("<i", variables))
        encoded = text(value)
        piece = []
        for i in range(variables):
            piece.append(text("g.v%d" % i) + encoded)
            if len(piece) >= 65536:
                body.write(b"".join(piece))
                piece = []
        body.write(b"".join(piece))
    with open(path, "wb") as out:
        out.write(b"BOWG" + struct.pack("<i", 1000))
        out.write(struct.pack("<iiiii", 2, 1, start, 2, start + second))
        with open(path + ".body", "rb") as body:
            while True:
                data = body.read(1 << 24)
                if not data:
                    break
                out.write(data)
    os.remove(path + ".body")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("path")
    parser.add_argument("--variables", type=int, default=0)
    parser.add_argument("--blocks", type=int, default=0)
    parser.add_argument("--value", default="")
    args = parser.parse_args()
    write_save(args.path, args.variables, args.blocks, args.value)


if __name__ == "__main__":
    main()
