#!/usr/bin/python3
"""Serves the installed site (cmake --install build/web --prefix DIR) on a
local port, as a host should: every file gzip-compressed where the browser
takes it, with an ETag (a digest of the file's bytes) and "no-cache", so
that a reload asks again and gets a short 304 for every file that did not
change; and with the two headers that make the page cross-origin isolated,
so that it may share memory with its workers (WebAssembly threads).

  serve_web.py [--port PORT] [--no-isolation] [--log FILE] [FOLDER]

Prints the page's address once it listens; --port 0 takes a free port.
--log FILE writes a line for every answer: "PATH STATUS BYTES" (the bytes
of the body sent).
--no-isolation leaves the isolation headers out, as most static hosts do:
the page's own service worker then adds them (after one reload).
"""
import argparse
import gzip
import hashlib
import http.server
import os
import sys
import threading
import urllib.parse

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".txt": "text/plain; charset=utf-8",
}


class SiteFiles:
    """The folder's files as they are served: bytes, gzip bytes and ETag,
    made once for each version of a file (its length and time of writing)."""

    def __init__(self, folder):
        self.folder = os.path.realpath(folder)
        self.kept = {}
        self.lock = threading.Lock()

    def find(self, url_path):
        """The file's full path, or None for anything but a file inside the
        folder."""
        relative = urllib.parse.unquote(url_path.split("?", 1)[0].split("#", 1)[0])
        if relative.endswith("/"):
            relative += "index.html"
        path = os.path.realpath(os.path.join(self.folder, relative.lstrip("/")))
        if not path.startswith(self.folder + os.sep) or not os.path.isfile(path):
            return None
        return path

    def get(self, path):
        stat = os.stat(path)
        version = (stat.st_size, stat.st_mtime_ns)
        with self.lock:
            kept = self.kept.get(path)
            if kept and kept[0] == version:
                return kept[1]
        with open(path, "rb") as f:
            data = f.read()
        entry = {
            "data": data,
            "gzip": gzip.compress(data, compresslevel=9, mtime=0),
            "etag": '"' + hashlib.sha256(data).hexdigest()[:32] + '"',
        }
        with self.lock:
            self.kept[path] = (version, entry)
        return entry


class Handler(http.server.BaseHTTPRequestHandler):
    isolated = True
    files = None
    log = None
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        self.answer(with_body=True)

    def do_HEAD(self):
        self.answer(with_body=False)

    def answer(self, with_body):
        path = self.files.find(self.path)
        if path is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            self.note(404, 0)
            return
        entry = self.files.get(path)
        wanted = self.headers.get("If-None-Match", "")
        if entry["etag"] in (tag.strip() for tag in wanted.split(",")):
            self.send_response(304)
            self.send_header("ETag", entry["etag"])
            self.common_headers()
            self.end_headers()
            self.note(304, 0)
            return
        accepted = self.headers.get("Accept-Encoding", "")
        packed = "gzip" in (part.split(";")[0].strip() for part in accepted.split(","))
        body = entry["gzip"] if packed else entry["data"]
        self.send_response(200)
        self.send_header("Content-Type", TYPES.get(os.path.splitext(path)[1],
                                                   "application/octet-stream"))
        self.send_header("Content-Length", str(len(body)))
        if packed:
            self.send_header("Content-Encoding", "gzip")
        self.send_header("ETag", entry["etag"])
        self.common_headers()
        self.end_headers()
        if with_body:
            self.wfile.write(body)
        self.note(200, len(body) if with_body else 0)

    def note(self, status, sent):
        if self.log is not None:
            with self.files.lock:
                self.log.write(f"{self.path.split('?', 1)[0]} {status} {sent}\n")
                self.log.flush()

    def common_headers(self):
        # Kept, but asked for again on every load: a rebuilt page never runs
        # half old, half new, and an unchanged file costs a 304.
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Vary", "Accept-Encoding")
        if self.isolated:
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("--no-isolation", action="store_true")
    parser.add_argument("--log")
    parser.add_argument("folder", nargs="?", default="build/web-site")
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.folder, "index.html")):
        print(f"serve_web.py: {args.folder} holds no index.html; install the site there "
              "first (cmake --install build/web --prefix FOLDER)", file=sys.stderr)
        return 2
    Handler.isolated = not args.no_isolation
    Handler.files = SiteFiles(args.folder)
    if args.log:
        Handler.log = open(args.log, "a", encoding="utf-8")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    print(f"http://127.0.0.1:{server.server_address[1]}/index.html", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
