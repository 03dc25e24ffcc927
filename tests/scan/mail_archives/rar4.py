"""A RAR 4 archive of stored members, written from RARLAB's technote
(no free RAR writer exists): the marker block, the archive header, one
file header and its data for each member, and the end block. Each header
carries the low 16 bits of the CRC32 of its bytes after the CRC field;
each member the CRC32 of its data."""
import struct
import zlib

MARKER = b"Rar!\x1a\x07\x00"
LONG_BLOCK = 0x8000
ENCRYPTED = 0x0004
STORED = 0x30
HOST_UNIX = 3
# 2020-01-01 12:00:00 as a DOS date and time.
DOS_TIME = ((2020 - 1980) << 25) | (1 << 21) | (1 << 16) | (12 << 11)


def block(kind, flags, body, bad_crc=False):
    """One block: HEAD_CRC, HEAD_TYPE, HEAD_FLAGS, HEAD_SIZE, then body;
    with `bad_crc` its CRC is wrong (a damaged header)."""
    rest = struct.pack("<BHH", kind, flags, 7 + len(body)) + body
    crc = zlib.crc32(rest) & 0xFFFF
    return struct.pack("<H", crc ^ 0xFFFF if bad_crc else crc) + rest


def file_block(name, data, flags=0, bad_crc=False):
    """A file header for `name` stored as `data` (version 2.0, Unix mode
    0644), and the data."""
    encoded = name.encode()
    header = struct.pack("<IIBIIBBHI", len(data), len(data), HOST_UNIX, zlib.crc32(data),
                         DOS_TIME, 20, STORED, len(encoded), 0o100644) + encoded
    return block(0x74, LONG_BLOCK | flags, header, bad_crc) + data


def archive(members):
    """The archive of `members`, each (name, data[, flags[, bad_crc]])."""
    out = MARKER + block(0x73, 0, b"\x00" * 6)
    for member in members:
        out += file_block(*member)
    return out + block(0x7B, 0x4000, b"")
