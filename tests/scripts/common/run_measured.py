"""Runs a program and notes, once it has ended, its exit status and peak memory.

run_measured.py LOG NOTE PROGRAM [ARGS...]: the program's stderr goes to LOG; its pid is
written to NOTE.pid as soon as it runs (whole, through a rename, so a reader never sees half
of it), and "STATUS PEAK_KIB" to NOTE when it has ended. The peak is the kernel's own count
for that one child (wait4), not the whole tree's.
"""
import os
import subprocess
import sys

log, note, program = sys.argv[1], sys.argv[2], sys.argv[3:]
game = subprocess.Popen(program, stderr=open(log, "w"))
with open(note + ".tmp", "w") as out:
    out.write(str(game.pid))
os.replace(note + ".tmp", note + ".pid")
_, status, usage = os.wait4(game.pid, 0)
with open(note, "w") as out:
    out.write("%d %d\n" % (os.waitstatus_to_exitcode(status), usage.ru_maxrss))
