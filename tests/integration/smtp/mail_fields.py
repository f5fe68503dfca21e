"""Prints, as JSON, what an SMTP test server received: the stored messages parsed by Python's
email package, and the command lines of the dialogue taken from the server's debug log.

    python3 mail_fields.py MAILDIR LOGFILE
"""

import ast
import email
import email.policy
import json
import mailbox
import os
import re
import sys

# aiosmtpd -d logs every command line as "('127.0.0.1', 40000) >> b'helo x'".
COMMAND_LINE = re.compile(r"\) >> (b'.*'|b\".*\")$")


def mailbox_fields(message, name):
    header = message[name]
    if header is None or not header.addresses:
        return {"name": "", "address": ""}
    first = header.addresses[0]
    return {"name": first.display_name, "address": first.addr_spec}


def part_fields(part):
    payload = part.get_payload(decode=False)
    decoded = part.get_payload(decode=True) or b""
    return {
        "contentType": part.get_content_type(),
        "charset": part.get_content_charset() or "",
        "transferEncoding": part.get("Content-Transfer-Encoding", ""),
        "encodedLines": [line for line in payload.splitlines() if line],
        "text": decoded.decode("utf-8", errors="replace"),
    }


def message_fields(raw):
    message = email.message_from_bytes(raw, policy=email.policy.default)
    return {
        "sequence": int(message.get("X-Test-Sequence", "0")),
        "headers": [[name, str(value)] for name, value in message.items()],
        "subject": str(message.get("Subject", "")),
        "from": mailbox_fields(message, "From"),
        "to": mailbox_fields(message, "To"),
        "replyTo": mailbox_fields(message, "Reply-To"),
        "mailFrom": str(message.get("X-MailFrom", "")),
        "rcptTo": str(message.get("X-RcptTo", "")),
        "contentType": message.get_content_type(),
        "boundary": message.get_boundary() or "",
        "defects": [type(d).__name__ for d in message.defects],
        "parts": [part_fields(p) for p in message.walk() if not p.is_multipart()],
    }


def commands(log_file):
    found = []
    if not os.path.exists(log_file):
        return found
    with open(log_file, encoding="utf-8", errors="replace") as log:
        for line in log:
            match = COMMAND_LINE.search(line.rstrip("\n"))
            if match:
                found.append(ast.literal_eval(match.group(1)).decode("utf-8", errors="replace"))
    return found


def main():
    maildir, log_file = sys.argv[1], sys.argv[2]
    messages = []
    if os.path.isdir(maildir):
        box = mailbox.Maildir(maildir, factory=None, create=False)
        messages = sorted((message_fields(box.get_bytes(key)) for key in box.keys()), key=lambda m: m["sequence"])
    json.dump({"messages": messages, "commands": commands(log_file)}, sys.stdout)


if __name__ == "__main__":
    main()
