"""Copies of a real Outlook store (Unicode, compressible encryption) with
known changes, made without a PST writer: the same-length text of a
message's body replaced where it lies, its data block decoded and encoded
again with the format's byte permutation and the block's CRC made right;
and a copy whose node index is damaged. The layout (header, block index
pages, block trailers, the permutation table mpbbI) is that of the
published MS-PST format."""
import struct
import zlib

# mpbbI: a stored byte of an encoded data block is the index whose value
# here is the clear byte.
DECODE = bytes([
    0x47, 0xF1, 0xB4, 0xE6, 0x0B, 0x6A, 0x72, 0x48, 0x85, 0x4E, 0x9E, 0xEB, 0xE2, 0xF8, 0x94, 0x53,
    0xE0, 0xBB, 0xA0, 0x02, 0xE8, 0x5A, 0x09, 0xAB, 0xDB, 0xE3, 0xBA, 0xC6, 0x7C, 0xC3, 0x10, 0xDD,
    0x39, 0x05, 0x96, 0x30, 0xF5, 0x37, 0x60, 0x82, 0x8C, 0xC9, 0x13, 0x4A, 0x6B, 0x1D, 0xF3, 0xFB,
    0x8F, 0x26, 0x97, 0xCA, 0x91, 0x17, 0x01, 0xC4, 0x32, 0x2D, 0x6E, 0x31, 0x95, 0xFF, 0xD9, 0x23,
    0xD1, 0x00, 0x5E, 0x79, 0xDC, 0x44, 0x3B, 0x1A, 0x28, 0xC5, 0x61, 0x57, 0x20, 0x90, 0x3D, 0x83,
    0xB9, 0x43, 0xBE, 0x67, 0xD2, 0x46, 0x42, 0x76, 0xC0, 0x6D, 0x5B, 0x7E, 0xB2, 0x0F, 0x16, 0x29,
    0x3C, 0xA9, 0x03, 0x54, 0x0D, 0xDA, 0x5D, 0xDF, 0xF6, 0xB7, 0xC7, 0x62, 0xCD, 0x8D, 0x06, 0xD3,
    0x69, 0x5C, 0x86, 0xD6, 0x14, 0xF7, 0xA5, 0x66, 0x75, 0xAC, 0xB1, 0xE9, 0x45, 0x21, 0x70, 0x0C,
    0x87, 0x9F, 0x74, 0xA4, 0x22, 0x4C, 0x6F, 0xBF, 0x1F, 0x56, 0xAA, 0x2E, 0xB3, 0x78, 0x33, 0x50,
    0xB0, 0xA3, 0x92, 0xBC, 0xCF, 0x19, 0x1C, 0xA7, 0x63, 0xCB, 0x1E, 0x4D, 0x3E, 0x4B, 0x1B, 0x9B,
    0x4F, 0xE7, 0xF0, 0xEE, 0xAD, 0x3A, 0xB5, 0x59, 0x04, 0xEA, 0x40, 0x55, 0x25, 0x51, 0xE5, 0x7A,
    0x89, 0x38, 0x68, 0x52, 0x7B, 0xFC, 0x27, 0xAE, 0xD7, 0xBD, 0xFA, 0x07, 0xF4, 0xCC, 0x8E, 0x5F,
    0xEF, 0x35, 0x9C, 0x84, 0x2B, 0x15, 0xD5, 0x77, 0x34, 0x49, 0xB6, 0x12, 0x0A, 0x7F, 0x71, 0x88,
    0xFD, 0x9D, 0x18, 0x41, 0x7D, 0x93, 0xD8, 0x58, 0x2C, 0xCE, 0xFE, 0x24, 0xAF, 0xDE, 0xB8, 0x36,
    0xC8, 0xA1, 0x80, 0xA6, 0x99, 0x98, 0xA8, 0x2F, 0x0E, 0x81, 0x65, 0x73, 0xE4, 0xC2, 0xA2, 0x8A,
    0xD4, 0xE1, 0x11, 0xD0, 0x08, 0x8B, 0x2A, 0xF2, 0xED, 0x9A, 0x64, 0x3F, 0xC1, 0x6C, 0xF9, 0xEC,
])
ENCODE = bytes(DECODE.index(x) for x in range(256))

PAGE = 512
BLOCK_TRAILER = 16


def crc(data):
    """The format's CRC32: the usual table, from 0 and not inverted."""
    return zlib.crc32(data, 0xFFFFFFFF) ^ 0xFFFFFFFF


def check_header(pst):
    if pst[:4] != b"!BDN" or struct.unpack_from("<H", pst, 10)[0] < 23 or pst[513] != 1:
        raise ValueError("not a Unicode store with compressible encryption")


def blocks(pst):
    """Every block of the block index: (bid, offset, size)."""
    found = []

    def page(offset):
        entries, _, size, level = pst[offset + 488:offset + 492]
        for i in range(entries):
            at = offset + i * size
            if level > 0:
                _, _, child = struct.unpack_from("<QQQ", pst, at)
                page(child)
            else:
                bid, ib, cb = struct.unpack_from("<QQH", pst, at)
                found.append((bid, ib, cb))

    page(struct.unpack_from("<Q", pst, 240)[0])
    return found


def replace_text(pst, old, new):
    """`pst` with the UTF-16 text `old` replaced by `new` (as long) in the
    data block that holds it."""
    check_header(pst)
    old16, new16 = old.encode("utf-16-le"), new.encode("utf-16-le")
    if len(old16) != len(new16):
        raise ValueError("the new text must be as long as the old")
    out = bytearray(pst)
    for bid, ib, cb in blocks(pst):
        if bid & 2:  # an internal block is not encoded
            continue
        clear = bytes(DECODE[x] for x in pst[ib:ib + cb])
        at = clear.find(old16)
        if at < 0:
            continue
        clear = clear[:at] + new16 + clear[at + len(new16):]
        out[ib:ib + cb] = bytes(ENCODE[x] for x in clear)
        trailer = ib + (cb + BLOCK_TRAILER + 63) // 64 * 64 - BLOCK_TRAILER
        if struct.unpack_from("<H", out, trailer)[0] != cb:
            raise ValueError("no block trailer where the block ends")
        struct.pack_into("<I", out, trailer + 4, crc(out[ib:ib + cb]))
        return bytes(out)
    raise ValueError("text not found: %r" % old)


def damage_block_index_leaf(pst):
    """`pst` (a Unicode store) with one byte of a leaf page of its block
    index changed, the one in the middle of the root's children, the
    page's CRC left as it was."""
    root = struct.unpack_from("<Q", pst, 240)[0]
    entries, _, size, level = pst[root + 488:root + 492]
    if level == 0:
        raise ValueError("the block index has one page")
    page = struct.unpack_from("<Q", pst, root + (entries // 2) * size + 16)[0]
    out = bytearray(pst)
    out[page + 30] ^= 0x01
    return bytes(out)


def damage_node_index(pst):
    """`pst` with every entry of its node index's root page overwritten,
    the page's CRC left as it was."""
    check_header(pst)
    out = bytearray(pst)
    root = struct.unpack_from("<Q", pst, 224)[0]
    entries, _, size, _ = pst[root + 488:root + 492]
    out[root:root + entries * size] = b"\xA5" * (entries * size)
    return bytes(out)
