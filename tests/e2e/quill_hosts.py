#!/usr/bin/python3
"""The installer's three web hosts on loopback, for the demo and end-to-end runs.

One process serves two HTTPS ports:
  --package-port  /package/recover/QuillPack.zip (the package host) and
                  /policy.html (the policy page host)
  --stats-port    /api/count/flow?data=<JSON> (the statistics host)

Each statistics request is decoded, its signature checked with the signing
constant (never printed; see signing_key()), and
appended as one JSON line to --events: the members, "order_ok" and "sign_ok".
A port of 0 leaves that host down.

--package-mode chooses how the package is answered:
  normal   the file given with --package
  404      not found;  500  a server error with an HTML page
  slow     the package, spread over about four seconds
  small    511 bytes of the package;  notzip  an HTML page served as the file;  cut  half the bytes, then the
           connection drops (every time, ranges included);  stall  1 KiB,
           then silence;  cut256k  honours Range (with If-Range) and drops
           every answer after 256 KiB;  cutquiet  the first answer drops
           after 256 KiB, later requests get no answer at all
--requests, when given, gets one line per package request: its Range header
("-" for none).
--mode-file, when given, holds the package mode and is read at every
request, so a test can bring a failing host back while the installer runs.
"""

import argparse
import hashlib
import re
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

MEMBERS = ["appid", "mac", "fathernode", "node", "time", "sign", "pos", "appver", "bdvid"]


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def make_handler(opts, key, lock):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            pass

        def reply(self, code, body, ctype="text/html; charset=utf-8"):
            self.send_response(code)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        def do_HEAD(self):
            self.do_GET()

        def do_GET(self):
            # A request sent through a proxy may name the whole URL (the
            # absolute form), which a server must accept like the path alone.
            target = urllib.parse.urlsplit(self.path)
            if target.scheme and target.netloc:
                self.path = target.path + ("?" + target.query if target.query else "")
            path, _, query = self.path.partition("?")
            if self.server.role == "stats":
                if path == "/api/count/flow":
                    self.record_event(query)
                    return self.reply(200, b'{"code":0}', "application/json")
                return self.reply(404, b"<html><body>not here</body></html>")
            if path == "/policy.html":
                return self.reply(200, b"<html><body><h1>Quillmere policy</h1></body></html>")
            if path == "/package/recover/QuillPack.zip":
                return self.package()
            return self.reply(404, b"<html><body>not here</body></html>")

        def package(self):
            mode = opts.package_mode
            if opts.mode_file:
                with open(opts.mode_file, encoding="utf-8") as f:
                    mode = f.read().strip() or mode
            with lock:
                answered = self.server.package_requests
                self.server.package_requests += 1
                if opts.requests:
                    with open(opts.requests, "a", encoding="utf-8") as out:
                        out.write((self.headers.get("Range") or "-") + "\n")
            if mode in ("cut256k", "cutquiet"):
                if mode == "cutquiet" and answered:
                    time.sleep(opts.lifetime)
                    return
                return self.cut_package(open(opts.package, "rb").read())
            if mode == "404":
                return self.reply(404, b"<html><body><h1>404 Not Found</h1></body></html>")
            if mode == "500":
                return self.reply(500, b"<html><body><h1>Internal Server Error</h1>" + b"x" * 2048 + b"</body></html>")
            data = open(opts.package, "rb").read()
            if mode == "notzip":
                data = b"<html><body>" + b"This is not the package. " * 400 + b"</body></html>"
            if mode == "small":
                data = data[:511]
            self.send_response(200)
            self.send_header("Content-Type", "application/zip")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if self.command == "HEAD":
                return
            if mode == "cut":
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            if mode == "slow":
                chunk = 16384
                pause = 4.0 / max(1, len(data) // chunk)
                for start in range(0, len(data), chunk):
                    self.wfile.write(data[start:start + chunk])
                    self.wfile.flush()
                    time.sleep(pause)
                return
            if mode == "stall":
                self.wfile.write(data[:1024])
                self.wfile.flush()
                time.sleep(opts.lifetime)
                return
            self.wfile.write(data)

        def cut_package(self, data):
            """The package or the range asked for, cut after 256 KiB."""
            tag = '"pack-%d"' % len(data)
            start = 0
            m = re.fullmatch(r"bytes=(\d+)-", (self.headers.get("Range") or "").strip())
            if m and int(m.group(1)) < len(data) and self.headers.get("If-Range", tag) == tag:
                start = int(m.group(1))
            self.send_response(206 if start else 200)
            self.send_header("Content-Type", "application/zip")
            self.send_header("ETag", tag)
            self.send_header("Accept-Ranges", "bytes")
            if start:
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
            self.send_header("Content-Length", str(len(data) - start))
            self.end_headers()
            end = min(len(data), start + 256 * 1024)
            self.wfile.write(data[start:end])
            self.wfile.flush()
            if end < len(data):
                self.close_connection = True
                self.connection.shutdown(2)

        def record_event(self, query):
            fields = urllib.parse.parse_qs(query, keep_blank_values=True)
            entry = {"raw": query}
            try:
                obj = json.loads(fields["data"][0])
                entry.update({k: obj.get(k) for k in MEMBERS})
                entry["order_ok"] = list(obj.keys()) == ["appid", "mac", "fathernode", "node", "time",
                                                         "sign", "pos", "appver", "bdvid"]
                text = obj["appid"] + obj["mac"] + obj["node"] + obj["time"] + key
                entry["sign_ok"] = hashlib.md5(text.encode("latin-1")).hexdigest() == obj["sign"]
            except (KeyError, ValueError, TypeError) as error:
                entry["error"] = str(error)
                entry["sign_ok"] = False
            with lock:
                with open(opts.events, "a", encoding="utf-8") as out:
                    out.write(json.dumps(entry) + "\n")

    return Handler


def signing_key():
    """The signing setting: QUILL_SIGNING_KEY, else the build's generated header."""
    key = os.environ.get("QUILL_SIGNING_KEY")
    path = os.environ.get("QUILL_SIGNING_KEY_FILE")
    if key is None and path:
        for line in open(path, encoding="utf-8"):
            if line.startswith("#define QUILL_SIGNING_KEY "):
                key = line.split(None, 2)[2].strip()[1:-1]
    return key or ""


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--package", required=True)
    p.add_argument("--package-port", type=int, required=True)
    p.add_argument("--stats-port", type=int, required=True)
    p.add_argument("--package-mode", default="normal")
    p.add_argument("--mode-file")
    p.add_argument("--events", required=True)
    p.add_argument("--lifetime", type=float, default=900)
    p.add_argument("--requests")
    opts = p.parse_args()
    key = signing_key()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(opts.cert, opts.key)
    lock = threading.Lock()
    handler = make_handler(opts, key, lock)
    servers = []
    for role, port in (("package", opts.package_port), ("stats", opts.stats_port)):
        if port == 0:
            continue
        server = Server(("127.0.0.1", port), handler)
        server.role = role
        server.package_requests = 0
        server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        servers.append(server)
    print("ready", flush=True)
    # Ends with its lifetime or with the program that started it.
    parent, end = os.getppid(), time.time() + opts.lifetime
    while time.time() < end and os.getppid() == parent:
        time.sleep(0.5)


if __name__ == "__main__":
    sys.exit(main())
