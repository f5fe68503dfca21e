"""A small HTTP server for the tests of the HTTP client and its users.

Usage: http_peer.py --script SCRIPT.json --log REQUESTS.txt --port-file PORT.txt [--tls CERT KEY]

It listens on a free port of 127.0.0.1 and writes that port to the port file once it answers.

The script maps a request path to the answers given in turn (the last one repeats):
  {"/myip": [{"status": 200, "body": "82.1.2.3\n"}, {"status": 500, "body": "<html>..."}],
   "/private": [{"status": 200, "body": "ok", "auth": "bob:s3cret"}]}
An answer may hold "headers" (a name-to-value map), "delay" (seconds before answering) and
"auth" ("user:password": anything but that basic authentication gets a 401 asking for it).
A path the script does not name gets a 404. A proxy request (an absolute URL) is looked up by
the whole URL first, then by its path.

Every request is appended to the log as it arrives, before the answer:
  METHOD TARGET
  name: value        (one line per header, names in lower case, in the order received)
  <blank line>
"""

import argparse
import base64
import http.server
import json
import os
import ssl
import threading
import time
import urllib.parse


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()

    with open(args.script, encoding="utf-8") as f:
        script = json.load(f)
    turns = {}
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *a):  # noqa: A002 - the base class's name
            pass

        def do_GET(self):
            self.answer()

        def do_POST(self):
            self.answer()

        def answer(self):
            with lock:
                with open(args.log, "a", encoding="utf-8") as log:
                    log.write(f"{self.command} {self.path}\n")
                    for name, value in self.headers.items():
                        log.write(f"{name.lower()}: {value}\n")
                    log.write("\n")
                key = self.path if self.path in script else urllib.parse.urlsplit(self.path).path
                answers = script.get(key)
                if answers:
                    turn = turns.get(key, 0)
                    turns[key] = turn + 1
                    reply = answers[min(turn, len(answers) - 1)]
                else:
                    reply = {"status": 404, "body": "not found"}

            length = int(self.headers.get("Content-Length") or 0)
            if length:
                self.rfile.read(length)

            if reply.get("delay"):
                time.sleep(float(reply["delay"]))

            status = int(reply.get("status", 200))
            headers = dict(reply.get("headers", {}))
            body = reply.get("body", "").encode("utf-8")
            if "auth" in reply:
                expected = "Basic " + base64.b64encode(reply["auth"].encode("utf-8")).decode("ascii")
                if self.headers.get("Authorization") != expected:
                    status, body = 401, b"authentication required"
                    headers = {"WWW-Authenticate": 'Basic realm="quibnet-test"'}

            self.send_response(status)
            for name, value in headers.items():
                self.send_header(name, value)
            self.send_header("Content-Type", headers.get("Content-Type", "text/plain; charset=utf-8"))
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)

    temporary = args.port_file + ".tmp"
    with open(temporary, "w", encoding="ascii") as f:
        f.write(str(server.server_address[1]))
    os.rename(temporary, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
