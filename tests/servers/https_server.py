#!/usr/bin/python3
"""A small HTTPS server on the loopback interface for tests.

It binds 127.0.0.1 on a port the system picks and writes that port into
--port-file once it accepts connections, so several suites can run side by
side. It ends by itself after --lifetime seconds so that a lost test run never
leaves it behind.

Paths it answers (GET and HEAD):
  /bytes/<n>          n bytes of a fixed pattern, Content-Length, ranges, ETag
  /file/<name>        a file given with --serve <name>=<path> (ranges too)
  /status/<code>      that status with a small HTML body
  /cut/<n>            announces n bytes, sends half and drops the connection;
                      range requests are then served in full (resumable)
  /cutalways/<n>      like /cut, but every response is cut, ranges included
  /noranges/cut/<n>   cut once, ignores Range afterwards (answers 200 in full)
  /cuteach/<k>/<n>    every answer (ranges honoured) drops after k bytes
  /noranges/cutat/<k>/<n>  ignores Range and drops every answer after k bytes
  /stall/<n>          announces n bytes, sends 1024 and then sends nothing
  /stallheaders       accepts the request and never answers
  /redirect/<path>    302 to https://localhost:<port>/<path>
  /redirect-http/<path>  302 to plain http on the same port
  /record/...         appends the decoded path and query as one line to
                      --record-file, answers 200 "ok"
Anything else is 404.
"""

import argparse
import http.server
import os
import re
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

PATTERN = bytes(range(256)) * 256  # 64 KiB, repeated to any length


def pattern_bytes(start, end):
    """Bytes [start, end) of the endless test pattern."""
    out = bytearray()
    pos = start
    while pos < end:
        offset = pos % len(PATTERN)
        take = min(len(PATTERN) - offset, end - pos)
        out += PATTERN[offset:offset + take]
        pos += take
    return bytes(out)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuillTestServer/1"

    def log_message(self, fmt, *args):
        pass

    # ---- helpers -------------------------------------------------------
    def send_simple(self, code, body, ctype="text/html; charset=utf-8"):
        data = body.encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def requested_range(self, size):
        """(start, end) of a satisfiable 'bytes=N-' or 'bytes=N-M', or None."""
        header = self.headers.get("Range")
        if not header:
            return None
        m = re.fullmatch(r"bytes=(\d+)-(\d*)", header.strip())
        if not m:
            return None
        start = int(m.group(1))
        end = int(m.group(2)) + 1 if m.group(2) else size
        if start >= size or end <= start:
            return "unsatisfiable"
        return start, min(end, size)

    def send_body(self, size, reader, cut=False, honour_range=True, stall=False, limit=None):
        """Sends [range of] a body of `size` bytes produced by reader(a, b)."""
        rng = self.requested_range(size) if honour_range else None
        if rng == "unsatisfiable":
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % size)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        start, end = rng if rng else (0, size)
        self.send_response(206 if rng else 200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes" if honour_range else "none")
        self.send_header("ETag", '"v1-%d"' % size)
        if rng:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end - 1, size))
        self.send_header("Content-Length", str(end - start))
        self.end_headers()
        if self.command == "HEAD":
            return
        stop = end
        if cut:
            stop = start + (end - start) // 2
        elif stall:
            stop = min(end, start + 1024)
        elif limit is not None:
            stop = min(end, start + limit)
        pos = start
        chunk = 1 << 20
        while pos < stop:
            n = min(chunk, stop - pos)
            self.wfile.write(reader(pos, pos + n))
            pos += n
        self.wfile.flush()
        if stall and stop < end:
            self.server.stall_forever()
        if stop < end:
            self.close_connection = True
            self.connection.shutdown(2)

    # ---- routes ---------------------------------------------------------
    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        parsed = urllib.parse.urlsplit(self.path)
        path = parsed.path
        parts = path.strip("/").split("/")
        try:
            if parts[0] == "record":
                line = urllib.parse.unquote(self.path)
                with self.server.record_lock:
                    with open(self.server.record_file, "a", encoding="utf-8", newline="\n") as f:
                        f.write(line + "\n")
                self.send_simple(200, "ok", "text/plain")
            elif parts[0] == "bytes" and len(parts) == 2:
                self.send_body(int(parts[1]), pattern_bytes)
            elif parts[0] == "file" and len(parts) >= 2:
                name = "/".join(parts[1:])
                target = self.server.files.get(name)
                if not target:
                    self.send_simple(404, "<html><body>no such file</body></html>")
                    return
                with open(target, "rb") as f:
                    data = f.read()
                self.send_body(len(data), lambda a, b: data[a:b])
            elif parts[0] == "status" and len(parts) == 2:
                code = int(parts[1])
                self.send_simple(code, "<html><head><title>%d</title></head><body><h1>Error %d</h1>"
                                       "<p>The test server answers %d here.</p></body></html>"
                                 % (code, code, code))
            elif parts[0] == "cut" and len(parts) == 2:
                self.send_body(int(parts[1]), pattern_bytes, cut="Range" not in self.headers)
            elif parts[0] == "cutalways" and len(parts) == 2:
                self.send_body(int(parts[1]), pattern_bytes, cut=True)
            elif parts[:2] == ["noranges", "cut"] and len(parts) == 3:
                key = self.path
                with self.server.record_lock:
                    first = key not in self.server.seen
                    self.server.seen.add(key)
                self.send_body(int(parts[2]), pattern_bytes, cut=first, honour_range=False)
            elif parts[0] == "cuteach" and len(parts) == 3:
                self.send_body(int(parts[2]), pattern_bytes, limit=int(parts[1]))
            elif parts[:2] == ["noranges", "cutat"] and len(parts) == 4:
                self.send_body(int(parts[3]), pattern_bytes, honour_range=False, limit=int(parts[2]))
            elif parts[0] == "stall" and len(parts) == 2:
                self.send_body(int(parts[1]), pattern_bytes, stall=True)
            elif parts[0] == "stallheaders":
                self.server.stall_forever()
            elif parts[0] in ("redirect", "redirect-http"):
                scheme = "https" if parts[0] == "redirect" else "http"
                rest = "/".join(parts[1:])
                self.send_response(302)
                self.send_header("Location", "%s://localhost:%d/%s" % (scheme, self.server.port, rest))
                self.send_header("Content-Length", "0")
                self.end_headers()
            else:
                self.send_simple(404, "<html><body>not found</body></html>")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def handle_error(self, request, client_address):
        # Refused certificates and dropped clients are what the tests provoke.
        pass

    def stall_forever(self):
        self.stop_event.wait()
        raise ConnectionResetError("server stopping")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--record-file", default=os.devnull)
    ap.add_argument("--serve", action="append", default=[], help="name=path")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--lifetime", type=float, default=900)
    args = ap.parse_args()

    server = Server(("127.0.0.1", args.port), Handler)
    server.port = server.server_address[1]
    server.record_file = args.record_file
    server.record_lock = threading.Lock()
    server.seen = set()
    server.stop_event = threading.Event()
    server.files = dict(s.split("=", 1) for s in args.serve)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    # The handshake runs on the handler thread, so a client that never
    # finishes it cannot block the accepting loop.
    server.socket = ctx.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)

    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % server.port)
    os.replace(tmp, args.port_file)

    def stop_later():
        time.sleep(args.lifetime)
        server.stop_event.set()
        server.shutdown()

    threading.Thread(target=stop_later, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        server.stop_event.set()
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
