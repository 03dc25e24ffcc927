"""A RAR 5 archive of stored members, written from RARLAB's published
format: the signature, the main archive header, a file header and its data
for each member, and the end of archive header. Each header carries the
CRC32 of its bytes from its size field on; numbers are variable-length
(7 bits a byte, low first). A member may carry the file encryption record
in its header's extra area, and the archive may start with the archive
encryption header, after which every header is encrypted. No AES is done:
an encrypted member's data stays as it was, so that a reader that passes
over the record shows it, and the encrypted headers are bytes that stand
in for them."""
import hashlib
import struct
import zlib

SIGNATURE = b"Rar!\x1a\x07\x01\x00"
HAS_EXTRA = 0x0001
HAS_DATA = 0x0002
FILE_HAS_CRC = 0x0004
HOST_UNIX = 1
ENCRYPTION_RECORD = 0x01
ENCRYPTION_HEADER = 4
AES_256 = 0
PASSWORD_CHECK = 0x0001
KDF_COUNT = 15


def vint(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def stand_in(seed, size):
    """`size` bytes that look random, the same for the same `seed`."""
    out = b""
    while len(out) < size:
        out += hashlib.sha256(seed + len(out).to_bytes(4, "little")).digest()
    return out[:size]


def header(kind, flags, fields, data_size=None, bad_crc=False, extra=b""):
    """One header: CRC32, size, type, flags, [extra area size], [data
    size], fields, [extra area]; with `bad_crc` its CRC is wrong (a damaged
    header)."""
    if extra:
        flags |= HAS_EXTRA
    body = (vint(kind) + vint(flags) + (vint(len(extra)) if extra else b"") +
            (vint(data_size) if data_size is not None else b"") + fields + extra)
    sized = vint(len(body)) + body
    crc = zlib.crc32(sized)
    return struct.pack("<I", crc ^ 0xFFFFFFFF if bad_crc else crc) + sized


def encryption_record(name):
    """The file encryption extra record: AES-256, a password check value,
    the key derivation's count, salt and IV."""
    data = (vint(AES_256) + vint(PASSWORD_CHECK) + bytes([KDF_COUNT]) +
            stand_in(b"salt" + name, 16) + stand_in(b"iv" + name, 16) +
            stand_in(b"check" + name, 12))
    record = vint(ENCRYPTION_RECORD) + data
    return vint(len(record)) + record


def file_block(name, data, bad_crc=False, encrypted=False):
    """A file header for `name` stored as `data` (method 0, Unix mode
    0644), and the data; with `encrypted` the header has the file
    encryption record."""
    encoded = name.encode()
    fields = (vint(FILE_HAS_CRC) + vint(len(data)) + vint(0o100644) +
              struct.pack("<I", zlib.crc32(data)) + vint(0) + vint(HOST_UNIX) +
              vint(len(encoded)) + encoded)
    extra = encryption_record(encoded) if encrypted else b""
    return header(2, HAS_DATA, fields, len(data), bad_crc, extra) + data


def archive(members, encrypted_headers=False):
    """The archive of `members`, each (name, data[, bad_crc[, encrypted]]);
    with `encrypted_headers` the archive encryption header, then stand-ins
    for the encrypted headers and data, each header after a 16-byte IV."""
    body = header(1, 0, vint(0))
    for member in members:
        body += file_block(*member)
    body += header(5, 0, vint(0))
    if not encrypted_headers:
        return SIGNATURE + body
    crypt = header(ENCRYPTION_HEADER, 0,
                   vint(AES_256) + vint(PASSWORD_CHECK) + bytes([KDF_COUNT]) +
                   stand_in(b"salt", 16) + stand_in(b"check", 12))
    return SIGNATURE + crypt + stand_in(b"iv", 16) + stand_in(body, len(body) + 15 & ~15)
