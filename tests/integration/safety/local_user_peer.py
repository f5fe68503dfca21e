"""What another local user does to a Quibnet of someone else, run as that user by the tests.

Usage:
  local_user_peer.py squat NAME READY   bind the abstract unix socket NAME, listen, keep the
                                        queue full (never accept), write READY, wait to be ended

NAME is the socket's name without the leading NUL.
"""

import os
import socket
import sys
import time


def ready(path):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="ascii") as f:
        f.write(str(os.getpid()))
    os.rename(temporary, path)


def squat(name, ready_file):
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind("\0" + name)
    server.listen(0)
    fillers = []
    while True:
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        client.setblocking(False)
        try:
            client.connect("\0" + name)
        except BlockingIOError:
            client.close()
            break
        fillers.append(client)
    ready(ready_file)
    while True:
        time.sleep(1)


def main():
    mode, name, ready_file = sys.argv[1:4]
    if mode == "squat":
        squat(name, ready_file)
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
