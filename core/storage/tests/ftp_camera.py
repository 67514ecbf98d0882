#!/usr/bin/python3
"""A camera's own FTP server for the tests, on pyftpdlib.

usage: ftp_camera.py ROOT [MANNER ...]

Serves ROOT to the user "cam" (password "secret") on 127.0.0.1 and a free port, which it
prints on its first line; passive ports are free ones too. It answers as the maker's cameras
do: "NLST -AF" lists the working directory with "/" after directories and "*" after ".jpf"
files. Manners:
  multiline   the greeting is a two-line reply
  doubled     the greeting is two replies read at once
  split       every reply goes out in two TCP writes
  shortsize   SIZE announces ten bytes more than the file has
  refuse      NLST is answered with 550
  no226       a transfer is never confirmed with 226
Runs until it is killed.
"""

import os
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

MANNERS = set(sys.argv[2:])


class CameraHandler(FTPHandler):
    auth_failed_timeout = 0

    def handle(self):
        self.on_connect()
        if "multiline" in MANNERS:
            self.push("220-Camera FTP\r\n220 ready\r\n")
        elif "doubled" in MANNERS:
            self.push("220 Camera FTP\r\n220 ready\r\n")
        else:
            self.respond("220 Camera FTP ready")

    def push(self, data):
        if "split" in MANNERS and len(data) > 4:
            if isinstance(data, str):
                data = data.encode("utf-8")
            half = len(data) // 2
            self.socket.sendall(data[:half])
            time.sleep(0.05)
            self.socket.sendall(data[half:])
            return
        super().push(data)

    def respond(self, resp, *args, **kwargs):
        if "no226" in MANNERS and resp.startswith("226"):
            return
        # The camera opens its transfers with 150 also when the data connection is up.
        if resp.startswith("125"):
            resp = "150" + resp[3:]
        super().respond(resp, *args, **kwargs)

    def ftp_SIZE(self, path):
        if "shortsize" in MANNERS and os.path.isfile(path):
            self.respond("213 %d" % (os.path.getsize(path) + 10))
            return
        super().ftp_SIZE(path)

    def ftp_NLST(self, path):
        if "refuse" in MANNERS:
            self.respond("550 No files found.")
            return
        if os.path.basename(path).startswith("-"):
            path = os.path.dirname(path)
        names = []
        for name in sorted(os.listdir(path)):
            if os.path.isdir(os.path.join(path, name)):
                names.append(name + "/")
            elif name.endswith(".jpf"):
                names.append(name + "*")
            else:
                names.append(name)
        data = "".join(name + "\r\n" for name in names)
        self.push_dtp_data(data.encode("utf-8"), cmd="NLST")


def main():
    authorizer = DummyAuthorizer()
    authorizer.add_user("cam", "secret", sys.argv[1], perm="elr")
    CameraHandler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), CameraHandler)
    print(server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
