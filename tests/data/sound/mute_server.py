# A unix socket that accepts every connection and never answers, as the socket of an audio
# server that hangs does (a PulseAudio under SIGSTOP still has the kernel accept for it).
# Says "accepted N" on stdout for each connection and writes READY_FILE once it listens.
# Run by the system python: python3 mute_server.py SOCKET READY_FILE
import socket
import sys

path, ready_file = sys.argv[1:3]
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
server.listen(16)
with open(ready_file, "w") as out:
    out.write("listening\n")
held = []
while True:
    client, _ = server.accept()
    held.append(client)
    print("accepted %d" % len(held), flush=True)
