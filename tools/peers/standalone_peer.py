"""A fake JQM-Q18 camera, recorder and probe target for the standalone device tests, on
127.0.0.1 only.

Usage: standalone_peer.py PROFILE.json

Prints "standalone peer listening on port N" once it accepts connections, then one line per
event:
    CONNECT                       a connection was accepted
    BINARY <hex>                  a binary command: the command byte and its data block
    REQUEST <method> <target>     an HTTP request, followed by
    HEADER <line>                 its header lines and
    END
A connection whose first byte starts no HTTP method speaks the binary protocol: a command
byte (0x30 1 data byte, 0x32 20, 0x70 1, 0x80 9, 0x81 1), answered for 0x30 and 0x81 only, by
frames of an 8-byte header (0x12, the status, the size code, 0, the payload length in four
bytes little-endian) and the payload: a wavelet picture for status 0x30, four zero bytes
otherwise.

PROFILE.json, every key optional:
    "frame_statuses"    list, one entry per 0x30 command (the last repeats): the statuses of
                        the frames sent in a row for it (default [[48]])
    "quality_statuses"  the same for 0x81 (default [[48]])
    "size_code"         the size code of the pictures (default 2)
    "seed"              of the pictures' random bytes (default 1)
    "recorder"          "session" (default): "GET /" sets a DVRSESS cookie, command paths
                        answer 204 with it and a 200 page without; "page": every request gets
                        a 200 page without a cookie
    "expire_after"      in a session: command requests after this many 204 answers get 401
    "probe"             {path with query: body} for the auto-connect probe's requests
HTTP paths: "/cgi-bin/ns-push" and "/cgi-bin/wg_ns-push" answer one bitmap-framed picture
("BM", the length, a 62-byte header, the picture) for SINGLE_SHOT=1, else a push stream of
such bitmaps, one every 30 ms until the client closes; "/cgi-bin/config" answers "OK";
"/discon.cgi" a page. Unknown paths get 404.
A picture is an 8-byte header (byte 2 the size code), then seeded random bytes, with the size
code repeated at byte 14 where the bitmap unpacking takes it from.
"""

import json
import random
import socketserver
import struct
import sys
import threading
import time

_print_lock = threading.Lock()
_BINARY_LENGTHS = {0x30: 1, 0x32: 20, 0x70: 1, 0x80: 9, 0x81: 1}
_PAGE = b"<html><body>login</body></html>"


def say(*lines):
    with _print_lock:
        print("\n".join(lines), flush=True)


class Peer(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True

    def __init__(self, profile):
        super().__init__(("127.0.0.1", 0), Handler)
        self.profile = profile
        self.lock = threading.Lock()
        self.counts = {}
        self.sessions = set()
        self.random = random.Random(profile.get("seed", 1))

    def next_statuses(self, key, default):
        with self.lock:
            table = self.profile.get(key, default)
            n = self.counts.get(key, 0)
            self.counts[key] = n + 1
            return table[min(n, len(table) - 1)]

    def picture(self):
        code = self.profile.get("size_code", 2)
        with self.lock:
            size = self.random.randint(1500, 5000)
            data = bytearray(self.random.getrandbits(8) for _ in range(size))
        data[0:8] = bytes([0x12, 0x30, code, 0]) + struct.pack("<I", size - 8)
        data[14] = code
        return bytes(data)

    def new_session(self):
        with self.lock:
            session = "S%04d" % (len(self.sessions) + 1)
            self.sessions.add(session)
            return session


class Handler(socketserver.BaseRequestHandler):
    def recv_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.request.recv(n - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def handle(self):
        say("CONNECT")
        try:
            self.serve()
        except OSError:
            pass  # the client dropped the connection

    def serve(self):
        first = self.recv_exact(1)
        if first is None:
            return
        if first in b"GPHDOCT":
            self.pending = first
            while self.http_one():
                pass
        else:
            self.binary(first)

    # The binary protocol.
    def binary(self, command):
        while command is not None:
            code = command[0]
            data = self.recv_exact(_BINARY_LENGTHS.get(code, 0)) or b""
            say("BINARY " + (command + data).hex())
            key = {0x30: "frame_statuses", 0x81: "quality_statuses"}.get(code)
            if key:
                for status in self.server.next_statuses(key, [[0x30]]):
                    self.request.sendall(self.frame(status))
            command = self.recv_exact(1)

    def frame(self, status):
        if status == 0x30:
            picture = self.server.picture()
            return picture[:1] + bytes([status]) + picture[2:]
        payload = b"\0\0\0\0"
        return bytes([0x12, status, 0, 0]) + struct.pack("<I", len(payload)) + payload

    # HTTP.
    def http_one(self):
        data = self.pending
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(4096)
            if not chunk:
                return False
            data += chunk
        head, self.pending = data.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        parts = lines[0].split(" ")
        target = parts[1] if len(parts) > 1 else ""
        say(*(["REQUEST %s %s" % (parts[0], target)] + ["HEADER " + line for line in lines[1:]] + ["END"]))
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        keep = headers.get("connection", "").lower() == "keep-alive"
        path, _, query = target.partition("?")
        if path.startswith("http://"):
            path = "/" + path[len("http://"):].partition("/")[2]
        if path in ("/cgi-bin/ns-push", "/cgi-bin/wg_ns-push"):
            return self.pictures("SINGLE_SHOT=1" in query.split("&"), keep)
        probe = self.server.profile.get("probe", {})
        full = path + ("?" + query if query else "")
        if full in probe:
            return self.reply(200, probe[full].encode("latin-1"), keep=False)
        if path == "/cgi-bin/config":
            return self.reply(200, b"OK", keep)
        return self.recorder(path, headers, keep)

    def recorder(self, path, headers, keep):
        mode = self.server.profile.get("recorder", "session")
        if mode == "page" or path == "/discon.cgi":
            return self.reply(200, _PAGE, keep)
        if path == "/":
            session = self.server.new_session()
            return self.reply(200, _PAGE, keep, ["Set-Cookie: DVRSESS=%s; path=/" % session])
        if path in ("/opecmd.cgi", "/ch_cmd.cgi"):
            cookie = headers.get("cookie", "")
            held = cookie.startswith("DVRSESS=") and cookie[len("DVRSESS="):] in self.server.sessions
            if not held:
                return self.reply(200, _PAGE, keep)
            with self.server.lock:
                done = self.server.counts.get("204", 0)
                self.server.counts["204"] = done + 1
            if done >= self.server.profile.get("expire_after", 1 << 30):
                return self.reply(401, b"Unauthorized", keep, ['WWW-Authenticate: Basic realm="dvr"'])
            return self.reply(204, b"", keep)
        return self.reply(404, b"Not Found", keep)

    def reply(self, status, body, keep, extra=()):
        reason = {200: "OK", 204: "No Content", 401: "Unauthorized", 404: "Not Found"}[status]
        lines = ["HTTP/1.1 %d %s" % (status, reason)] + list(extra)
        if status != 204:
            lines.append("Content-Length: %d" % len(body))
        lines.append("Connection: " + ("Keep-Alive" if keep else "close"))
        self.request.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body)
        return keep

    def bitmap(self):
        picture = self.server.picture()
        header = b"BM" + struct.pack("<I", 62 + len(picture)) + b"\0" * 56
        return header + picture

    def pictures(self, single, keep):
        if single:
            return self.reply(200, self.bitmap(), keep)
        self.request.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: image/bmp\r\n\r\n")
        try:
            while True:
                self.request.sendall(self.bitmap())
                time.sleep(0.03)
        except OSError:
            return False


def main():
    with open(sys.argv[1]) as f:
        profile = json.load(f)
    server = Peer(profile)
    say("standalone peer listening on port %d" % server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
