"""An NTP server that answers the first request in one chosen form, then ends.

    ntp_standin.py PORTFILE FORM [OFFSET_SECONDS]

It listens on a free UDP port of 127.0.0.1, writes the port into PORTFILE and waits (at most
30 s) for one request. FORM is how it answers:
  good       a proper server reply, its clock OFFSET_SECONDS (default 1.0) ahead of this machine's
  mode       mode 3 (a client's packet) instead of 4
  li3        leap indicator 3: the server is not synchronised
  kiss       stratum 0 with the kiss code RATE
  zero       a transmit timestamp of zero
  originate  an originate timestamp that does not echo the request
  short      the first 40 bytes only
  otherport  a proper reply, but sent from another port
  silent     nothing at all
"""
import os
import socket
import struct
import sys
import time

NTP_EPOCH = 2208988800


def stamp(t):
    seconds = int(t)
    return struct.pack("!II", (seconds + NTP_EPOCH) % 2**32, int((t - seconds) * 2**32) % 2**32)


def main():
    port_file, form = sys.argv[1], sys.argv[2]
    offset = float(sys.argv[3]) if len(sys.argv) > 3 else 1.0
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 0))
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    server.settimeout(30)
    try:
        request, client = server.recvfrom(512)
    except socket.timeout:
        return
    received = time.time() + offset
    if form == "silent":
        time.sleep(10)
        return
    flags, stratum, ref_id = 0x24, 2, b"GPS\0"
    originate = request[40:48]
    transmit = stamp(time.time() + offset)
    if form == "mode":
        flags = 0x23
    elif form == "li3":
        flags = 0xE4
    elif form == "kiss":
        flags, stratum, ref_id = 0xE4, 0, b"RATE"
    elif form == "zero":
        transmit = bytes(8)
    elif form == "originate":
        originate = bytes(b ^ 0xFF for b in originate)
    reply = (bytes([flags, stratum, 6, 0xEC]) + bytes(8) + ref_id + stamp(received - 16) + originate
             + stamp(received) + transmit)
    if form == "short":
        reply = reply[:40]
    sender = server
    if form == "otherport":
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sender.bind(("127.0.0.1", 0))
    sender.sendto(reply, client)


if __name__ == "__main__":
    main()
