"""An FTP server for the tests of the FTP client and the IP page upload.

Usage: ftp_peer.py --root DIR --user NAME --password-file FILE --port-file PORT.txt

It serves DIR to one user with every permission, listens on a free port of 127.0.0.1 and writes
that port to the port file once it accepts connections. Passive data connections are opened on
127.0.0.1 too (the address of the control connection). A refused login is answered at once
(auth_failed_timeout = 0) so a test of a wrong password does not wait.

The password comes in a file rather than on the command line, where any process could read it.
"""

import argparse
import logging
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password-file", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()

    with open(args.password_file, encoding="utf-8") as f:
        password = f.read()

    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, password, args.root, perm="elradfmwMT")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0
    Handler.permit_foreign_addresses = False

    server = FTPServer(("127.0.0.1", 0), Handler)
    temporary = args.port_file + ".tmp"
    with open(temporary, "w", encoding="ascii") as f:
        f.write(str(server.address[1]))
    os.rename(temporary, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
