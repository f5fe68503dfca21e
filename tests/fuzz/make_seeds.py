#!/usr/bin/python3
"""Writes the seeds of the fuzz targets (tests/data/NAME/seeds): for each parser, valid inputs in
the form its peer really sends, edge cases, and malformed ones. Binary inputs (netlink
datagrams, NTP packets) are packed here field by field from the kernel's and RFC 4330's layouts,
so every byte of a seed is explained. Run it again after changing it; it rewrites only the
files it names (the seeds of fuzz.ini are kept by hand).

    /usr/bin/python3 tests/fuzz/make_seeds.py
"""
import os
import struct
import sys

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")


def write(target, name, content):
    folder = os.path.join(DATA, target, "seeds")
    os.makedirs(folder, exist_ok=True)
    if isinstance(content, str):
        content = content.encode("utf-8", "surrogateescape")
    with open(os.path.join(folder, name), "wb") as out:
        out.write(content)


# ---- dns-answer: status choice byte, language byte, body ----------------------------------------
# The choice byte indexes DnsAnswerFuzz.cpp's table: 0 = 200, 9 = 401, 15 = 500, 17 = 503,
# 19 = status 0; 200 and above take a raw 16-bit status from the next two bytes.
def dns(name, choice, body, language=1, raw=None):
    head = bytes([choice]) + (struct.pack("<h", raw) if raw is not None else b"") + bytes([language])
    write("dns-answer", name, head + (body.encode("utf-8", "surrogateescape") if isinstance(body, str) else body))


dns("good.txt", 0, "good 192.0.2.20\n")
dns("nochg-crlf.txt", 0, "nochg 192.0.2.20\r\n", language=0)
dns("good-two-hosts.txt", 0, "good 192.0.2.20\ngood 192.0.2.20\n")
dns("second-host-refused.txt", 0, "good 192.0.2.20\r\n\r\nnohost\n")
for code in ["badauth", "!donator", "notfqdn", "nohost", "numhost", "abuse", "badagent", "dnserr", "911"]:
    dns("refused-%s.txt" % code.strip("!"), 0, code + "\n")
dns("unknown-word.txt", 0, "maybe later\n")
dns("blanks-only.txt", 0, " \t\r\n\v\f")
dns("empty.txt", 0, "")
dns("html-page.txt", 0, "<!DOCTYPE html>\n<html><body>Log in first</body></html>\n")
dns("status-401.txt", 9, "badauth\n")
dns("status-500.txt", 15, "<html>Internal Server Error</html>\n")
dns("status-503-french.txt", 17, "911\n", language=0)
dns("status-0.txt", 19, "good\n")
dns("status-raw-negative.txt", 200, "good\n", raw=-7)
dns("status-raw-299.txt", 200, "nochg\n", raw=299)
# A code crossing the 40-byte cap inside a UTF-8 sequence, and one of continuation bytes only.
dns("long-utf8-code.txt", 0, "x" * 38 + "\u20ac\u20ac" + "\n")
dns("continuation-bytes.txt", 0, b"a" + b"\x80" * 60 + b"\n")
dns("sixty-lines.txt", 0, "".join("good 192.0.2.%d\n" % i for i in range(60)))
dns("long-line.txt", 0, "good " + "\u00e9" * 300 + "\n")
dns("nul-and-cr.txt", 0, b"good\x00192.0.2.20\rnochg\n")
dns("no-final-lf.txt", 0, "good 192.0.2.20\r\nsecond line without end")
dns("masked-password.txt", 0, "error in /update.php?username=joe&pass=s3cr%25t&host=x\n")

# ---- web-service: status choice byte, language byte, body (WebServiceAnswerFuzz.cpp's table:
# 0 = 200, 2 = 204, 10 = 403, 11 = 404, 14 = 500, 17 = status 0; 44 and above take a raw 16-bit
# status from the next two bytes) ----------------------------------------------------------------
def web(name, choice, body, language=1, raw=None):
    head = bytes([choice]) + (struct.pack("<h", raw) if raw is not None else b"") + bytes([language])
    write("web-service", name, head + (body.encode("utf-8", "surrogateescape") if isinstance(body, str) else body))


web("own-version.txt", 0, "0.99 build 2351\r\n")
web("newer-version.txt", 0, "1.00 build 2400\n")
web("version-no-lf.txt", 0, "0.98 build 2100")
web("version-64-chars.txt", 0, "v" * 64 + "\n")
web("version-65-chars.txt", 0, "v" * 65 + "\n")
web("captive-portal.txt", 0, "<!DOCTYPE html>\n<html><body>Sign in</body></html>\n", language=0)
web("empty.txt", 2, "")
web("server-error.txt", 14, "1.00 build 2400\n")
web("not-found.txt", 11, "<html>Not found</html>")
web("status-0.txt", 17, "12\n")
web("status-raw-negative.txt", 44, "12\n", raw=-3)
web("count.txt", 0, "1234\n")
web("count-then-words.txt", 0, "1234 users\r\nsecond line\n")
web("count-max.txt", 0, "4294967295\n")
web("count-past-max.txt", 0, "4294967296\n")
web("count-leading-zeros.txt", 0, "000000000000000000000000042\n")
web("count-blank-first.txt", 0, " 42\n")
web("count-refused.txt", 10, "42\n")
web("utf8-line.txt", 0, "1.0 \u00e9\u20ac\n")
web("control-characters.txt", 0, b"1.0\x00\x1b[31m\x7f\n")
web("cr-only.txt", 0, "\r\r\n1.0\n")

# ---- myip-answer: the page's body ---------------------------------------------------------------
write("myip-answer", "address.txt", "192.0.2.20\n")
write("myip-answer", "address-crlf-blanks.txt", "  198.51.100.7 \t\r\n")
write("myip-answer", "address-no-lf.txt", "203.0.113.255")
write("myip-answer", "address-then-html.txt", "192.0.2.20\n<html>ads</html>\n")
write("myip-answer", "zeros.txt", "0.0.0.0\n")
write("myip-answer", "leading-zero.txt", "192.0.2.020\n")
write("myip-answer", "octet-256.txt", "192.0.2.256\n")
write("myip-answer", "three-parts.txt", "192.0.2\n")
write("myip-answer", "ipv6.txt", "2001:db8::20\n")
write("myip-answer", "hex.txt", "0xC0.0.2.20\n")
write("myip-answer", "nul-after-address.txt", b"192.0.2.20\x00<script>\n")
write("myip-answer", "address-on-second-line.txt", "Your address is\n192.0.2.20\n")
write("myip-answer", "html-page.txt", "<html><head><title>502 Bad Gateway</title></head></html>\n")
write("myip-answer", "empty.txt", "")
write("myip-answer", "long-utf8.txt", "\u00e9" * 150 + "\n")

# ---- ppp-pidfile: the text of ppp-LINKNAME.pid (or a name of the run folder) --------------------
write("ppp-pidfile", "pid-and-interface.txt", "4242\nppp0\n")
write("ppp-pidfile", "pid-only.txt", "4242\n")
write("ppp-pidfile", "pid-no-lf.txt", "4242")
write("ppp-pidfile", "blanks-crlf.txt", "  4242 \r\n ppp1 \r\n")
write("ppp-pidfile", "leading-zeros.txt", "0000000000000000000000004242\nppp0\n")
write("ppp-pidfile", "zero.txt", "0\nppp0\n")
write("ppp-pidfile", "negative.txt", "-4242\nppp0\n")
write("ppp-pidfile", "plus.txt", "+4242\nppp0\n")
write("ppp-pidfile", "int-max.txt", "2147483647\nppp0\n")
write("ppp-pidfile", "int-max-plus-one.txt", "2147483648\nppp0\n")
write("ppp-pidfile", "huge.txt", "99999999999999999999999\n")
write("ppp-pidfile", "interface-with-slash.txt", "4242\n../../etc\n")
write("ppp-pidfile", "interface-too-long.txt", "4242\nppp0123456789abcdef\n")
write("ppp-pidfile", "interface-dotdot.txt", "4242\n..\n")
write("ppp-pidfile", "interface-colon.txt", "4242\nppp0:1\n")
write("ppp-pidfile", "garbage.txt", b"\xff\xfe4242\x00\n")
write("ppp-pidfile", "empty.txt", "")
write("ppp-pidfile", "file-name.txt", "ppp-MyISP.pid")
write("ppp-pidfile", "file-name-bare.txt", "ppp-.pid")

# ---- cifs: two bytes (where the target splits the text), then the Stats text --------------------
def cifs(name, text):
    write("cifs", name, struct.pack("<H", len(text) // 2) + text.encode())


HEAD = ("Resources in use\nCIFS Session: 1\nShare (unique mount targets): 2\n"
        "SMB Request/Response Buffer: 1 Pool size: 5\nSMB Small Req/Resp Buffer: 1 Pool size: 30\n"
        "Operations (MIDs): 0\n\n0 session 0 share reconnects\nTotal vfs operations: 60 maximum at one time: 2\n\n")
SMB3 = ("%d) \\\\server\\share%d\nSMBs: 20\nBytes read: %d  Bytes written: %d\n"
        "Open files: 0 total (local), 0 open on server\nTreeConnects: 1 total 0 failed\n"
        "Reads: 2 total 0 failed\nWrites: 1 total 0 failed\nFlushes: 0 total 0 failed\n")
SMB1 = "%d) \\\\oldbox\\public%d\nSMBs: 77 Oplocks breaks: 0\nReads:  16 Bytes: %d\nWrites: 3 Bytes: %d\nFlushes: 0\n"
cifs("smb3.txt", HEAD + SMB3 % (1, 1, 1000, 2000))
cifs("smb1.txt", HEAD + SMB1 % (1, 1, 262144, 12288))
cifs("mixed.txt", HEAD + SMB1 % (1, 1, 262144, 12288) + SMB3 % (2, 2, 1000, 2000))
# More than the export's first 8 KiB buffer: 200 shares.
cifs("many-shares.txt", HEAD + "".join(SMB3 % (i, i, i * 1000, i * 7) for i in range(1, 201)))
cifs("no-shares.txt", HEAD)
cifs("max-counters.txt", HEAD + SMB3 % (1, 1, 18446744073709551615, 18446744073709551615) +
     SMB3 % (2, 2, 1, 1))
cifs("too-many-digits.txt", HEAD + "Bytes read: 123456789012345678901234567890 Bytes written: 5\n")
cifs("tags-without-numbers.txt", "Bytes read: Bytes written: x\nReads: 1 Bytes:\nWrites: Bytes: -5\n")
cifs("written-only.txt", "Bytes written: 77\n")
cifs("crlf-tabs.txt", "\tReads:\t3\tBytes:\t100\r\n\tWrites:\t1\tBytes:\t50\r\n")
cifs("no-final-lf.txt", "Bytes read: 10  Bytes written: 20")
cifs("empty.txt", "")

# ---- smtp-reply: the client's settings (SmtpReplyFuzz.cpp: bits 0-1 security 0 plain, 1 STARTTLS,
# 2 TLS; bit 2 a log-in; bit 3 a failing handshake), then everything the server says, in order;
# HANDSHAKE marks where the server waits for the client's TLS handshake --------------------------
PLAIN, STARTTLS, TLS, LOGIN, HANDSHAKE_FAILS = 0, 1, 2, 4, 8


def smtp(name, mode, script):
    write("smtp-reply", name, bytes([mode]) + script.encode("utf-8", "surrogateescape"))


GREETING = "220 mail.example.net ESMTP ready\r\n"
HELO = "250 mail.example.net\r\n"
MESSAGE = "250 2.1.0 Ok\r\n250 2.1.5 Ok\r\n354 End data with <CR><LF>.<CR><LF>\r\n250 2.0.0 Ok: queued\r\n"
BYE = "221 2.0.0 Bye\r\n"
EHLO_TLS = "250-mail.example.net\r\n250-SIZE 10240000\r\n250-STARTTLS\r\n250 8BITMIME\r\n"
EHLO_AUTH = "250-mail.example.net\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n"
HANDSHAKE = "<TLS starts here>\r\n"
smtp("accepted.txt", PLAIN, GREETING + HELO + MESSAGE + MESSAGE + BYE)
smtp("multiline.txt", PLAIN, "220-mail.example.net\r\n220-no spam here\r\n220 ready\r\n" +
     "250-mail.example.net\r\n250-SIZE 10240000\r\n250 8BITMIME\r\n" + MESSAGE + MESSAGE + BYE)
smtp("bare-lf.txt", PLAIN, (GREETING + HELO + MESSAGE + MESSAGE + BYE).replace("\r\n", "\n"))
smtp("helo-refused.txt", PLAIN, GREETING + "502 5.5.2 Error: command not recognized\r\n" + BYE)
smtp("recipient-refused.txt", PLAIN, GREETING + HELO + "250 Ok\r\n550 5.1.1 No such user\r\n250 Ok reset\r\n" +
     MESSAGE + BYE)
smtp("data-refused.txt", PLAIN, GREETING + HELO + "250 Ok\r\n250 Ok\r\n554 5.5.1 No valid recipients\r\n"
     "250 Ok reset\r\n" + MESSAGE + BYE)
smtp("message-refused.txt", PLAIN, GREETING + HELO + "250 Ok\r\n250 Ok\r\n354 go\r\n554 5.7.1 spam\r\n" +
     MESSAGE + BYE)
smtp("closes-early.txt", PLAIN, GREETING + HELO + "250 Ok\r\n")
smtp("greeting-only.txt", PLAIN, GREETING)
smtp("silent.txt", PLAIN, "")
smtp("all-at-once-no-ends.txt", PLAIN, "220 hi 250 hi 250 ok 250 ok 354 go 250 ok")
smtp("long-reply.txt", PLAIN, GREETING + "250 " + "\u00e9" * 400 + "\r\n" + MESSAGE + MESSAGE + BYE)
smtp("endless-continuation.txt", PLAIN, GREETING + "250-more\r\n" * 1200)
smtp("short-codes.txt", PLAIN, "22\r\n25\r\n2\r\n\r\n250\r\n354\r\n250-\r\n250\r\n")
smtp("nul-bytes.txt", PLAIN, (GREETING + HELO + MESSAGE).replace(" ", "\0") + BYE)
# Encryption and the log-in.
smtp("starttls-auth-plain.txt", STARTTLS | LOGIN, GREETING + EHLO_TLS + "220 2.0.0 Ready to start TLS\r\n" +
     HANDSHAKE + EHLO_AUTH + "235 2.7.0 Authentication successful\r\n" + MESSAGE + MESSAGE + BYE)
smtp("tls-auth-login.txt", TLS | LOGIN, HANDSHAKE + GREETING + "250-mail.example.net\r\n250 AUTH=LOGIN\r\n" +
     "334 VXNlcm5hbWU6\r\n334 UGFzc3dvcmQ6\r\n235 2.7.0 Ok\r\n" + MESSAGE + MESSAGE + BYE)
smtp("starttls-anonymous.txt", STARTTLS, GREETING + EHLO_TLS + "220 go ahead\r\n" + HANDSHAKE + HELO + MESSAGE + MESSAGE + BYE)
smtp("starttls-refused.txt", STARTTLS | LOGIN, GREETING + EHLO_TLS + "454 4.7.0 TLS not available\r\n" + BYE)
smtp("starttls-not-offered.txt", STARTTLS | LOGIN, GREETING + EHLO_AUTH + "502 5.5.1 unknown command\r\n" + BYE)
smtp("handshake-fails.txt", STARTTLS | LOGIN | HANDSHAKE_FAILS, GREETING + EHLO_TLS + "220 go ahead\r\n" + BYE)
smtp("tls-handshake-fails.txt", TLS | LOGIN | HANDSHAKE_FAILS, GREETING + EHLO_AUTH + BYE)
# Replies an attacker slips in after STARTTLS's 220, in clear: dropped, never taken for the
# encrypted server's.
smtp("starttls-injected.txt", STARTTLS | LOGIN, GREETING + EHLO_TLS + "220 go ahead\r\n" + EHLO_AUTH +
     "235 ok\r\n" + HANDSHAKE + EHLO_AUTH + "235 ok\r\n" + MESSAGE + BYE)
smtp("login-refused.txt", TLS | LOGIN, HANDSHAKE + GREETING + EHLO_AUTH + "535 5.7.8 Authentication credentials invalid\r\n" + BYE)
smtp("login-no-mechanism.txt", TLS | LOGIN, HANDSHAKE + GREETING + "250-mail.example.net\r\n250 AUTH CRAM-MD5\r\n" + BYE)
smtp("login-second-step-refused.txt", TLS | LOGIN, HANDSHAKE + GREETING + "250-x\r\n250 AUTH LOGIN\r\n334 VXNlcm5hbWU6\r\n"
     "535 no\r\n" + BYE)
# A server that quotes the password back: its reply is shown as it came.
smtp("reply-quotes-password.txt", TLS | LOGIN, HANDSHAKE + GREETING + EHLO_AUTH +
     "535 5.7.8 Fz-Mail-Secret-91c4 is not the password\r\n" + BYE)
smtp("ehlo-refused.txt", TLS | LOGIN, HANDSHAKE + GREETING + "500 5.5.1 EHLO unknown\r\n" + BYE)
smtp("login-in-clear.txt", PLAIN | LOGIN, GREETING + EHLO_AUTH + "235 ok\r\n" + MESSAGE + BYE)
smtp("ehlo-lower-case.txt", STARTTLS | LOGIN, GREETING + "250-x\r\n250-starttls\r\n250 auth plain\r\n220 go\r\n" +
     HANDSHAKE +
     "250-x\r\n250 auth login plain\r\n235 ok\r\n" + MESSAGE + BYE)

# ---- whois: one byte choosing the configured server (WhoisFuzz.cpp), then the answer ------------
def whois(name, choice, answer):
    write("whois", name, bytes([choice]) + answer.encode("utf-8", "surrogateescape"))


whois("iana-refer.txt", 0, "% IANA WHOIS server\n\nrefer:        whois.arin.net\n\ninetnum:      192.0.0.0 - 192.255.255.255\n")
whois("arin-referralserver.txt", 1, "NetRange: 192.0.2.0 - 192.0.2.255\r\nReferralServer:  whois://whois.example.net:4343/\r\n")
whois("arin-rwhois.txt", 0, "ReferralServer: rwhois://rwhois.example.net:4321\r\n")
whois("ripe-not-managed.txt", 0, "inetnum: 0.0.0.0 - 255.255.255.255\nnetname: NON-RIPE-NCC-MANAGED-ADDRESS-BLOCK\n")
whois("refer-ipv6-literal.txt", 2, "refer: [::1]:4343\n")
whois("refer-with-port-to-43.txt", 0, "refer: whois.example.net:25\n")
whois("refer-bare-ipv6.txt", 0, "refer: 2001:db8::43\n")
whois("refer-url.txt", 0, "refer: http://whois.example.net/cgi?q=1\n")
whois("refer-empty.txt", 0, "refer:\n")
whois("refer-upper-case.txt", 3, "REFER: WHOIS.EXAMPLE.NET\r\n")
whois("lone-cr.txt", 0, "line one\rline two\r\rline |||four\n")
whois("marker-runs.txt", 4, "||||||||\r\n|\n||")
whois("no-answer.txt", 0, "")
whois("binary.txt", 0, "\x00\xff\x80refer:\x00whois.example\n")

# ---- ntp-reply: flags (1: echo our stamp, 2: from another port), 6 bytes of clock ms, 2 bytes of
# round trip ms, then the datagram (RFC 4330: 48 bytes, optionally a key id and a digest) --------
NTP_2024 = (1704067200 + 2208988800) << 32  # 2024-01-01 in NTP seconds, 32.32


def ntp(name, flags, clock_ms, round_trip_ms, packet):
    write("ntp-reply", name, bytes([flags]) + clock_ms.to_bytes(6, "little") + struct.pack("<H", round_trip_ms) + packet)


def packet(leap=0, version=4, mode=4, stratum=2, receive=NTP_2024, transmit=NTP_2024 + (1 << 28), refid=b"GPS\0"):
    head = struct.pack(">BBbb", (leap << 6) | (version << 3) | mode, stratum, 6, -20)
    return head + struct.pack(">II", 0, 0) + refid + struct.pack(">QQQQ", NTP_2024, 0, receive % (1 << 64), transmit % (1 << 64))


CLOCK_2024 = 1704067200000
ntp("good-v4.bin", 1, CLOCK_2024, 12, packet())
ntp("good-v3-stratum15.bin", 1, CLOCK_2024, 0, packet(version=3, stratum=15))
ntp("good-with-digest.bin", 1, CLOCK_2024, 3, packet() + struct.pack(">I", 1) + b"\x11" * 16)
ntp("offset-just-under-hour.bin", 1, CLOCK_2024, 0,
    packet(receive=NTP_2024 + (3599 << 32), transmit=NTP_2024 + (3599 << 32)))
ntp("offset-hour.bin", 1, CLOCK_2024, 0, packet(receive=NTP_2024 + (3600 << 32), transmit=NTP_2024 + (3600 << 32)))
# An hour less or more by 2^-32 s: the step in whole microseconds is an hour, refused as one.
ntp("offset-rounds-to-hour.bin", 1, CLOCK_2024, 0,
    packet(receive=NTP_2024 + (3600 << 32) - 1, transmit=NTP_2024 + (3600 << 32) - 1))
ntp("offset-rounds-to-minus-hour.bin", 1, CLOCK_2024, 0,
    packet(receive=NTP_2024 - (3600 << 32) + 1, transmit=NTP_2024 - (3600 << 32) + 1))
ntp("behind-a-day.bin", 1, CLOCK_2024, 0, packet(receive=NTP_2024 - (86400 << 32), transmit=NTP_2024 - (86400 << 32)))
# The server's two stamps half the 64-bit circle apart: the largest spans there are.
ntp("stamps-half-circle.bin", 1, CLOCK_2024, 65535, packet(receive=NTP_2024, transmit=NTP_2024 + (1 << 63)))
ntp("across-era-wrap.bin", 1, 2085978495000, 5, packet(receive=1 << 32, transmit=2 << 32))
ntp("kiss-rate.bin", 1, CLOCK_2024, 1, packet(leap=3, stratum=0, refid=b"RATE"))
ntp("kiss-binary-code.bin", 1, CLOCK_2024, 1, packet(leap=3, stratum=0, refid=b"\x00\xff\n\x7f"))
ntp("unsynchronised.bin", 1, CLOCK_2024, 1, packet(leap=3))
ntp("stratum-16.bin", 1, CLOCK_2024, 1, packet(stratum=16))
ntp("client-mode.bin", 1, CLOCK_2024, 1, packet(mode=3))
ntp("version-2.bin", 1, CLOCK_2024, 1, packet(version=2))
ntp("zero-transmit.bin", 1, CLOCK_2024, 1, packet(transmit=0))
ntp("not-our-request.bin", 0, CLOCK_2024, 1, packet())
ntp("wrong-port.bin", 3, CLOCK_2024, 1, packet())
ntp("short.bin", 1, CLOCK_2024, 1, packet()[:47])
ntp("empty.bin", 1, CLOCK_2024, 1, b"")

# ---- netlink: datagrams, each a 16-bit little-endian length and its bytes -----------------------
NLMSG_ERROR, NLMSG_DONE = 2, 3
NLM_F_MULTI = 2
SOCK_DIAG_BY_FAMILY = 20
RTM_NEWROUTE = 24
AF_INET, AF_INET6 = 2, 10


def align4(data):
    return data + b"\0" * (-len(data) % 4)


def nlmsg(kind, payload, seq=1, flags=NLM_F_MULTI, length=None):
    payload = align4(payload)
    return struct.pack("=IHHII", length if length is not None else 16 + len(payload), kind, flags, seq, 4242) + payload


def frame(*datagrams):
    return b"".join(struct.pack("<H", len(d)) + d for d in datagrams)


def done(seq=1):
    return nlmsg(NLMSG_DONE, struct.pack("=i", 0), seq)


def error(code, seq=1):
    return nlmsg(NLMSG_ERROR, struct.pack("=i", code) + b"\0" * 16, seq)


# struct inet_diag_msg: family, state, timer, retrans, then inet_diag_sockid (sport, dport big
# endian, src[4], dst[4] as 32-bit words in network order, if, cookie[2]), then expires, rqueue,
# wqueue, uid, inode.
def diag(family, state, src, sport, dst, dport):
    def words(address):
        return address + b"\0" * (16 - len(address))
    sockid = struct.pack(">HH", sport, dport) + words(src) + words(dst) + struct.pack("=III", 0, 0, 0)
    return nlmsg(SOCK_DIAG_BY_FAMILY, struct.pack("=BBBB", family, state, 0, 0) + sockid +
                 struct.pack("=IIIII", 0, 0, 0, 1000, 12345))


LOOP4 = bytes([127, 0, 0, 1])
LOOP6 = bytes(15) + b"\x01"
EST, LISTEN, TIME_WAIT = 1, 10, 6
tcp_rows = diag(AF_INET, LISTEN, LOOP4, 22, bytes(4), 0) + diag(AF_INET, EST, LOOP4, 22, LOOP4, 51000)
write("tcp-netlink", "dump-v4.bin", frame(tcp_rows + done()))
write("tcp-netlink", "dump-v6.bin", frame(diag(AF_INET6, LISTEN, LOOP6, 631, bytes(16), 0) +
                                          diag(AF_INET6, TIME_WAIT, LOOP6, 443, LOOP6, 40000), done()))
write("tcp-netlink", "two-datagrams.bin", frame(tcp_rows, diag(AF_INET, 12, LOOP4, 8080, LOOP4, 50000) + done()))
write("tcp-netlink", "other-sequence.bin", frame(diag(AF_INET, EST, LOOP4, 1, LOOP4, 2)[:8] + struct.pack("=I", 7) +
                                                 diag(AF_INET, EST, LOOP4, 1, LOOP4, 2)[12:] + done()))
write("tcp-netlink", "error-eperm.bin", frame(error(-1)))
write("tcp-netlink", "error-without-code.bin", frame(nlmsg(NLMSG_ERROR, b"")))
write("tcp-netlink", "error-int-min.bin", frame(error(-2147483648)))
write("tcp-netlink", "short-message.bin", frame(nlmsg(SOCK_DIAG_BY_FAMILY, b"\x02\x01") + done()))
write("tcp-netlink", "length-past-end.bin", frame(nlmsg(SOCK_DIAG_BY_FAMILY, b"", length=4000)))
# A last message whose length is not a multiple of 4, ending the datagram.
write("tcp-netlink", "unaligned-last.bin", frame(tcp_rows + nlmsg(SOCK_DIAG_BY_FAMILY, b"\x02\x01\x00\x00\x00", length=21)[:21]))
write("tcp-netlink", "no-done.bin", frame(tcp_rows))
write("tcp-netlink", "empty.bin", b"")


# rtmsg: family, dst_len, src_len, tos, table, protocol, scope, type, flags; then attributes.
def rtattr(kind, data):
    return align4(struct.pack("=HH", 4 + len(data), kind) + data)


RTA_OIF, RTA_GATEWAY, RTA_PRIORITY, RTA_TABLE, RTA_MULTIPATH = 4, 5, 6, 15, 9
RT_TABLE_MAIN, RTN_UNICAST = 254, 1
RTNH_F_DEAD, RTNH_F_LINKDOWN = 1, 16


def route(oif=2, metric=None, dst_len=0, table=RT_TABLE_MAIN, rtype=RTN_UNICAST, flags=0, extra=b"", family=AF_INET,
          seq=1):
    attrs = rtattr(RTA_TABLE, struct.pack("=I", table)) + rtattr(RTA_GATEWAY, bytes([192, 0, 2, 1]))
    if oif is not None:
        attrs += rtattr(RTA_OIF, struct.pack("=I", oif))
    if metric is not None:
        attrs += rtattr(RTA_PRIORITY, struct.pack("=I", metric))
    head = struct.pack("=BBBBBBBBI", family, dst_len, 0, 0, min(table, 255), 3, 0, rtype, flags)
    return nlmsg(RTM_NEWROUTE, head + attrs + extra, seq)


def multipath(*hops):
    data = b"".join(struct.pack("=HBBi", 8, flags, 0, index) for index, flags in hops)
    return rtattr(RTA_MULTIPATH, data)


write("route-netlink", "one-default.bin", frame(route() + route(dst_len=24, oif=2) + done()))
write("route-netlink", "metrics.bin", frame(route(oif=2, metric=600) + route(oif=3, metric=100) +
                                            route(oif=4, metric=100) + done()))
write("route-netlink", "link-down-first.bin", frame(route(oif=2, metric=0, flags=RTNH_F_LINKDOWN) +
                                                    route(oif=3, metric=900) + done()))
write("route-netlink", "across-datagrams.bin", frame(route(oif=2, metric=500), route(oif=3, metric=50), done()))
write("route-netlink", "multipath.bin", frame(route(oif=None, extra=multipath((5, 0), (6, RTNH_F_DEAD))) + done()))
write("route-netlink", "other-tables.bin", frame(route(table=255, oif=7) + route(table=1000, oif=8) +
                                                 route(rtype=7, oif=9) + route(family=AF_INET6, oif=10) + done()))
write("route-netlink", "other-sequence.bin", frame(route(oif=2, seq=9) + done(seq=9) + route(oif=3) + done()))
write("route-netlink", "error-enetdown.bin", frame(error(-100)))
write("route-netlink", "error-positive.bin", frame(error(5)))
write("route-netlink", "error-int-min.bin", frame(error(-2147483648)))
write("route-netlink", "bad-attribute-length.bin", frame(route()[:-8] + struct.pack("=HH", 2, RTA_OIF) + b"\0\0\0\0" +
                                                         done()))
write("route-netlink", "message-past-end.bin", frame(route()[:40]))
write("route-netlink", "no-default.bin", frame(route(dst_len=8) + done()))
write("route-netlink", "empty.bin", b"")

# ---- tcp-proc: one byte (bit 0: IPv6), then the text of /proc/net/tcp or tcp6 -------------------
TCP_HEAD = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
TAIL = " 00000000:00000000 00:00000000 00000000  1000        0 12345 1 0000000000000000 20 4 30 10 -1\n"
write("tcp-proc", "tcp.txt", b"\0" + (TCP_HEAD + "   0: 0100007F:0016 00000000:0000 0A" + TAIL +
                                      "   1: 0100007F:0016 0100007F:C738 01" + TAIL).encode())
write("tcp-proc", "tcp6.txt", b"\1" + (TCP_HEAD + "   0: 00000000000000000000000001000000:0277 "
                                       "00000000000000000000000000000000:0000 0A" + TAIL).encode())
write("tcp-proc", "lower-case-hex.txt", b"\0" + (TCP_HEAD + "   0: 0100007f:01bb 0100007f:c738 06" + TAIL).encode())
write("tcp-proc", "v6-line-as-v4.txt", b"\0" + (TCP_HEAD + "   0: 00000000000000000000000001000000:0277 "
                                                "00000000000000000000000000000000:0000 0A" + TAIL).encode())
write("tcp-proc", "heading-only.txt", b"\0" + TCP_HEAD.encode())
write("tcp-proc", "no-heading.txt", b"\0" + ("   0: 0100007F:0016 00000000:0000 0A" + TAIL).encode())
write("tcp-proc", "broken-fields.txt", b"\0" + (TCP_HEAD + "   0 0100007F:0016 00000000:0000 0A\n"
                                                "   1: 0100007F:16 00000000:0000 0A\n   2: 0100007G:0016 00000000:0000 0A\n"
                                                "   3: 0100007F:0016 00000000:0000 A\n   4: 0100007F:00160 00000000:0000 0A\n"
                                                "   5: 0100007F:0016\n").encode())
write("tcp-proc", "tabs-and-crlf.txt", b"\0" + (TCP_HEAD + "\t0:\t0100007F:0016\t00000000:0000\t0A\r\n").encode())
write("tcp-proc", "empty.txt", b"\1")

# ---- route-proc: the text of /proc/net/route -----------------------------------------------------
ROUTE_HEAD = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"


def line(iface, dest, flags, metric, mask):
    return "%s\t%s\t010200C0\t%s\t0\t0\t%s\t%s\t0\t0\t0\n" % (iface, dest, flags, metric, mask)


write("route-proc", "one-default.txt", ROUTE_HEAD + line("eth0", "00000000", "0003", "100", "00000000") +
      line("eth0", "000200C0", "0001", "100", "00FFFFFF"))
write("route-proc", "lowest-metric.txt", ROUTE_HEAD + line("wlan0", "00000000", "0003", "600", "00000000") +
      line("eth0", "00000000", "0003", "100", "00000000") + line("ppp0", "00000000", "0003", "100", "00000000"))
write("route-proc", "down-route.txt", ROUTE_HEAD + line("eth0", "00000000", "0002", "0", "00000000"))
write("route-proc", "not-default.txt", ROUTE_HEAD + line("eth0", "00000000", "0003", "0", "000000FF"))
write("route-proc", "bad-numbers.txt", ROUTE_HEAD + line("eth0", "00000000", "zz", "0", "00000000") +
      line("eth1", "00000000", "0003", "-1", "00000000") + line("eth2", "00000000", "0003", "99999999999999999999",
                                                                  "00000000"))
write("route-proc", "short-line.txt", ROUTE_HEAD + "eth0\t00000000\t010200C0\t0003\n")
write("route-proc", "header-only.txt", ROUTE_HEAD)
write("route-proc", "no-header.txt", line("eth0", "00000000", "0003", "0", "00000000"))
write("route-proc", "empty.txt", "")

# ---- tracked-page: the body of a downloaded page, as a page check gets it ----------------------
write("tracked-page", "html-lf.txt", "<!DOCTYPE html>\n<html>\n<body>News of the day</body>\n</html>\n")
write("tracked-page", "html-crlf.txt", "<!DOCTYPE html>\r\n<html>\r\n<body>News</body>\r\n</html>\r\n")
write("tracked-page", "no-final-lf.txt", "<html>\n<body>last line without its end</body></html>")
write("tracked-page", "empty.txt", "")
write("tracked-page", "only-crs.txt", "\r" * 40)
write("tracked-page", "only-lfs.txt", "\n" * 40)
write("tracked-page", "one-lf.txt", "\n")
write("tracked-page", "one-cr.txt", "\r")
write("tracked-page", "one-crlf.txt", "\r\n")
write("tracked-page", "mixed-ends.txt", "crlf\r\nlf\ncr\rcr-cr-lf\r\r\nlf-cr\n\rend")
write("tracked-page", "blank-lines.txt", "a\n\n\r\n\n\nb\n\n")
# Already a copy: its own copy gets a second CR in every line.
write("tracked-page", "already-copy.txt", "one\r\ntwo\r\n\r\n")
# Past the 64 KiB of the usual read buffers: one line without an LF, and the same line ended.
write("tracked-page", "long-line.txt", "x" * 70000)
write("tracked-page", "long-line-lf.txt", "<p>" + "y" * 70000 + "</p>\n")
write("tracked-page", "many-lines.txt", "".join("<li>item %d</li>\n" % i for i in range(3000)))
write("tracked-page", "nul-bytes.txt", b"\x00\x00\n\x00a\x00\r\n\x00")
write("tracked-page", "high-bytes.txt", "caf\u00e9 \u20ac\n".encode() + b"\xff\xfe\x80\x81\r\n\xc3\n\xe2\x82")
write("tracked-page", "utf16-bom.txt", "\ufeffpage\r\n".encode("utf-16-le"))
# Copies at the edges of MD5's 64-byte blocks (55 and 56 bytes decide whether the padding takes
# a block of its own), and a CR LF split between two blocks (CR at byte 63, LF at byte 64).
for copy_size in [55, 56, 63, 64, 65, 119, 120, 128]:
    write("tracked-page", "copy-of-%d-bytes.txt" % copy_size, "m" * (copy_size - 2) + "\n")
write("tracked-page", "crlf-across-blocks.txt", "c" * 63 + "\n" + "d" * 62 + "\n")

print("seeds written under", os.path.normpath(DATA), file=sys.stderr)
