#!/usr/bin/env python3
"""Rewrites strings of a Windows executable's version resource in place:

    uninstaller_version.py FILE OLD NEW [OLD NEW ...]

Each OLD must occur exactly once in FILE as UTF-16 text followed by its
terminating zero; it becomes NEW, which may not be longer, padded with
zeros, so that no size or offset in the resource changes. The installer's
makensis runs it on the uninstaller it makes, whose version resource is the
installer's own until then.

The uninstaller checks itself as it starts: the last four bytes of its data
hold the CRC-32 of the bytes from offset 512 (past the executable's headers)
up to them. That sum is written again for the new bytes."""
import struct
import sys
import zlib

# The uninstaller's first header: flags, then this signature, then the
# header's length and the length of its data from the first header on.
FIRST_HEADER_SIGNATURE = b"\xef\xbe\xad\xdeNullsoftInst"
CHECKED_FROM = 512


def rewrite_check_sum(data):
    at = data.find(FIRST_HEADER_SIGNATURE)
    if at < 4:
        return "no installer data"
    first_header = at - 4
    (data_length,) = struct.unpack_from("<i", data, first_header + 24)
    end = first_header + data_length
    if end > len(data) or end - 4 < CHECKED_FROM:
        return "installer data of a length it cannot have"
    struct.pack_into("<I", data, end - 4, zlib.crc32(bytes(data[CHECKED_FROM:end - 4])))
    return None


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
    problem = rewrite_check_sum(data)
    if problem:
        print(f"{path}: {problem}", file=sys.stderr)
        return 1
    with open(path, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
