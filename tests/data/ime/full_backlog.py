# A unix socket that listens and never accepts, its queue of waiting connections full, as the
# socket of a daemon that hangs ends up; an IBus address file names it, as ibus-daemon writes
# one (with this process as the daemon). A client's blocking connect to it waits for ever.
# Run by the system python: python3 full_backlog.py SOCKET ADDRESS_FILE READY_FILE
import os
import signal
import socket
import sys

path, address_file, ready_file = sys.argv[1:4]
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
server.listen(0)
waiting = []
while True:
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    client.setblocking(False)
    try:
        client.connect(path)
    except BlockingIOError:
        client.close()
        break
    waiting.append(client)
os.makedirs(os.path.dirname(address_file), exist_ok=True)
with open(address_file, "w") as out:
    out.write("IBUS_ADDRESS=unix:path=%s\nIBUS_DAEMON_PID=%d\n" % (path, os.getpid()))
with open(ready_file, "w") as out:
    out.write("%d waiting\n" % len(waiting))
signal.pause()
