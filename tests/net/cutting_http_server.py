#!/usr/bin/env python3
"""An HTTP server of the network tests: serves one file at any path, and cuts
the connection mid-body as a live server gone wrong does.

  cutting_http_server.py PORT FILE LOG [--cut BYTES] [--cuts N]
                         [--how close|reset|stall] [--ranges yes|ignore|wrong]
                         [--length yes|no] [--rate BYTES_PER_SECOND]

--cut BYTES: each of the first N connections (--cuts, default 1) ends after
sending that many body bytes: closed, reset (RST) or stalled (kept open,
nothing sent) as --how says. --ranges yes announces Accept-Ranges: bytes and
answers "Range: bytes=N-" with 206 from N; quiet does the same without
announcing it; ignore announces it but answers 200 from the start; wrong
answers 206 from another offset than asked; unsatisfiable answers 416 to
any range.
--length no sends no Content-Length (the body ends with the connection).
LOG gets one line per request: "GET <range header or -> <first byte sent>",
and "cut <body bytes sent>" for each cut.
"""
import argparse
import http.server
import socket
import socketserver
import struct
import sys
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("file")
    parser.add_argument("log")
    parser.add_argument("--cut", type=int, default=0)
    parser.add_argument("--cuts", type=int, default=1)
    parser.add_argument("--how", choices=["close", "reset", "stall"], default="close")
    parser.add_argument("--ranges", choices=["no", "yes", "quiet", "ignore", "wrong", "unsatisfiable"], default="no")
    parser.add_argument("--length", choices=["yes", "no"], default="yes")
    parser.add_argument("--rate", type=int, default=4000000)
    args = parser.parse_args()
    with open(args.file, "rb") as source:
        body = source.read()
    state = {"cuts": args.cuts}
    lock = threading.Lock()
    log = open(args.log, "a", buffering=1)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def do_GET(self):
            asked = self.headers.get("Range")
            start = 0
            status = 200
            if asked and args.ranges in ("yes", "quiet", "wrong") and asked.startswith("bytes="):
                first = asked[len("bytes="):].split("-")[0]
                if first.isdigit() and int(first) < len(body):
                    start = int(first)
                    status = 206
                    if args.ranges == "wrong":
                        start = max(0, start - 188 * 7)
            log.write("GET %s %d\n" % (asked or "-", start))
            if asked and args.ranges == "unsatisfiable":
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % len(body))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(status)
            self.send_header("Content-Type", "video/mp2t")
            if args.ranges not in ("no", "quiet"):
                self.send_header("Accept-Ranges", "bytes")
            if args.length == "yes":
                self.send_header("Content-Length", str(len(body) - start))
            if status == 206:
                self.send_header("Content-Range",
                                 "bytes %d-%d/%d" % (start, len(body) - 1, len(body)))
            if args.length == "no":
                self.send_header("Connection", "close")
            self.end_headers()
            with lock:
                cut = args.cut if args.cut > 0 and state["cuts"] > 0 else 0
                if cut:
                    state["cuts"] -= 1
            sent = 0
            piece = 188 * 64
            end = len(body) - start
            if cut:
                end = min(end, cut)
            began = time.monotonic()
            try:
                while sent < end:
                    length = min(piece, end - sent)
                    self.wfile.write(body[start + sent:start + sent + length])
                    sent += length
                    due = began + sent / args.rate
                    pause = due - time.monotonic()
                    if pause > 0:
                        time.sleep(pause)
                self.wfile.flush()
            except OSError:
                return
            if not cut:
                return
            log.write("cut %d\n" % sent)
            if args.how == "stall":
                while True:
                    try:
                        # Ends when the client gives up and closes.
                        if not self.connection.recv(1):
                            break
                    except OSError:
                        break
            self.close_connection = True
            try:
                if args.how == "reset":
                    # A linger of 0 makes close send RST instead of FIN.
                    self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                               struct.pack("ii", 1, 0))
                    self.connection.close()
                else:
                    self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", args.port), Handler)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
