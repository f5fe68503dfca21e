"""A web server for the tests of the page checks: the files of a folder, as they are now.

Usage: page_peer.py --root DIR --port-file PORT.txt

It listens on a free port of 127.0.0.1 and writes that port to the port file once it answers.
GET /NAME answers the bytes of DIR/NAME as they are at that moment (the test rewrites a file
between two checks to change the page); a name that is not a file of DIR gets a 404.
"""

import argparse
import functools
import http.server
import os


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()

    class Handler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, format, *a):  # noqa: A002 - the base class's name
            pass

    handler = functools.partial(Handler, directory=args.root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True

    temporary = args.port_file + ".tmp"
    with open(temporary, "w", encoding="ascii") as f:
        f.write(str(server.server_address[1]))
    os.rename(temporary, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
