#!/usr/bin/env python3
"""A package server over TLS on 127.0.0.1 for the HTTPS tests: GET and HEAD of /package with
Content-Length, byte ranges answered 206 with Content-Range, and, with --drop-first-after N, a
first GET that sends N bytes of the body and then closes the connection (an interrupted
download). Prints "port N" once it listens; runs until killed.

    https_server.py CERT KEY PACKAGE [--drop-first-after N]
"""
import argparse
import http.server
import ssl
import sys
import threading


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cert")
    ap.add_argument("key")
    ap.add_argument("package")
    ap.add_argument("--drop-first-after", type=int, default=0)
    args = ap.parse_args()
    with open(args.package, "rb") as f:
        body = f.read()
    state = {"drop": args.drop_first_after, "lock": threading.Lock()}

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *_):
            pass

        def answer(self, head):
            if self.path != "/package":
                self.send_error(404)
                return
            first, last, status = 0, len(body) - 1, 200
            rng = self.headers.get("Range", "")
            if rng.startswith("bytes=") and "," not in rng:
                start, _, end = rng[6:].partition("-")
                if start:
                    first = int(start)
                    if end:
                        last = min(last, int(end))
                    status = 206
            if first >= len(body) and status == 206:
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % len(body))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            part = body[first:last + 1]
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(part)))
            if status == 206:
                self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, len(body)))
            self.end_headers()
            if head:
                return
            with state["lock"]:
                drop, state["drop"] = state["drop"], 0
            if drop:
                self.wfile.write(part[:drop])
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(2)
                return
            self.wfile.write(part)

        def do_HEAD(self):
            self.answer(True)

        def do_GET(self):
            self.answer(False)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("port %d" % server.server_address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
