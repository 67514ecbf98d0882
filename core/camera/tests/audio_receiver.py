"""A camera's loudspeaker input for the audio-output tests, on 127.0.0.1 only.

Usage: audio_receiver.py FOLDER

Prints "audio receiver listening on port N" once it accepts connections. For every
connection, in turn, it prints the request's head:
    REQUEST <method> <target>
    HEADER <header line>          (one per header line, as received)
    END
then reads the body until the client closes the connection, writes it to FOLDER/body-N
(N counting the connections from 1) and prints
    BODY N <bytes> <milliseconds from the first body byte to the last>
It answers nothing.
"""

import os
import socketserver
import sys
import threading
import time

_print_lock = threading.Lock()
_count_lock = threading.Lock()
_count = [0]


class _Handler(socketserver.BaseRequestHandler):
    def handle(self):
        try:
            self.serve()
        except OSError:
            pass  # the client dropped the connection: no traceback amid the lines the test reads

    def serve(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(4096)
            if not chunk:
                return
            data += chunk
        arrived = time.monotonic()
        head, body = data.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        parts = lines[0].split(" ")
        out = ["REQUEST %s %s" % (parts[0], parts[1] if len(parts) > 1 else "")]
        out += ["HEADER %s" % line for line in lines[1:]]
        out.append("END")
        with _print_lock:
            print("\n".join(out), flush=True)
        first = arrived if body else None
        last = arrived
        while True:
            try:
                chunk = self.request.recv(65536)
            except OSError:
                break
            if not chunk:
                break
            last = time.monotonic()
            if first is None:
                first = last
            body += chunk
        with _count_lock:
            _count[0] += 1
            number = _count[0]
        with open(os.path.join(self.server.folder, "body-%d" % number), "wb") as body_file:
            body_file.write(body)
        elapsed = 0 if first is None else int((last - first) * 1000)
        with _print_lock:
            print("BODY %d %d %d" % (number, len(body), elapsed), flush=True)


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, folder):
        super().__init__(("127.0.0.1", 0), _Handler)
        self.folder = folder


def main():
    server = _Server(sys.argv[1])
    print("audio receiver listening on port %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
