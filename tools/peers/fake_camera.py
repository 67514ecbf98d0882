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
    "content_length"     true: a "Content-Length" header line of the body's size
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
    "stream"             an endless camera stream looped from an ffmpeg test picture (see
                         below) instead of a body
    "silent"             true: say nothing and keep the connection until the client closes
    "hold"               true: after the reply keep the connection until the client closes
    "delay_ms"           wait this long before answering
    "basic"              "user:password": a request without exactly these Basic credentials
                         gets 401 with a Basic challenge instead
    "sets_state"         true: the key=value pairs of the query go into the camera's state
                         (a sticky key keeps its value: a camera refusing a setting);
                         "ImageCodec" is kept in lower case, as the camera reports it
    "template"           true: each "{key}" in the body is replaced by the state's value
Otherwise the connection is closed after the reply (HTTP/1.0). A route whose value is a list
of replies answers its requests with them in turn; the last one answers every request after.

A request that asks for "Connection: Keep-Alive" keeps its connection for the next request
when its reply is a plain one (no parts, raw, silent or hold): the reply then says HTTP/1.1
with its "Content-Length". A request with a "Content-Length" has its body printed as
    BODY <line>                   (one per line of the body, before END)
A "stream" object has "kind" ("metadata": the metadata stream, one binary metadata frame
a part with its "CamTim:" (local time) and "TimStamp:" (the part's number) header lines, the
frame holding the current time, a camera block of "camera" [width, height] when given and
the objects of "objects" ([id, left, top, right, bottom] each), whose ids grow by the part's
number with "fresh_ids" true, so that each part's objects are new ones; "mjpeg": multipart JPEG
parts, each with a "CamPos:" header line; "oneshot": one JPEG per request with a "CamPos" header; "mpeg4": the elementary stream
with a user-data block "CamPos: ..." before each video object plane; "h264": the byte stream
with the maker's NAL header bytes (67 to 27, 68 to 28, 65 to 25, 41 to 21) and an SEI
holding "CamPos: ..." before every slice; "station_mpeg4": the mpeg4 stream of an encoder
station, with the "CamPos: ..." user data in the frames that begin with a sequence header only,
each frame headed "FrameSize: <bytes>" and a blank line, except every
"unsized_every"-th frame; "q30_mjpeg": multipart JPEG parts with LF-only lines and no
length, each part's picture followed by "\n\n" before the next "--myboundary"), "width", "height", "frames" (of the loop), "gop",
"fps" (pacing; 0 sends in a burst), "seed" and "max_write" (the stream goes out in writes of
seeded random sizes from 1 to max_write bytes), "close_after" (the camera drops the
connection after this many frames; each new request starts the loop again), "total" (the
camera sends this many frames on the connection, then the head of the next part of a
multipart stream ("mjpeg"), so that the client sees the last picture end, prints
"STREAM SENT <total>" and keeps the connection without sending more until the client
closes), "stalls" and "stall_gap" (a list of counts: after "stall_gap" (default 10) frames
sent at the pace the camera holds the next count of the list back, then sends them at once
with the frame after them, in turn), "restart_after" (the camera ends the connection after
this many frames, once, after the head of the next part; the next request goes on from the
next frame and any later one gets nothing) and "dump" (a
folder: the bytes each source frame j is to be stored as go to "frame-<j>.bin", and
"frames.txt" lists "<type> <width> <height>" per frame; "times.txt" "<n> <seconds>", the
wall time at which the camera took its n-th frame of the stream: its due moment at the pace, the
moment it was sent with "fps" 0). Frame j of the loop carries "CamPos: 111" + j as four hex digits +
"00000100S".
The entry "=state" of ROUTES.json is not a route: {"values": {...}, "sticky": [...]} gives
the state's first values and the keys that no query changes. Nor is "=profile": a
self-describing camera's profile, whose discovery routes (generic_camera.py) answer where
no route of the file does.
"""

import base64
import json
import os
import random
import re
import socketserver
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))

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
        try:
            while self._handle_one():
                pass
        except OSError:
            pass  # the client dropped the connection: no traceback amid the lines the test reads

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
        elif "stream" in reply:
            self._send_stream(reply["stream"])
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
        if reply.get("content_length"):
            headers.setdefault("Content-Length", str(len(body)))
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


    def _send_stream(self, spec):
        if spec["kind"] == "metadata":
            self._send_metadata(spec)
            return
        frames = self.server.stream_frames(spec)
        kind = spec["kind"]
        if kind == "oneshot":
            with self.server.turns_lock:
                j = self.server.oneshots
                self.server.oneshots += 1
            j %= len(frames)
            data = frames[j]
            head = ("HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nCamPos: %s\r\n"
                    "Content-Length: %d\r\n\r\n" % (_cam_pos(j)[8:], len(data)))
            self.request.sendall(_latin1(head) + data)
            return
        content = {"mjpeg": "multipart/x-mixed-replace; boundary=myboundary", "mpeg4": "video/mp4v-es",
                   "h264": "video/h264", "station_mpeg4": "video/mp4v-es",
                   "q30_mjpeg": "multipart/x-mixed-replace; boundary=myboundary"}[kind]
        self.request.sendall(_latin1("HTTP/1.0 200 OK\r\nContent-Type: %s\r\n\r\n" % content))
        sizes = random.Random(spec.get("seed", 1))
        largest = max(1, spec.get("max_write", 4096))
        period = 1.0 / spec["fps"] if spec.get("fps") else 0.0
        due = time.monotonic()
        # A paced camera takes its pictures on its own clock, however late this process comes
        # to send them: the wall time of picture n is that of its due moment.
        wall_at_start = time.time() - due
        j = 0
        sent = 0
        stalls = spec.get("stalls") or []
        gap = spec.get("stall_gap", 10)
        held = b""
        held_count = 0
        stall = 0
        paced = 0
        resumed = getattr(self.server, "stream_resume", None)
        if resumed == "done":
            # The restarted stream was sent: a further request gets nothing.
            self._wait_for_close()
            return
        if resumed:
            j, sent = resumed
            self.server.stream_resume = "done"
        times = None
        if spec.get("dump"):
            times = open(os.path.join(spec["dump"], "times.txt"), "a" if resumed else "w")
        while True:
            data = _wire_frame(kind, frames[j], j)
            if kind == "station_mpeg4" and (j + 1) % spec.get("unsized_every", 0x7FFFFFFF) != 0:
                data = _latin1("FrameSize: %d\r\n\r\n" % len(data)) + data
            if times:
                times.write("%d %.6f\n" % (sent, wall_at_start + due if period else time.time()))
                times.flush()
            last = spec.get("total") and sent + 1 >= spec["total"]
            # A stall: the camera goes on taking pictures at its pace but holds them back, then
            # sends them all at once with the next one.
            want = stalls[stall % len(stalls)] if stalls else 0
            if stalls and paced >= gap and held_count < want and not last:
                held += data
                held_count += 1
            else:
                if held_count:
                    stall += 1
                    paced = 0
                data = held + data
                held = b""
                held_count = 0
                paced += 1
                position = 0
                while position < len(data):
                    size = sizes.randint(1, largest)
                    self.request.sendall(data[position:position + size])
                    position += size
            j = (j + 1) % len(frames)
            sent += 1
            if spec.get("total") and sent >= spec["total"]:
                if kind == "mjpeg":
                    self.request.sendall(_mjpeg_head(j))
                with _print_lock:
                    print("STREAM SENT %d" % sent, flush=True)
                self._wait_for_close()
                return
            if _stream_dropped(spec):
                return
            if spec.get("restart_after") and sent == spec["restart_after"] and not resumed and not held_count:
                # The camera restarts its stream: the last picture ends, then the connection;
                # the next request goes on with the next picture.
                if kind == "mjpeg":
                    self.request.sendall(_mjpeg_head(j))
                self.server.stream_resume = (j, sent)
                return
            if period:
                due += period
                time.sleep(max(0.0, due - time.monotonic()))


    def _send_metadata(self, spec):
        """The camera's metadata stream: one binary frame a part, "CamTim:" and "TimStamp:" in
        its header, until the client goes."""
        from reelfix import meta
        self.request.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=myboundary\r\n")
        objects = [tuple(o) for o in spec.get("objects", [])]
        camera = tuple(spec["camera"]) if spec.get("camera") else None
        period = 1.0 / spec["fps"] if spec.get("fps") else 0.0
        due = time.monotonic()
        j = 0
        while True:
            now = time.time()
            frame_objects = [(o[0] + j,) + o[1:] for o in objects] if spec.get("fresh_ids") else objects
            body = meta.frame_bytes(time=(int(now), int(now * 1000) % 1000), camera=camera, objects=frame_objects)
            head = ("\r\n--myboundary\r\nContent-Type: application/octet-stream\r\nContent-Length: %d\r\n"
                    "CamTim: %s\r\nTimStamp: %d\r\n\r\n"
                    % (len(body), time.strftime("%Y-%m-%d %a %H:%M:%S", time.localtime(now)), j))
            self.request.sendall(_latin1(head) + body)
            j += 1
            if _stream_dropped(spec):
                return
            if period:
                due += period
                time.sleep(max(0.0, due - time.monotonic()))


_stream_counts = threading.local()  # one connection per thread


def _stream_dropped(spec):
    """Counts a frame sent on this connection; true once "close_after" frames went out."""
    _stream_counts.sent = getattr(_stream_counts, "sent", 0) + 1
    return bool(spec.get("close_after")) and _stream_counts.sent >= spec["close_after"]


def _cam_pos(j):
    return "CamPos: 111%04X00000100S" % (j & 0xFFFF)


_SEI_UUID = bytes(range(0x41, 0x51))


def _rewrite_h264(frame, j):
    """The frame as the maker's camera sends it: its NAL header bytes rewritten, the encoder's
    own SEI and delimiters left out, and an SEI with the position before the slice."""
    from reelfix import media
    out = bytearray()
    header = {0x67: 0x27, 0x68: 0x28, 0x65: 0x25, 0x41: 0x21}
    for begin, end, nal_type in media._nal_units(frame):
        if nal_type in (6, 9):
            continue
        code = frame.index(b"\x00\x00\x01", begin) + 3
        if nal_type in (1, 5):
            text = _latin1(_cam_pos(j))
            payload = bytes([5, len(_SEI_UUID) + len(text)]) + _SEI_UUID + text + b"\x80"
            out += b"\x00\x00\x01\x06" + payload
        out += b"\x00\x00\x01" + bytes([header.get(frame[code], frame[code])]) + frame[code + 1:end]
    return bytes(out)


def _stored_frame(kind, frame, j):
    """The bytes a camera driver is to store for frame j."""
    if kind == "h264":
        return _rewrite_h264(frame, j)
    return frame


def _mjpeg_head(j):
    return _latin1("--myboundary\r\nContent-Type: image/jpeg\r\n%s\r\n\r\n" % _cam_pos(j))


def _wire_frame(kind, frame, j):
    if kind == "mjpeg":
        return _mjpeg_head(j) + frame + b"\r\n"
    if kind == "q30_mjpeg":
        return b"--myboundary\nContent-Type: image/jpeg\n\n" + frame + b"\n\n"
    if kind == "station_mpeg4" and not frame.startswith(b"\x00\x00\x01\xb0"):
        return frame
    if kind in ("mpeg4", "station_mpeg4"):
        plane = frame.find(b"\x00\x00\x01\xb6")
        return frame[:plane] + b"\x00\x00\x01\xb2" + _latin1(_cam_pos(j)) + frame[plane:]
    return _rewrite_h264(frame, j)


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
    return reply is None or not any(key in reply for key in ("parts", "raw", "silent", "hold", "stream"))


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
        self.turns_lock = threading.Lock()
        self.oneshots = 0
        self._streams = {}

    def stream_frames(self, spec):
        """The source frames of a stream, encoded once; the dump is written with them."""
        from reelfix import media
        codec = {"mjpeg": "jpeg", "oneshot": "jpeg", "q30_mjpeg": "jpeg",
                 "station_mpeg4": "mpeg4"}.get(spec["kind"], spec["kind"])
        key = (codec, spec["width"], spec["height"], spec["frames"], spec.get("gop"))
        with self.turns_lock:
            if key in self._streams:
                return self._streams[key]
            frames = media.encode_video(codec, spec["width"], spec["height"], 25, spec["frames"] / 25.0,
                                        gop=spec.get("gop"))
            if spec.get("dump"):
                os.makedirs(spec["dump"], exist_ok=True)
                lines = []
                for j, frame in enumerate(frames):
                    with open(os.path.join(spec["dump"], "frame-%d.bin" % j), "wb") as out:
                        out.write(_stored_frame(spec["kind"], frame.data, j))
                    lines.append("%d %d %d" % (frame.frame_type, spec["width"], spec["height"]))
                with open(os.path.join(spec["dump"], "frames.txt"), "w", encoding="ascii") as out:
                    out.write("\n".join(lines) + "\n")
            self._streams[key] = [frame.data for frame in frames]
            return self._streams[key]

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
                        # The camera names its codec in lower case, whatever it was told.
                        self._state[key] = value.lower() if key == "ImageCodec" else value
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
