"""SMTP handler of the mail tests, loaded by aiosmtpd's command line (-c smtp_handlers.TestMailbox).

A Maildir that numbers the messages it stores (X-Test-Sequence, so the test reads them in the
order they came) and answers 550 to the recipients named after the folder:

    python3 -m aiosmtpd -n -d -l 127.0.0.1:PORT -c smtp_handlers.TestMailbox DIR [REFUSED ...]
"""

from aiosmtpd.handlers import Mailbox


class TestMailbox(Mailbox):
    def __init__(self, mail_dir, refused):
        super().__init__(mail_dir)
        self.refused = {address.lower() for address in refused}
        self.sequence = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refused:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    def handle_message(self, message):
        self.sequence += 1
        message["X-Test-Sequence"] = str(self.sequence)
        super().handle_message(message)

    @classmethod
    def from_cli(cls, parser, *args):
        if len(args) < 1:
            parser.error("The directory for the maildir is required")
        return cls(args[0], args[1:])
