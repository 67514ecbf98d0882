"""A scripted RTSP server for the session client's tests, on 127.0.0.1 only.

Usage: fake_rtsp.py CONFIG.json

Prints "fake rtsp listening on port N" once it accepts connections. For every request it
prints, in one block:
    REQUEST <method> <url>
    HEADER <header line>          (one per header line, as received)
    END
and answers by the method with a reply of CONFIG.json's object of that name (a list:
replies in turn, the last one repeated); a method without one gets 200 OK. A reply is an
object with any of:
    "status", "reason"   status line (default 200 "OK"), sent as RTSP/1.0
    "headers"            list of further header lines; the request's CSeq is echoed first
    "body"               text (each character one byte); "Content-Length" is added
    "split_ms"           the body goes out this long after the header
    "silent"             true: no reply at all
The connection stays open until the client closes it.
"""

import json
import socketserver
import sys
import threading
import time

_print_lock = threading.Lock()


class _Handler(socketserver.BaseRequestHandler):
    def handle(self):
        try:
            self.serve()
        except OSError:
            pass  # the client dropped the connection: no traceback amid the lines the test reads

    def serve(self):
        data = b""
        while True:
            while b"\r\n\r\n" not in data:
                chunk = self.request.recv(4096)
                if not chunk:
                    return
                data += chunk
            head, data = data.split(b"\r\n\r\n", 1)
            lines = head.decode("latin-1").split("\r\n")
            while lines and not lines[0]:
                lines.pop(0)  # the blank lines behind a TEARDOWN
            if not lines:
                continue
            parts = lines[0].split(" ")
            method = parts[0]
            with _print_lock:
                out = ["REQUEST %s %s" % (method, parts[1] if len(parts) > 1 else "")]
                out += ["HEADER %s" % line for line in lines[1:]]
                out.append("END")
                print("\n".join(out), flush=True)
            cseq = ""
            for line in lines[1:]:
                if line.lower().startswith("cseq:"):
                    cseq = line.split(":", 1)[1].strip()
            self._answer(self.server.reply_for(method), cseq)

    def _answer(self, reply, cseq):
        if reply.get("silent"):
            return
        body = reply.get("body", "").encode("latin-1")
        head = "RTSP/1.0 %d %s\r\nCSeq: %s\r\n" % (reply.get("status", 200), reply.get("reason", "OK"), cseq)
        for line in reply.get("headers", []):
            head += line + "\r\n"
        if body:
            head += "Content-Length: %d\r\n" % len(body)
        head += "\r\n"
        if "split_ms" in reply:
            self.request.sendall(head.encode("latin-1"))
            time.sleep(reply["split_ms"] / 1000.0)
            self.request.sendall(body)
        else:
            self.request.sendall(head.encode("latin-1") + body)


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, config):
        super().__init__(("127.0.0.1", 0), _Handler)
        self.config = config
        self._turns = {}
        self._lock = threading.Lock()

    def reply_for(self, method):
        reply = self.config.get(method, {})
        if not isinstance(reply, list):
            return reply
        with self._lock:
            turn = self._turns.get(method, 0)
            self._turns[method] = turn + 1
        return reply[min(turn, len(reply) - 1)] if reply else {}


def main():
    with open(sys.argv[1], encoding="utf-8") as config_file:
        config = json.load(config_file)
    server = _Server(config)
    print("fake rtsp listening on port %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
