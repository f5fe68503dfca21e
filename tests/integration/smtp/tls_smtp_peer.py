"""A mail server for the tests of the mail client's TLS and log-in: aiosmtpd's controller with a
TLS context and an authenticator, storing what it accepts in a Maildir (smtp_handlers.TestMailbox,
so mail_fields.py reads it like the plain server's).

    tls_smtp_peer.py --maildir DIR --log FILE --port-file FILE --mode plain|starttls|tls
                     [--cert PEM --key PEM] [--user NAME --password-file FILE]
                     [--exclude-auth MECHANISM ...] [--refuse-data]

--mode starttls offers STARTTLS on a clear connection; --mode tls speaks TLS from the first byte.
With --user, AUTH is offered (only over TLS, aiosmtpd's default) and required before MAIL FROM.
--refuse-data answers 554 after the message's data, as a spam or size filter does. Every command
line goes to the log as "(peer) >> b'LINE'". The password comes in a file, never on the command line.
"""

import argparse
import logging
import os
import socket
import ssl
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

from smtp_handlers import TestMailbox


class Handler(TestMailbox):
    def __init__(self, mail_dir, refuse_data):
        super().__init__(mail_dir, [])
        self.refuse_data = refuse_data

    async def handle_DATA(self, server, session, envelope):
        if self.refuse_data:
            return "554 5.7.1 Message refused by the content filter"
        return await super().handle_DATA(server, session, envelope)


class Authenticator:
    def __init__(self, user, password):
        self.user = user.encode()
        self.password = password.encode()

    def __call__(self, server, session, envelope, mechanism, auth_data):
        if isinstance(auth_data, LoginPassword) and auth_data.login == self.user and auth_data.password == self.password:
            return AuthResult(success=True)
        return AuthResult(success=False, handled=False)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--maildir", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--mode", choices=["plain", "starttls", "tls"], required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user")
    parser.add_argument("--password-file")
    parser.add_argument("--exclude-auth", nargs="*", default=[])
    parser.add_argument("--refuse-data", action="store_true")
    args = parser.parse_args()

    handler = logging.FileHandler(args.log)
    handler.setFormatter(logging.Formatter("%(message)s"))
    log = logging.getLogger("mail.log")
    log.addHandler(handler)
    log.setLevel(logging.INFO)

    context = None
    if args.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    kwargs = {}
    if args.user:
        with open(args.password_file, encoding="utf-8") as f:
            password = f.read()
        kwargs["authenticator"] = Authenticator(args.user, password)
        kwargs["auth_required"] = True
        kwargs["auth_exclude_mechanism"] = args.exclude_auth
    if args.mode == "starttls":
        kwargs["tls_context"] = context
    elif args.mode == "tls":
        kwargs["ssl_context"] = context
        # aiosmtpd sees only a STARTTLS session as TLS; this one is TLS from its first byte.
        kwargs["auth_require_tls"] = False

    port = free_port()
    controller = Controller(Handler(args.maildir, args.refuse_data), hostname="127.0.0.1", port=port,
                            server_hostname="mail.test", ready_timeout=10, **kwargs)
    controller.start()
    temporary = args.port_file + ".tmp"
    with open(temporary, "w", encoding="ascii") as f:
        f.write(str(port))
    os.rename(temporary, args.port_file)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        pass
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
