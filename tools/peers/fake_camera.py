"""A fake network camera for the plug-in library tests, on 127.0.0.1 only.

Usage: fake_camera.py ROUTES.json

Prints "fake camera listening on port N" once it accepts connections. For every request it
prints, in one block:
    REQUEST <method> <target>
    HEADER <header line>          (one per header line, as received)
    END
and then answers by the route of the request's path with its query, else of the path
without its query (an absolute target "http://host:port/path" is matched by its path).
ROUTES.json maps a path to a reply; a key ending in "*" matches every path with its query
that starts with what comes before it, the longest such key first, and "*" alone matches
everything. Unmatched paths get 404.

A reply is an object with any of:
    "status", "reason"   status line (default 200 "OK"), sent as HTTP/1.0
    "headers"            object of further header lines
    "body"               text (each character one byte, U+0000-U+00FF)
    "body_file"          path of a file whose bytes are the body instead
    "writes"             list of sizes: the body goes out in writes of these sizes in
                         turn, 2 ms apart, so that the client reads it in pieces
    "eol"                line end of the header (default "\r\n"; "\n" ends it with "\n\n")
    "parts"              a server-push stream after the header and body: a list of parts,
                         each an object with "file" (a path whose bytes are sent) or "body",
                         and optionally "headers", a list of header lines that replaces
                         "Content-Type: image/jpeg" and "Content-Length: <bytes>"; each part
                         goes out as "--<boundary>", its header lines and a blank line (all
                         ending in "eol"), the data and "eol"
    "boundary"           of the parts (default "myboundary")
    "raw"                text sent exactly as it is instead of a status line and headers
    "silent"             true: say nothing and keep the connection until the client closes
    "hold"               true: after the reply keep the connection until the client closes
    "delay_ms"           wait this long before answering
    "basic"              "user:password": a request without exactly these Basic credentials
                         gets 401 with a Basic challenge instead
    "sets_state"         true: the key=value pairs of the query go into the camera's state
                         (a sticky key keeps its value: a camera refusing a setting)
    "template"           true: each "{key}" in the body is replaced by the state's value
Otherwise the connection is closed after the reply (HTTP/1.0). A route whose value is a list
of replies answers its requests with them in turn; the last one answers every request after.

A request that asks for "Connection: Keep-Alive" keeps its connection for the next request
when its reply is a plain one (no parts, raw, silent or hold): the reply then says HTTP/1.1
with its "Content-Length". A request with a "Content-Length" has its body printed as
    BODY <line>                   (one per line of the body, before END)
The entry "=state" of ROUTES.json is not a route: {"values": {...}, "sticky": [...]} gives
the state's first values and the keys that no query changes. Nor is "=profile": a
self-describing camera's profile, whose discovery routes (generic_camera.py) answer where
no route of the file does.
"""

import base64
import json
import re
import socketserver
import sys
import threading
import time

_print_lock = threading.Lock()


def _latin1(text):
    return text.encode("latin-1")


def _path_of(target):
    if target.startswith("http://"):
        slash = target.find("/", len("http://"))
        return target[slash:] if slash >= 0 else "/"
    return target


class _Handler(socketserver.BaseRequestHandler):
    def handle(self):
        self.pending = b""
        while self._handle_one():
            pass

    def _handle_one(self):
        lines = _read_request_lines(self)
        if not lines:
            return False
        parts = lines[0].split(" ")
        method = parts[0]
        target = parts[1] if len(parts) > 1 else ""
        headers = _header_map(lines[1:])
        body = _read_body(self, headers)
        with _print_lock:
            out = ["REQUEST %s %s" % (method, target)]
            out += ["HEADER %s" % line for line in lines[1:]]
            out += ["BODY %s" % line for line in body.decode("latin-1").splitlines()]
            out.append("END")
            print("\n".join(out), flush=True)
        path = _path_of(target)
        reply = self.server.find_route(path)
        keep = headers.get("connection", "").lower() == "keep-alive" and _plain(reply)
        try:
            reply = self.server.apply_state(reply, path)
            reply = _check_basic(reply, headers)
            if keep:
                reply = _kept_alive(reply)
            self._answer(reply)
        except OSError:
            return False  # the client went first
        return keep

    def _answer(self, reply):
        if reply is None:
            reply = {"status": 404, "reason": "Not Found"}
        if reply.get("delay_ms"):
            time.sleep(reply["delay_ms"] / 1000.0)
        if reply.get("silent"):
            self._wait_for_close()
            return
        if "raw" in reply:
            self.request.sendall(_latin1(reply["raw"]))
        else:
            self._send_reply(reply)
        if reply.get("hold"):
            self._wait_for_close()

    def _wait_for_close(self):
        while self.request.recv(4096):
            pass

    def _send_reply(self, reply):
        eol = reply.get("eol", "\r\n")
        body = _latin1(reply.get("body", ""))
        if "body_file" in reply:
            with open(reply["body_file"], "rb") as body_file:
                body = body_file.read()
        boundary = reply.get("boundary", "myboundary")
        headers = dict(reply.get("headers", {}))
        if "parts" in reply:
            headers.setdefault("Content-Type", "multipart/x-mixed-replace; boundary=" + boundary)
        head = "%s %d %s%s" % (reply.get("version", "HTTP/1.0"), reply.get("status", 200),
                               reply.get("reason", "OK"), eol)
        for name, value in headers.items():
            head += "%s: %s%s" % (name, value, eol)
        head += eol
        self._send_body(_latin1(head), body, reply.get("writes"))
        for part in reply.get("parts", []):
            self.request.sendall(_part(part, boundary, eol))

    def _send_body(self, head, body, writes):
        if not writes:
            self.request.sendall(head + body)
            return
        self.request.sendall(head)
        position = 0
        count = 0
        while position < len(body):
            size = writes[count % len(writes)]
            self.request.sendall(body[position:position + size])
            position += size
            count += 1
            time.sleep(0.002)


def _part(part, boundary, eol):
    if "file" in part:
        with open(part["file"], "rb") as data_file:
            data = data_file.read()
    else:
        data = _latin1(part.get("body", ""))
    lines = part.get("headers", ["Content-Type: image/jpeg", "Content-Length: %d" % len(data)])
    head = "--" + boundary + eol + "".join(line + eol for line in lines) + eol
    return _latin1(head) + data + _latin1(eol)


def _read_request_lines(handler):
    """The request's header lines; bytes after the header stay in handler.pending."""
    data = handler.pending
    while b"\r\n\r\n" not in data and b"\n\n" not in data:
        chunk = handler.request.recv(4096)
        if not chunk:
            return None
        data += chunk
        if len(data) > 65536:
            return None
    end = data.find(b"\r\n\r\n")
    size = 4
    if end < 0 or (0 <= data.find(b"\n\n") < end):
        end = data.find(b"\n\n")
        size = 2
    handler.pending = data[end + size:]
    return data[:end].decode("latin-1").replace("\r\n", "\n").split("\n")


def _header_map(lines):
    headers = {}
    for line in lines:
        name, colon, value = line.partition(":")
        if colon:
            headers[name.strip().lower()] = value.strip()
    return headers


def _read_body(handler, headers):
    try:
        length = int(headers.get("content-length", "0"))
    except ValueError:
        length = 0
    data = handler.pending
    while len(data) < length:
        chunk = handler.request.recv(4096)
        if not chunk:
            break
        data += chunk
    handler.pending = data[length:]
    return data[:length]


def _plain(reply):
    return reply is None or not any(key in reply for key in ("parts", "raw", "silent", "hold"))


def _kept_alive(reply):
    reply = dict(reply or {"status": 404, "reason": "Not Found"})
    headers = dict(reply.get("headers", {}))
    body = reply.get("body", "")
    if "body_file" in reply:
        with open(reply["body_file"], "rb") as body_file:
            body = body_file.read().decode("latin-1")
    reply["body"] = body
    reply.pop("body_file", None)
    headers.setdefault("Content-Length", str(len(body)))
    headers["Connection"] = "Keep-Alive"
    reply["headers"] = headers
    reply["version"] = "HTTP/1.1"
    return reply


def _check_basic(reply, headers):
    if reply is None or "basic" not in reply:
        return reply
    expected = "Basic " + base64.b64encode(reply["basic"].encode("latin-1")).decode("ascii")
    if headers.get("authorization", "") == expected:
        return reply
    body = "<html><body>401 Unauthorized</body></html>"
    return {"status": 401, "reason": "Unauthorized", "body": body,
            "headers": {"WWW-Authenticate": 'Basic realm="camera"', "Content-Length": str(len(body))}}


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, routes):
        super().__init__(("127.0.0.1", 0), _Handler)
        self.routes = routes
        self._turns = {}
        self._turns_lock = threading.Lock()
        state = routes.get("=state", {})
        self._state = dict(state.get("values", {}))
        self._sticky = set(state.get("sticky", []))
        self._state_lock = threading.Lock()

    def apply_state(self, reply, path):
        """Takes the query into the state and fills the body's template, as the reply says."""
        if reply is None or not (reply.get("sets_state") or reply.get("template")):
            return reply
        with self._state_lock:
            if reply.get("sets_state"):
                query = path.split("?", 1)[1] if "?" in path else ""
                for item in query.split("&"):
                    key, equals, value = item.partition("=")
                    if equals and key not in self._sticky:
                        self._state[key] = value
            if not reply.get("template"):
                return reply
            state = dict(self._state)
        reply = dict(reply)
        reply["body"] = re.sub(r"\{([A-Za-z0-9_]+)\}", lambda m: state.get(m.group(1), ""), reply.get("body", ""))
        return reply

    def find_route(self, path):
        key = self._route_key(path)
        if key is None:
            return None
        reply = self.routes[key]
        if not isinstance(reply, list):
            return reply
        if not reply:
            return None
        with self._turns_lock:
            turn = self._turns.get(key, 0)
            self._turns[key] = turn + 1
        return reply[min(turn, len(reply) - 1)]

    def _route_key(self, path):
        for exact in (path, path.split("?", 1)[0]):
            if exact in self.routes:
                return exact
        prefixes = sorted((key for key in self.routes if key.endswith("*")), key=len, reverse=True)
        for key in prefixes:
            if path.startswith(key[:-1]):
                return key
        return None


def main():
    with open(sys.argv[1], encoding="utf-8") as routes_file:
        routes = json.load(routes_file)
    if "=profile" in routes:
        import generic_camera
        routes = {**generic_camera.discovery_routes(routes["=profile"]), **routes}
    server = _Server(routes)
    print("fake camera listening on port %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
