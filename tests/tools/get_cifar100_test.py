#!/usr/bin/env python3
"""nnet get-cifar100 against a local HTTP server of this test's own.

The server (127.0.0.1, a free port, in this process) serves a small archive
in the official layout, made here, and behaves as each case asks: the whole
file, a connection cut halfway, a 404, a server that accepts and never
answers, one that ignores Range requests. Every output must equal
`nnet convert-cifar100` of the same .bin files, byte for byte.

usage: get_cifar100_test.py WORK_FOLDER NNET [EMULATOR]
"""

import hashlib
import http.server
import io
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tarfile
import threading
import time

# Fine label -> coarse label, as the official files pair them.
FINE_TO_COARSE = {0: 4, 1: 1, 42: 8, 55: 0, 99: 13}
RECORD_SIZE = 3074


def records(count, seed):
    rnd = random.Random(seed)
    fines = sorted(FINE_TO_COARSE)
    out = bytearray()
    for i in range(count):
        fine = fines[i % len(fines)]
        out += bytes([FINE_TO_COARSE[fine], fine]) + rnd.randbytes(3072)
    return bytes(out)


def official_archive(train, test):
    """A .tar.gz as the official one is laid out, GNU tar format."""
    packed = io.BytesIO()
    with tarfile.open(fileobj=packed, mode="w:gz", format=tarfile.GNU_FORMAT) as tar:
        def add(name, data):
            info = tarfile.TarInfo("cifar-100-binary/" + name)
            info.size = len(data)
            info.mtime = 1234567890
            tar.addfile(info, io.BytesIO(data))
        folder = tarfile.TarInfo("cifar-100-binary")
        folder.type = tarfile.DIRTYPE
        tar.addfile(folder)
        add("coarse_label_names.txt", b"aquatic_mammals\nfish\n")
        add("fine_label_names.txt", b"apple\naquarium_fish\n")
        add("test.bin", test)
        add("train.bin", train)
    return packed.getvalue()


class Server:
    """Serves one archive; `mode` says how the next responses behave."""

    def __init__(self, archive):
        self.archive = archive
        self.mode = "whole"
        self.requests = []  # the Range header of each request, or None
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                server.requests.append(self.headers.get("Range"))
                mode = server.mode
                if mode == "cut-then-whole":
                    server.mode = "whole"
                if mode == "cut-then-ignore-range":
                    server.mode = "ignore-range"
                if mode == "silent":
                    time.sleep(30)
                    return
                if self.path != "/cifar-100-binary.tar.gz" or mode == "404":
                    self.send_response(404)
                    self.send_header("Content-Length", "9")
                    self.end_headers()
                    self.wfile.write(b"not found")
                    return
                data, start = server.archive, 0
                asked = self.headers.get("Range")
                if asked and mode == "whole":
                    start = int(asked.split("=")[1].rstrip("-"))
                if start >= len(data):
                    self.send_response(416)
                    self.send_header("Content-Range", "bytes */%d" % len(data))
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                if start:
                    self.send_response(206)
                    self.send_header(
                        "Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data))
                    )
                else:
                    self.send_response(200)
                self.send_header("Content-Length", str(len(data) - start))
                self.end_headers()
                body = data[start:]
                if mode.startswith("cut"):
                    self.wfile.write(body[: len(body) // 2])
                    self.wfile.flush()
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                self.wfile.write(body)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, name="cifar-100-binary.tar.gz"):
        return "http://127.0.0.1:%d/%s" % (self.port, name)


def closed_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def main():
    work, nnet = sys.argv[1], os.path.abspath(sys.argv[2])
    emulator = [sys.argv[3]] if len(sys.argv) > 3 and sys.argv[3] else []
    # The test stops by itself, whatever hangs.
    signal.alarm(240)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    os.chdir(work)

    train, test = records(9, 1), records(4, 2)
    archive = official_archive(train, test)
    archive_md5 = hashlib.md5(archive).hexdigest()
    for name, data in (("train-in.bin", train), ("test-in.bin", test),
                       ("cifar-100-binary.tar.gz", archive)):
        with open(name, "wb") as f:
            f.write(data)
    damaged = bytearray(archive)
    damaged[len(damaged) // 2] ^= 0xFF
    with open("damaged.tar.gz", "wb") as f:
        f.write(damaged)
    damaged_md5 = hashlib.md5(damaged).hexdigest()

    def run(args):
        done = subprocess.run(emulator + [nnet] + args, capture_output=True, text=True,
                              timeout=120)
        return done.returncode, done.stdout, done.stderr

    expected = {}
    for kind in ("train", "test"):
        status, _, err = run(["convert-cifar100", kind + "-in.bin", kind + "-expected.bin"])
        assert status == 0, err
        with open(kind + "-expected.bin", "rb") as f:
            expected[kind] = f.read()

    server = Server(archive)
    url = server.url()
    failures = []

    def check(name, condition, detail=""):
        if not condition:
            failures.append("%s: %s" % (name, detail))

    def outputs_right(name, folder):
        for kind in ("train", "test"):
            path = os.path.join(folder, kind + ".bin")
            got = open(path, "rb").read() if os.path.exists(path) else None
            check(name, got == expected[kind], "%s differs from convert-cifar100's" % path)

    # Each case: its name, the server's mode, the arguments after the
    # command, and what the run must end with: status, words in its one line
    # of errors, and the files left in DIR.
    part = "cifar-100-binary.tar.gz.part"
    kept = ["cifar-100-binary.tar.gz", "test.bin", "train.bin"]
    md5 = ["--md5", archive_md5]
    cases = [
        ("whole", "whole", ["--from", url] + md5, 0, [], kept),
        ("again", None, ["--from", url] + md5, 0, ["not downloading it again"], kept),
        ("cut", "cut-then-whole", ["--from", url] + md5, 1,
         [url, "closed after", part, "convert-cifar100"], [part]),
        ("resumed", None, ["--from", url] + md5, 0, [], kept),
        ("cut, then no ranges", "cut-then-ignore-range", ["--from", url] + md5, 1,
         ["closed after"], [part]),
        ("started again", None, ["--from", url] + md5, 0, [], kept),
        ("whole part kept", "whole", ["--from", url] + md5, 0, [], kept),
        ("wrong MD5", "whole", ["--from", url, "--md5", "0" * 32], 1,
         [url, "MD5 is " + archive_md5, "convert-cifar100"], []),
        ("404", "whole", ["--from", server.url("missing.tar.gz")], 1,
         [server.url("missing.tar.gz"), "404", "convert-cifar100"], []),
        ("silent", "silent", ["--from", url, "--timeout", "2"] + md5, 1,
         [url, "no data came for 2 seconds", "convert-cifar100"], []),
        ("refused", "whole", ["--from", "http://127.0.0.1:%d/a.tar.gz" % closed_port()], 1,
         ["127.0.0.1", "no connection", "convert-cifar100"], []),
        ("from a file", None, ["--from", "cifar-100-binary.tar.gz"] + md5, 0, [],
         ["test.bin", "train.bin"]),
        ("from a file, wrong MD5", None, ["--from", "cifar-100-binary.tar.gz"], 1,
         ["MD5 is " + archive_md5 + ", not 03b5dce01913d631647c71ecec9e9cb8"], []),
        ("damaged .gz", None, ["--from", "damaged.tar.gz", "--md5", damaged_md5], 1,
         ["damaged.tar.gz: not a whole CIFAR-100 archive", "convert-cifar100"], []),
    ]
    folder = None
    for name, mode, args, status, says, files in cases:
        # A case without a mode of its own goes on in the folder before it.
        if mode is not None or name.startswith("from"):
            folder = "dir-" + name.replace(" ", "-").replace(",", "")
        if mode is not None:
            server.mode = mode
        if name == "whole part kept":
            # A run stopped between the download's end and its check: no
            # range is left to ask for, and the download starts over.
            os.makedirs(folder)
            shutil.copy("cifar-100-binary.tar.gz", os.path.join(folder, part))
        server.requests.clear()
        started = time.monotonic()
        got, out, err = run(["get-cifar100"] + args + [folder])
        seconds = time.monotonic() - started
        print("%s: status %d in %.1f s" % (name, got, seconds))
        check(name, got == status, "status %d, not %d: %s" % (got, status, err))
        check(name, out == "", "wrote to standard output: " + out)
        if status != 0:
            check(name, err.count("\n") == 1, "not one line: " + err)
        for words in says:
            check(name, words in err, "%r not in: %s" % (words, err))
        left = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        check(name, left == sorted(files), "left %s" % left)
        if status == 0:
            outputs_right(name, folder)
        if name == "again":
            check(name, server.requests == [], "downloaded again")
        if name == "resumed":
            check(name, server.requests == ["bytes=%d-" % (len(archive) // 2)],
                  "asked %s" % server.requests)
        if name == "whole part kept":
            check(name, server.requests == ["bytes=%d-" % len(archive), None],
                  "asked %s" % server.requests)
        if name == "silent":
            check(name, seconds < 20, "took %.1f s" % seconds)

    # convert-cifar100 with the archive as SRC, with and without --test.
    status, _, err = run(["convert-cifar100", "cifar-100-binary.tar.gz", "c-train.bin",
                          "--test", "c-test.bin"])
    check("convert the archive", status == 0, err)
    for kind in ("train", "test"):
        got = open("c-%s.bin" % kind, "rb").read() if os.path.exists("c-%s.bin" % kind) else None
        check("convert the archive", got == expected[kind], kind)
    status, _, err = run(["convert-cifar100", "damaged.tar.gz", "c-bad.bin", "--test", "c-bad2.bin"])
    check("convert a damaged archive", status == 1 and "damaged.tar.gz" in err, err)
    check("convert a damaged archive", not os.path.exists("c-bad.bin"), "wrote c-bad.bin")

    server.httpd.shutdown()
    for failure in failures:
        print("FAILED " + failure)
    print("%d cases, %d failures" % (len(cases) + 2, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
