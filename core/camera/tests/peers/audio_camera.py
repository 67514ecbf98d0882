#!/usr/bin/python3
"""The audio side of a network camera, for the microphone tests, on 127.0.0.1.

Answers the codec command "/command/camera.cgi" with 200 and streams a raw file as the
endless response to "/audio", in writes of odd sizes; afterwards it keeps the connection
open until the client leaves. Prints "port N" when it listens, then one line per request:
"request <path> <Authorization header or ->", and "sent <bytes>" after the file.

usage: audio_camera.py <raw audio file>
"""

import http.server
import sys
import time

WRITE_SIZES = (331, 977, 1283, 59, 1801, 2)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def do_GET(self):
        print("request", self.path, self.headers.get("Authorization", "-"), flush=True)
        if self.path.startswith("/command/camera.cgi"):
            body = b"OK\r\n"
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if self.path != "/audio":
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "audio/basic")
        self.end_headers()
        self.wfile.flush()
        with open(sys.argv[1], "rb") as source:
            data = source.read()
        position = 0
        count = 0
        while position < len(data):
            size = WRITE_SIZES[count % len(WRITE_SIZES)]
            self.wfile.write(data[position:position + size])
            self.wfile.flush()
            position += size
            count += 1
            time.sleep(0.002)
        print("sent", len(data), flush=True)
        try:
            while self.connection.recv(4096):
                pass
        except OSError:
            pass

    def log_message(self, *arguments):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print("port", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
