"""Test peers for the socket tests, on 127.0.0.1 only.

Server modes print the port they listen on as the first line of their output, then
serve connections one after the other until they are stopped:
  echo    sends back everything it receives
  sink    reads to the end, then answers "<byte count> <byte sum modulo 2**32>" and closes
  silent  accepts and never sends
  close   sends "bye" and closes
  reset   closes at once with a reset (linger on, 0 seconds)
  report  reads to the end and prints "eof" or "reset"
Client modes:
  client PORT        connects, sends "ping", prints what comes back until the server closes
  udp PORT TEXT...   sends each TEXT as one datagram
"""
import socket
import struct
import sys


def serve(mode):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    held = []
    while True:
        connection, _ = listener.accept()
        if mode == "echo":
            while True:
                data = connection.recv(65536)
                if not data:
                    break
                connection.sendall(data)
            connection.close()
        elif mode == "sink":
            count = 0
            total = 0
            while True:
                data = connection.recv(65536)
                if not data:
                    break
                count += len(data)
                total = (total + sum(data)) % 2**32
            connection.sendall(("%d %d" % (count, total)).encode())
            connection.close()
        elif mode == "silent":
            held.append(connection)
        elif mode == "close":
            connection.sendall(b"bye")
            connection.close()
        elif mode == "reset":
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            connection.close()
        elif mode == "report":
            outcome = "eof"
            try:
                while connection.recv(65536):
                    pass
            except ConnectionResetError:
                outcome = "reset"
            print(outcome, flush=True)
            connection.close()


def client(port):
    connection = socket.create_connection(("127.0.0.1", port))
    connection.sendall(b"ping")
    reply = b""
    while True:
        data = connection.recv(65536)
        if not data:
            break
        reply += data
    print(reply.decode(), flush=True)


def udp(port, texts):
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    for text in texts:
        sender.sendto(text.encode(), ("127.0.0.1", port))
    print("sent", flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "client":
        client(int(sys.argv[2]))
    elif sys.argv[1] == "udp":
        udp(int(sys.argv[2]), sys.argv[3:])
    else:
        serve(sys.argv[1])
