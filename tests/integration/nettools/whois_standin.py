"""A whois server stand-in for the tests, on 127.0.0.1.

Usage: whois_standin.py PORT_FILE LOG_FILE MODE [ARG]
Writes its port into PORT_FILE once it listens; appends each query line it receives (repr) to
LOG_FILE. MODE decides the answer of every connection:
  answer FILE     the bytes of FILE in pieces, then close
  slow SECONDS    "early part\\n", nothing for SECONDS, then "late answer\\n", then close
  refer HOSTPORT  an IANA-like answer with "refer: HOSTPORT", then close
  close           close at once, without reading
"""
import os
import socket
import sys
import threading
import time


def serve(conn, mode, arg, log_file):
    with conn:
        if mode == "close":
            return
        data = b""
        while not data.endswith(b"\n"):
            chunk = conn.recv(4096)
            if not chunk:
                break
            data += chunk
        with open(log_file, "a") as log:
            log.write(repr(data) + "\n")
        if mode == "answer":
            with open(arg, "rb") as f:
                body = f.read()
            # Pieces of another size than the client's blocks, so the two never line up.
            for i in range(0, len(body), 700):
                conn.sendall(body[i:i + 700])
                time.sleep(0.005)
        elif mode == "slow":
            conn.sendall(b"early part\n")
            time.sleep(float(arg))
            conn.sendall(b"late answer\n")
        elif mode == "refer":
            conn.sendall(b"% IANA WHOIS server\nrefer:        " + arg.encode()
                         + b"\n\ninetnum: 198.51.100.0 - 198.51.100.255\n")


def main():
    port_file, log_file, mode = sys.argv[1:4]
    arg = sys.argv[4] if len(sys.argv) > 4 else ""
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, mode, arg, log_file), daemon=True).start()


if __name__ == "__main__":
    main()
