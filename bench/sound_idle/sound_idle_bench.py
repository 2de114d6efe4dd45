#!/usr/bin/env python3
"""Wakeups of a game resting at a click wait, one that never played a sound against one whose
sound was played and stopped, under Xvfb, with no sound server and with a private PulseAudio.

Prints per case the wakeups a second (voluntary and involuntary context switches of every
thread, from /proc/PID/task/*/status) and CPU (from /proc/PID/task/*/schedstat), by thread
name, and the ratio of the two games. See README.md beside this file.
"""
import argparse
import math
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

SETTLE = 1.0


def write_wave(path, seconds, rate=44100):
    frames = int(seconds * rate)
    data = bytearray()
    for i in range(frames):
        v = int(9000 * math.sin(2 * math.pi * 440 * i / rate))
        data += struct.pack("<hh", v, v)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def make_game(root, name, plays):
    d = os.path.join(root, name)
    os.makedirs(d)
    with open(os.path.join(d, "system.ini"), "w") as f:
        f.write("[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n\n[WINDOW]\nWIDTH=640\nHEIGHT=480\n")
    sound = "[splay file=bgm]\n[wait time=300]\n[sstop]\n" if plays else "[wait time=300]\n"
    with open(os.path.join(d, "main.iet"), "w") as f:
        f.write("[debug mode=1]\n[lua]\nfunction waiting(o) o:debug(\"at the click wait\") end\n[/lua]\n"
                + sound + "[calllua function=waiting]\n@\n")
    write_wave(os.path.join(d, "bgm.wav"), 2.0)
    return d


def threads(pid):
    """{tid: (name, switches, cpu_ns)} of the process's threads now."""
    out = {}
    base = f"/proc/{pid}/task"
    for tid in os.listdir(base):
        try:
            with open(f"{base}/{tid}/comm") as f:
                name = f.read().strip()
            switches = 0
            with open(f"{base}/{tid}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
            with open(f"{base}/{tid}/schedstat") as f:
                cpu = int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            continue
        out[tid] = (name, switches, cpu)
    return out


def group(pid, tid, name):
    if tid == str(pid):
        return "main thread"
    if name.startswith("SDLAudioP"):
        return "SDL audio thread"
    if name in ("sound opener", "sound pacer"):
        return "engine sound threads"
    # Threads without a name of their own carry the program's.
    return f"other: {name}"


def measure(kestrin, game, env, seconds):
    log = os.path.join(game, "kestrin.log")
    with open(log, "w") as out:
        proc = subprocess.Popen([kestrin, game], env=env, stdout=out, stderr=subprocess.STDOUT)
    try:
        deadline = time.time() + 60
        while True:
            with open(log, errors="replace") as f:
                if "at the click wait" in f.read():
                    break
            if proc.poll() is not None or time.time() > deadline:
                raise RuntimeError(f"the game did not reach its click wait: {open(log).read()}")
            time.sleep(0.05)
        time.sleep(SETTLE)
        before = threads(proc.pid)
        time.sleep(seconds)
        after = threads(proc.pid)
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    result = {}
    for tid, (name, switches, cpu) in after.items():
        if tid not in before:
            continue
        g = group(proc.pid, tid, name)
        w, c = result.get(g, (0.0, 0.0))
        result[g] = (w + (switches - before[tid][1]) / seconds, c + (cpu - before[tid][2]) / 1e9 / seconds * 100)
    return result


def start_pulseaudio(work):
    for sub in ("home", "run"):
        os.makedirs(os.path.join(work, "pa", sub), exist_ok=True)
    sock = os.path.join(work, "pa", "native")
    env = dict(os.environ, HOME=os.path.join(work, "pa", "home"), XDG_RUNTIME_DIR=os.path.join(work, "pa", "run"))
    pa = subprocess.Popen(["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "-n",
                           "--load=module-null-sink",
                           f"--load=module-native-protocol-unix socket={sock} auth-anonymous=1"],
                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    address = f"unix:{sock}"
    deadline = time.time() + 30
    while subprocess.run(["pactl", "info"], env=dict(os.environ, PULSE_SERVER=address),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        if pa.poll() is not None or time.time() > deadline:
            raise RuntimeError("PulseAudio did not start")
        time.sleep(0.1)
    return pa, address


def start_xvfb():
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", "-noreset",
                             "-screen", "0", "1280x1024x24"], pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    display = b""
    while not display.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        display += chunk
    os.close(r)
    return xvfb, ":" + display.decode().strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("kestrin")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=4.0)
    args = parser.parse_args()
    kestrin = os.path.abspath(args.kestrin)
    work = tempfile.mkdtemp(prefix="kestrin-sound-idle-")
    xvfb, display = start_xvfb()
    pa = None
    try:
        games = {"never played": make_game(work, "never", False), "played, stopped": make_game(work, "stopped", True)}
        base = dict(os.environ, DISPLAY=display, KESTRIN_LOG_WINDOW="0", HOME=os.path.join(work, "home"),
                    LC_ALL="C")
        for key in ("SDL_AUDIODRIVER", "SDL_VIDEODRIVER", "PULSE_SINK", "PULSE_COOKIE"):
            base.pop(key, None)
        servers = [("no sound server", dict(base, PULSE_SERVER=f"unix:{work}/no-such-socket"))]
        pa, address = start_pulseaudio(work)
        servers.append(("a private PulseAudio", dict(base, PULSE_SERVER=address)))
        for server, env in servers:
            print(f"{server} ({args.runs} runs of {args.seconds:g} s, medians):")
            totals = {}
            for game_name, game in games.items():
                runs = [measure(kestrin, game, env, args.seconds) for _ in range(args.runs)]
                groups = sorted({g for r in runs for g in r})
                total = statistics.median(sum(w for w, _ in r.values()) for r in runs)
                cpu = statistics.median(sum(c for _, c in r.values()) for r in runs)
                totals[game_name] = total
                print(f"  {game_name:16} {total:7.1f} wakeups/s  {cpu:5.2f} % of a core")
                for g in groups:
                    w = statistics.median(r.get(g, (0.0, 0.0))[0] for r in runs)
                    c = statistics.median(r.get(g, (0.0, 0.0))[1] for r in runs)
                    print(f"    {g:24} {w:7.1f} wakeups/s  {c:5.2f} %")
            ratio = totals["played, stopped"] / max(totals["never played"], 0.1)
            print(f"  played and stopped / never played: {ratio:.2f}")
    finally:
        if pa:
            pa.kill()
            pa.wait()
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
