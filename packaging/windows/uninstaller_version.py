#!/usr/bin/env python3
"""Rewrites strings of a Windows executable's version resource in place:

    uninstaller_version.py FILE OLD NEW [OLD NEW ...]

Each OLD must occur exactly once in FILE as UTF-16 text followed by its
terminating zero; it becomes NEW, which may not be longer, padded with
zeros, so that no size or offset in the resource changes. The installer's
makensis runs it on the uninstaller it makes, whose version resource is the
installer's own until then."""
import sys


def main(argv):
    if len(argv) < 4 or len(argv) % 2 != 0:
        print("usage: uninstaller_version.py FILE OLD NEW [OLD NEW ...]", file=sys.stderr)
        return 2
    path = argv[1]
    with open(path, "rb") as f:
        data = bytearray(f.read())
    for old, new in zip(argv[2::2], argv[3::2]):
        if len(new) > len(old):
            print(f'{path}: "{new}" is longer than "{old}"', file=sys.stderr)
            return 1
        wanted = (old + "\0").encode("utf-16-le")
        at = data.find(wanted)
        if at < 0 or data.find(wanted, at + 1) >= 0:
            print(f'{path}: "{old}" is not there exactly once', file=sys.stderr)
            return 1
        data[at:at + len(wanted)] = new.encode("utf-16-le").ljust(len(wanted), b"\0")
    with open(path, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
