#!/usr/bin/env python3
"""HTTP server of the network tests: replies nginx cannot give (HTTP/1.0, relative
redirects, slow, trickling and truncated bodies), a multipart echo checked with the email
parser, an echo of the request headers, large bodies, a save-data server double, save-data
servers that take uploads of any size without keeping them (one slowly, one not at all), and
one whose answers carry a long tail after the fields that count. It
listens on 127.0.0.1 and on 127.0.0.2 (another host for redirects), on the same port.
Usage: http_test_server.py PORT STORE_FOLDER"""
import email
import email.policy
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

STORE = sys.argv[2]
# The tail of the answers of /tailed: 250 MB.
HUGE_TAIL = 250 * 1000 * 1000


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def raw(self, data):
        self.wfile.write(data)
        self.wfile.flush()
        self.close_connection = True

    def trickle(self, marker):
        """A reply that promises a long body and sends a byte every 0.2 s (for 5 minutes at
        most, or until the client goes); the file marker in the store shows it started."""
        self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")
        self.wfile.flush()
        open(os.path.join(STORE, marker), "w").close()
        self.close_connection = True
        for _ in range(1500):
            try:
                self.wfile.write(b"x")
                self.wfile.flush()
            except OSError:
                return
            time.sleep(0.2)

    def tailed(self, fields, chunked):
        """An answer whose fields are followed by a comma and HUGE_TAIL bytes that mean
        nothing, framed by its length or in chunks; a client that goes before the end is no
        failure. STORE/tailed.txt then says how many bytes of the tail were sent."""
        piece = b"x" * (1 << 20)
        sent = 0
        try:
            self.send_response(200)
            if chunked:
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.send_header("Content-Length", str(len(fields) + 1 + HUGE_TAIL))
            self.end_headers()
            head = fields + b","
            if chunked:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(head), head))
            else:
                self.wfile.write(head)
            while sent < HUGE_TAIL:
                part = piece[:HUGE_TAIL - sent]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part) if chunked else part)
                sent += len(part)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
        # Whole or not at all, for a reader that waits for it.
        with open(os.path.join(STORE, "tailed.tmp"), "w") as out:
            out.write(str(sent))
        os.replace(os.path.join(STORE, "tailed.tmp"), os.path.join(STORE, "tailed.txt"))

    def do_GET(self):
        url = urlsplit(self.path)
        path = url.path
        if path == "/http10":
            self.raw(b"HTTP/1.0 200 OK\r\nServer: old\r\n\r\nold style body")
        elif path == "/dir/rel":
            self.reply(302, b"", [("Location", "../target?from=rel")])
        elif path == "/redirect":
            self.reply(302, b"", [("Location", parse_qs(url.query)["to"][0])])
        elif path == "/headers":
            # The request's header lines in order, as received.
            self.reply(200, "".join("%s: %s\n" % item for item in self.headers.items()).encode("latin-1"))
        elif path == "/big":
            size = int(parse_qs(url.query)["bytes"][0])
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % size)
            piece = b"b" * (1 << 20)
            try:
                while size > 0:
                    self.wfile.write(piece[:size])
                    size -= len(piece)
            except (BrokenPipeError, ConnectionResetError):
                # A client that refuses a body this long goes before its end.
                self.close_connection = True
        elif path == "/target":
            self.reply(200, b"target " + url.query.encode())
        elif path == "/notfound":
            self.reply(404, b"missing page")
        elif path == "/slow":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n")
            for piece in (b"sl", b"ow", b"ly"):
                self.wfile.write(piece)
                self.wfile.flush()
                time.sleep(0.02)
        elif path == "/truncated":
            self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this")
        elif path == "/hang":
            time.sleep(120)
            self.close_connection = True
        elif path == "/save":
            self.save_get(parse_qs(url.query))
        elif path == "/tailed":
            # The information query: a wrong password is "NG" with its message, else the
            # server's copy is of time 1, so that any local file goes up.
            query = parse_qs(url.query)
            if "zero" in query:
                # Text up to a zero byte, in chunks, then the long tail.
                self.tailed(b"text\0", True)
            elif query.get("pass", [""])[0] != "secret":
                self.tailed("NG,パスワードが違います".encode("utf-8"), False)
            else:
                self.tailed(b"OK,1", False)
        elif path in ("/bigsave", "/slowsave", "/headsave"):
            # Never has a copy: the client uploads.
            self.reply(200, b"OK,0")
        else:
            self.reply(404, b"")

    def save_get(self, query):
        get = lambda key: query.get(key, [""])[0]
        with open(os.path.join(STORE, "queries.log"), "a", encoding="utf-8") as log:
            log.write(self.path + "\n")
        if get("pass") != "secret":
            return self.reply(200, "NG,パスワードが違います".encode("utf-8"))
        name = os.path.join(STORE, get("filename"))
        if get("mode") == "info":
            if get("filename") == "broken.dat":
                return self.reply(200, b"what")
            if get("filename") == "slowinfo.dat":
                return self.trickle("slowinfo.dat.sending")
            if get("filename") == "trickle.dat":
                return self.reply(200, b"OK,2000000000")
            stamp = open(name + ".time").read().strip() if os.path.exists(name + ".time") else "0"
            return self.reply(200, ("OK," + stamp + ",extra").encode())
        if get("mode") == "down":
            if get("filename") == "trickle.dat":
                return self.trickle("trickle.dat.sending")
            if not os.path.exists(name):
                return self.reply(404, b"no such file")
            return self.reply(200, open(name, "rb").read())
        self.reply(200, b"NG,unknown mode")

    def save_sink(self, name, slow):
        """An upload read as it comes and dropped. STORE/<name>.txt then says how many bytes
        were announced and came, how many of them the file part held, and whether the body
        ended with its closing delimiter. A slow sink marks STORE/<name>.receiving once the
        body comes and reads 64 KiB every 50 ms."""
        declared = int(self.headers.get("Content-Length", "0"))
        boundary = self.headers.get("Content-Type", "").partition("boundary=")[2].encode("latin-1")
        if slow:
            open(os.path.join(STORE, name + ".receiving"), "w").close()
        head, tail, got = b"", b"", 0
        try:
            while got < declared:
                piece = self.rfile.read1(min(65536 if slow else 1 << 20, declared - got))
                if not piece:
                    break
                if len(head) < 65536:
                    head += piece[:65536 - len(head)]
                tail = (tail + piece[-4096:])[-4096:]
                got += len(piece)
                if slow:
                    time.sleep(0.05)
        except OSError:
            pass
        closing = b"\r\n--" + boundary + b"--\r\n"
        start = head.find(b"\r\n\r\n", head.find(b'name="file"'))
        file_bytes = got - (start + 4) - len(closing) if start >= 0 else -1
        with open(os.path.join(STORE, name + ".txt"), "w") as out:
            out.write("%d %d %d %d\n" % (declared, got, file_bytes, tail.endswith(closing)))
        if got < declared:
            self.close_connection = True
            return
        self.reply(200, b"OK,stored")

    def do_POST(self):
        path = urlsplit(self.path).path
        if path in ("/bigsave", "/slowsave"):
            return self.save_sink(path[1:], path == "/slowsave")
        if path == "/tailed":
            # The upload is kept, its answer chunked with a long tail.
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            with open(os.path.join(STORE, "tailed.raw"), "wb") as out:
                out.write(body)
            return self.tailed(b"OK,stored", True)
        if path == "/headsave":
            # The announced length is noted and the upload refused unread: the connection closes.
            with open(os.path.join(STORE, "headsave.txt"), "w") as out:
                out.write(self.headers.get("Content-Length", ""))
            self.close_connection = True
            return self.reply(200, b"NG,too large")
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        kind = self.headers.get("Content-Type", "")
        if not kind.startswith("multipart/form-data"):
            return self.reply(200, json.dumps({"type": kind, "form": body.decode("latin-1")}).encode())
        message = email.message_from_bytes(b"Content-Type: " + kind.encode() + b"\r\n\r\n" + body,
                                           policy=email.policy.HTTP)
        parts = []
        for part in message.iter_parts():
            parts.append({"name": part.get_param("name", header="content-disposition"),
                          "filename": part.get_filename(),
                          "type": part.get_content_type(),
                          "data": part.get_payload(decode=True).decode("latin-1")})
        if path == "/echo":
            # One line per part: name, file name and the bytes in hexadecimal.
            lines = ["defects=%d" % len(message.defects)]
            lines += ["%s|%s|%s" % (p["name"], p["filename"], p["data"].encode("latin-1").hex()) for p in parts]
            return self.reply(200, "\n".join(lines).encode("utf-8"))
        if path == "/save":
            fields = {p["name"]: p for p in parts}
            with open(os.path.join(STORE, "upload.json"), "w") as out:
                json.dump(parts, out)
            with open(os.path.join(STORE, "upload.raw"), "wb") as out:
                out.write(body)
            if fields.get("pass", {}).get("data") != "secret":
                return self.reply(200, b"NG,upload refused")
            name = os.path.join(STORE, fields["filename"]["data"])
            with open(name, "wb") as out:
                out.write(fields["file"]["data"].encode("latin-1"))
            with open(name + ".time", "w") as out:
                out.write(fields["filetime"]["data"])
            return self.reply(200, b"OK,stored")
        self.reply(404, b"")


servers = [ThreadingHTTPServer((address, int(sys.argv[1])), Handler) for address in ("127.0.0.2", "127.0.0.1")]
for server in servers:
    server.daemon_threads = True
threading.Thread(target=servers[0].serve_forever, daemon=True).start()
servers[1].serve_forever()
