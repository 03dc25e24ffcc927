"""A RAR 5 archive of stored members, written from RARLAB's published
format: the signature, the main archive header, a file header and its data
for each member, and the end of archive header. Each header carries the
CRC32 of its bytes from its size field on; numbers are variable-length
(7 bits a byte, low first)."""
import struct
import zlib

SIGNATURE = b"Rar!\x1a\x07\x01\x00"
HAS_DATA = 0x0002
FILE_HAS_CRC = 0x0004
HOST_UNIX = 1


def vint(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def header(kind, flags, fields, data_size=None, bad_crc=False):
    """One header: CRC32, size, type, flags, [data size], fields; with
    `bad_crc` its CRC is wrong (a damaged header)."""
    body = vint(kind) + vint(flags) + (vint(data_size) if data_size is not None else b"") + fields
    sized = vint(len(body)) + body
    crc = zlib.crc32(sized)
    return struct.pack("<I", crc ^ 0xFFFFFFFF if bad_crc else crc) + sized


def file_block(name, data, bad_crc=False):
    """A file header for `name` stored as `data` (method 0, Unix mode
    0644), and the data."""
    encoded = name.encode()
    fields = (vint(FILE_HAS_CRC) + vint(len(data)) + vint(0o100644) +
              struct.pack("<I", zlib.crc32(data)) + vint(0) + vint(HOST_UNIX) +
              vint(len(encoded)) + encoded)
    return header(2, HAS_DATA, fields, len(data), bad_crc) + data


def archive(members):
    """The archive of `members`, each (name, data[, bad_crc])."""
    out = SIGNATURE + header(1, 0, vint(0))
    for member in members:
        out += file_block(*member)
    return out + header(5, 0, vint(0))
