"""A stand-in recording server for the remote-server tests, on 127.0.0.1 only.

Usage: fake_recording_server.py ROUTES.json

Prints "fake recording server listening on port N" once it accepts connections. For every
request it prints, in one block:
    REQUEST <method> <target>
    HEADER <header line>          (one per header line, as received)
    BODY <body>                   (when there is one; CR, LF and backslash escaped)
    AUTH <verdict>                (when "auth" is set: "ok", or "refused <reason>")
    END
and then answers by the route of the request's target, else of its path without the
query; a key ending in "*" matches every target that starts with what comes before it, the
longest such key first. Unmatched targets get 404.

ROUTES.json is an object:
    "routes"   maps a target to a reply, or to a list of replies given in turn (the last
               one answers every request after)
    "auth"     optional; every request must be authorised:
        "scheme"     "Digest" (RFC 2617, MD5, qop "auth") or "Basic"
        "user", "password", "realm"
        "mode"       "check" (default): a request without a valid answer gets a new
                     challenge; "no-challenge": every request gets a 401 without
                     WWW-Authenticate; "forever": every request gets a new challenge, valid
                     or not; "stale": every valid answer gets a new challenge marked stale;
                     "stale-once": the first valid answer does, later ones pass.
A Digest answer passes when user name, realm, nonce and opaque are those of a challenge
this server sent, qop is "auth", uri is the request target exactly, nc is above every nc
seen with that nonce, and the response is right. A refusal carries a small HTML page.

A reply is an object with any of "status", "reason" (default 200 "OK"), "headers" (object),
"body" (text, each character one byte), "silent" (true: say nothing and keep the
connection until the client closes) and "delay_ms". Replies are HTTP/1.0 with a
Content-Length; the connection is closed after each.

Misbehaviour of a reply: "close" true closes the connection at once without a byte; "cut"
N sends the header with the whole body's Content-Length but only the body's first N bytes,
then closes, or with "hold" true keeps the connection open until the client closes it;
"trickle_ms" N writes the reply (header and body, or a stream's chunks) one byte every N ms.

Cues: "cues" maps a name to routes that replace "routes" (each target in it; the others
stay) once the cue is given: the test writes the name into the file ROUTES.json + ".cue"
(written whole, then renamed into place); every request reads it, and the first request
served under a new cue prints "CUED <name>" before its block.

A stream reply has "chunks" instead of "body": a list of texts written one after the other
after the header (which has no Content-Length), each "chunk_ms" (default 100) after the one
before; then, with "hold" true, the connection stays open until the client closes it,
otherwise it is closed. It prints "STREAM <target> SENT <n>" when it has written n chunks.

"""

import base64
import hashlib
import json
import os
import socketserver
import sys
import threading
import time

_print_lock = threading.Lock()

REFUSED_PAGE = "<html><body><h1>401 Unauthorized</h1></body></html>"


def _md5(text):
    return hashlib.md5(text.encode("latin-1")).hexdigest()


def _quoted(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


def _escape(text):
    return text.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n")


def _read_request(connection):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = connection.recv(4096)
        if not chunk:
            return None
        data += chunk
        if len(data) > 65536:
            return None
    end = data.find(b"\r\n\r\n")
    lines = data[:end].decode("latin-1").split("\r\n")
    body = data[end + 4:]
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip() or "0")
    while len(body) < length:
        chunk = connection.recv(4096)
        if not chunk:
            break
        body += chunk
    return lines, body[:length].decode("latin-1")


def _header(lines, name):
    for line in lines[1:]:
        key, _, value = line.partition(":")
        if key.strip().lower() == name.lower():
            return value.strip()
    return None


def _digest_parameters(text):
    """name=value pairs of a Digest answer; quoted values with backslash escapes."""
    parameters = {}
    position = 0
    while position < len(text):
        while position < len(text) and text[position] in " ,":
            position += 1
        equals = text.find("=", position)
        if equals < 0:
            break
        name = text[position:equals].strip().lower()
        position = equals + 1
        if position < len(text) and text[position] == '"':
            position += 1
            value = ""
            while position < len(text) and text[position] != '"':
                if text[position] == "\\" and position + 1 < len(text):
                    position += 1
                value += text[position]
                position += 1
            position += 1
        else:
            comma = text.find(",", position)
            comma = len(text) if comma < 0 else comma
            value = text[position:comma].strip()
            position = comma
        parameters[name] = value
    return parameters


class _Authority:
    """The server's side of Basic and Digest authorisation."""

    def __init__(self, settings):
        self.scheme = settings.get("scheme", "Digest")
        self.user = settings.get("user", "")
        self.password = settings.get("password", "")
        self.realm = settings.get("realm", "recording server")
        self.mode = settings.get("mode", "check")
        self.opaque = os.urandom(8).hex()
        self.nonces = {}  # nonce -> highest nc seen
        self.stale_given = False
        self.lock = threading.Lock()

    def challenge(self, stale=False):
        if self.scheme == "Basic":
            return 'Basic realm="%s"' % _quoted(self.realm)
        nonce = os.urandom(12).hex()
        with self.lock:
            self.nonces[nonce] = 0
        text = 'Digest realm="%s", qop="auth", nonce="%s", opaque="%s"' % (_quoted(self.realm), nonce, self.opaque)
        if stale:
            text += ", stale=true"
        return text

    def check(self, method, target, answer):
        """None when the answer passes, else the reason it does not."""
        if answer is None:
            return "no Authorization"
        scheme, _, rest = answer.partition(" ")
        if scheme != self.scheme:
            return "scheme " + scheme
        if self.scheme == "Basic":
            expected = base64.b64encode(("%s:%s" % (self.user, self.password)).encode("latin-1")).decode()
            return None if rest.strip() == expected else "credentials"
        given = _digest_parameters(rest)
        for name, expected in (("username", self.user), ("realm", self.realm), ("opaque", self.opaque),
                               ("uri", target), ("qop", "auth")):
            if given.get(name) != expected:
                return "%s %s" % (name, given.get(name))
        nonce = given.get("nonce", "")
        nc_text = given.get("nc", "")
        if len(nc_text) != 8:
            return "nc " + nc_text
        nc = int(nc_text, 16)
        with self.lock:
            if nonce not in self.nonces:
                return "nonce " + nonce
            if nc <= self.nonces[nonce]:
                return "nc not rising %s" % nc_text
            self.nonces[nonce] = nc
        ha1 = _md5("%s:%s:%s" % (self.user, self.realm, self.password))
        ha2 = _md5("%s:%s" % (method, target))
        expected = _md5("%s:%s:%s:%s:auth:%s" % (ha1, nonce, nc_text, given.get("cnonce", ""), ha2))
        return None if given.get("response") == expected else "response"

    def verdict(self, method, target, answer):
        """(reason or None, WWW-Authenticate value or None) for a request."""
        if self.mode == "no-challenge":
            return "no challenge given", None
        reason = self.check(method, target, answer)
        if self.mode == "forever":
            return reason or "challenged for ever", self.challenge()
        if reason is None and (self.mode == "stale" or (self.mode == "stale-once" and not self.stale_given)):
            self.stale_given = True
            return "stale nonce", self.challenge(stale=True)
        if reason is None:
            return None, None
        return reason, self.challenge()


class _Handler(socketserver.BaseRequestHandler):
    def handle(self):
        try:
            self.serve()
        except OSError:
            pass  # the client dropped the connection: no traceback amid the lines the test reads

    def serve(self):
        request = _read_request(self.request)
        if not request:
            return
        lines, body = request
        self.server.follow_cue()
        parts = lines[0].split(" ")
        method = parts[0]
        target = parts[1] if len(parts) > 1 else ""
        out = ["REQUEST %s %s" % (method, target)]
        out += ["HEADER %s" % line for line in lines[1:]]
        if body:
            out.append("BODY " + _escape(body))
        refusal = None
        authority = self.server.authority
        if authority is not None:
            reason, challenge = authority.verdict(method, target, _header(lines, "Authorization"))
            out.append("AUTH ok" if reason is None else "AUTH refused " + reason)
            if reason is not None:
                refusal = {"status": 401, "reason": "Unauthorized", "body": REFUSED_PAGE,
                           "headers": {"WWW-Authenticate": challenge} if challenge else {}}
        out.append("END")
        self.target = target
        with _print_lock:
            print("\n".join(out), flush=True)
        try:
            self._answer(refusal or self.server.find_route(target))
        except OSError:
            pass  # the client went first

    def _answer(self, reply):
        if reply is None:
            reply = {"status": 404, "reason": "Not Found", "body": "<html>not found</html>"}
        if reply.get("delay_ms"):
            time.sleep(reply["delay_ms"] / 1000.0)
        if self._misbehave(reply):
            return
        if reply.get("silent"):
            while self.request.recv(4096):
                pass
            return
        if "chunks" in reply:
            self._stream(reply)
            return
        body = reply.get("body", "").encode("latin-1")
        head = "HTTP/1.0 %d %s\r\n" % (reply.get("status", 200), reply.get("reason", "OK"))
        headers = {"Content-Length": str(len(body))}
        headers.update(reply.get("headers", {}))
        for name, value in headers.items():
            head += "%s: %s\r\n" % (name, value)
        self._send(reply, head.encode("latin-1") + b"\r\n" + body)

    def _send(self, reply, data):
        """Writes the bytes at once, or one by one with "trickle_ms" between them."""
        pause = reply.get("trickle_ms")
        if not pause:
            self.request.sendall(data)
            return
        for index in range(len(data)):
            self.request.sendall(data[index:index + 1])
            time.sleep(pause / 1000.0)

    def _misbehave(self, reply):
        """Answers a reply of the misbehaviour modes; false for any other."""
        if reply.get("close"):
            return True  # the handler's end closes the connection
        if "cut" not in reply:
            return False
        body = reply.get("body", "").encode("latin-1")
        head = "HTTP/1.0 %d %s\r\n" % (reply.get("status", 200), reply.get("reason", "OK"))
        head += "Content-Length: %d\r\n" % len(body)
        for name, value in reply.get("headers", {}).items():
            head += "%s: %s\r\n" % (name, value)
        self.request.sendall(head.encode("latin-1") + b"\r\n" + body[:reply["cut"]])
        if reply.get("hold"):
            while self.request.recv(4096):
                pass
        return True

    def _stream(self, reply):
        head = "HTTP/1.0 %d %s\r\n" % (reply.get("status", 200), reply.get("reason", "OK"))
        for name, value in reply.get("headers", {"Content-Type": "text/xml"}).items():
            head += "%s: %s\r\n" % (name, value)
        self.request.sendall((head + "\r\n").encode("latin-1"))
        for chunk in reply["chunks"]:
            time.sleep(reply.get("chunk_ms", 100) / 1000.0)
            self._send(reply, chunk.encode("latin-1"))
        with _print_lock:
            print("STREAM %s SENT %d" % (self.target, len(reply["chunks"])), flush=True)
        if reply.get("hold"):
            while self.request.recv(4096):
                pass


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, settings, cue_path=None):
        super().__init__(("127.0.0.1", 0), _Handler)
        self.base_routes = settings.get("routes", {})
        self.routes = self.base_routes
        self.cues = settings.get("cues", {})
        self.cue_path = cue_path
        self.cue = None
        self.authority = _Authority(settings["auth"]) if "auth" in settings else None
        self._turns = {}
        self._turns_lock = threading.Lock()

    def follow_cue(self):
        """Takes the routes of the cue in the cue file when it names a new one."""
        if not self.cues or not self.cue_path:
            return
        try:
            with open(self.cue_path, encoding="utf-8") as cue_file:
                name = cue_file.read().strip()
        except OSError:
            return
        with self._turns_lock:
            if name == self.cue or name not in self.cues:
                return
            self.cue = name
            routes = dict(self.base_routes)
            routes.update(self.cues[name])
            self.routes = routes
            self._turns = {}
        with _print_lock:
            print("CUED %s" % name, flush=True)

    def find_route(self, target):
        with self._turns_lock:
            cue, routes = self.cue or "", self.routes
        key = self._route_key(routes, target)
        if key is None:
            return None
        reply = routes[key]
        if not isinstance(reply, list):
            return reply
        with self._turns_lock:
            turn = self._turns.get((cue, key), 0)
            self._turns[(cue, key)] = turn + 1
        return reply[min(turn, len(reply) - 1)] if reply else None

    @staticmethod
    def _route_key(routes, target):
        for exact in (target, target.split("?", 1)[0]):
            if exact in routes:
                return exact
        prefixes = sorted((key for key in routes if key.endswith("*")), key=len, reverse=True)
        for key in prefixes:
            if target.startswith(key[:-1]):
                return key
        return None


def main():
    with open(sys.argv[1], encoding="utf-8") as routes_file:
        settings = json.load(routes_file)
    server = _Server(settings, sys.argv[1] + ".cue")
    print("fake recording server listening on port %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
