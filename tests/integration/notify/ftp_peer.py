"""An FTP server for the tests of the FTP client and the IP page upload.

Usage: ftp_peer.py --root DIR --user NAME --password-file FILE --port-file PORT.txt [--cert PEM --key PEM]

It serves DIR to one user with every permission, listens on a free port of 127.0.0.1 and writes
that port to the port file once it accepts connections. Passive data connections are opened on
127.0.0.1 too (the address of the control connection). A refused login is answered at once
(auth_failed_timeout = 0) so a test of a wrong password does not wait.

With --cert and --key the server is pyftpdlib's TLS handler (explicit TLS: AUTH TLS), which
requires TLS on the control connection and on every data connection (PROT P); the log of the
commands it received goes to its standard error.

The password comes in a file rather than on the command line, where any process could read it.
"""

import argparse
import logging
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password-file", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    with open(args.password_file, encoding="utf-8") as f:
        password = f.read()

    logging.basicConfig(level=logging.DEBUG if args.cert else logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, password, args.root, perm="elradfmwMT")

    if args.cert:
        class DataHandler(TLS_DTPHandler):
            # libcurl starts a data connection's TLS handshake as soon as it has connected, before
            # STOR; pyftpdlib closes a data connection that is readable before a transfer command.
            def readable(self):
                if getattr(self, "_ssl_accepting", False):
                    return True
                return super().readable()

        class Handler(TLS_FTPHandler):
            dtp_handler = DataHandler

        Handler.certfile = args.cert
        Handler.keyfile = args.key
        Handler.tls_control_required = True
        Handler.tls_data_required = True
    else:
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
