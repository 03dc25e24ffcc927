"""An Outlook store written from the published MS-PST format (Debian has
no PST writer): the header, the allocation map pages, one data block for
each node (a property context or a table context on its heap) and for
each subnode list, and the node and block indexes as B-trees of pages.
Unicode by default, or ANSI (4-byte ids, 8-bit strings), or an offline
store of 4 KiB pages as Outlook 2013 writes them (as libpff reads them:
blocks aligned to 512 bytes, their trailers with their inflated size,
data blocks of 128 bytes or more deflated where that makes them
smaller); its data blocks stored as they are, permuted or cyclic-encoded.
It holds a root folder with folders of messages; a message has a
subject, a plain body and attachments, each by value (its name and its
bytes) or a message attached in turn."""
import io
import struct
import zlib

from pst_patch import BLOCK_TRAILER, DECODE, ENCODE, PAGE, crc

LARGEST_BLOCK = 8192 - BLOCK_TRAILER
FIRST_AMAP = 0x4400
AMAP_SPAN = 496 * 8 * 64
# A store of 4 KiB pages: its allocation maps (which readers pass over)
# each cover what 4072 bytes of bits, one for 512 bytes, cover.
LARGE_PAGE = 4096
LARGE_FIRST_AMAP = 0x5000
LARGE_AMAP_SPAN = 4072 * 8 * 512

# Node types (the low 5 bits of a node id) and the store's own nodes.
NID_TYPE_NORMAL_FOLDER = 0x02
NID_TYPE_NORMAL_MESSAGE = 0x04
NID_TYPE_ATTACHMENT = 0x05
NID_MESSAGE_STORE = 0x21
NID_NAME_TO_ID_MAP = 0x61
NID_ROOT_FOLDER = 0x122
NID_ATTACHMENT_TABLE = 0x671
NID_RECIPIENT_TABLE = 0x692

# Property types.
PT_LONG = 0x0003
PT_BOOLEAN = 0x000B
PT_OBJECT = 0x000D
PT_STRING8 = 0x001E
PT_UNICODE = 0x001F
PT_BINARY = 0x0102

ROW_ID = 0x67F20003
ROW_VERSION = 0x67F30003

# Block encodings (the header's bCryptMethod).
CRYPT_NONE, CRYPT_PERMUTE, CRYPT_CYCLIC = 0, 1, 2

# The cyclic encoding's middle table (mpbbS); its first is the
# permutation's encoding table, its last the decoding one.
CYCLIC_S = bytes([
    0x14, 0x53, 0x0F, 0x56, 0xB3, 0xC8, 0x7A, 0x9C, 0xEB, 0x65, 0x48, 0x17, 0x16, 0x15, 0x9F, 0x02,
    0xCC, 0x54, 0x7C, 0x83, 0x00, 0x0D, 0x0C, 0x0B, 0xA2, 0x62, 0xA8, 0x76, 0xDB, 0xD9, 0xED, 0xC7,
    0xC5, 0xA4, 0xDC, 0xAC, 0x85, 0x74, 0xD6, 0xD0, 0xA7, 0x9B, 0xAE, 0x9A, 0x96, 0x71, 0x66, 0xC3,
    0x63, 0x99, 0xB8, 0xDD, 0x73, 0x92, 0x8E, 0x84, 0x7D, 0xA5, 0x5E, 0xD1, 0x5D, 0x93, 0xB1, 0x57,
    0x51, 0x50, 0x80, 0x89, 0x52, 0x94, 0x4F, 0x4E, 0x0A, 0x6B, 0xBC, 0x8D, 0x7F, 0x6E, 0x47, 0x46,
    0x41, 0x40, 0x44, 0x01, 0x11, 0xCB, 0x03, 0x3F, 0xF7, 0xF4, 0xE1, 0xA9, 0x8F, 0x3C, 0x3A, 0xF9,
    0xFB, 0xF0, 0x19, 0x30, 0x82, 0x09, 0x2E, 0xC9, 0x9D, 0xA0, 0x86, 0x49, 0xEE, 0x6F, 0x4D, 0x6D,
    0xC4, 0x2D, 0x81, 0x34, 0x25, 0x87, 0x1B, 0x88, 0xAA, 0xFC, 0x06, 0xA1, 0x12, 0x38, 0xFD, 0x4C,
    0x42, 0x72, 0x64, 0x13, 0x37, 0x24, 0x6A, 0x75, 0x77, 0x43, 0xFF, 0xE6, 0xB4, 0x4B, 0x36, 0x5C,
    0xE4, 0xD8, 0x35, 0x3D, 0x45, 0xB9, 0x2C, 0xEC, 0xB7, 0x31, 0x2B, 0x29, 0x07, 0x68, 0xA3, 0x0E,
    0x69, 0x7B, 0x18, 0x9E, 0x21, 0x39, 0xBE, 0x28, 0x1A, 0x5B, 0x78, 0xF5, 0x23, 0xCA, 0x2A, 0xB0,
    0xAF, 0x3E, 0xFE, 0x04, 0x8C, 0xE7, 0xE5, 0x98, 0x32, 0x95, 0xD3, 0xF6, 0x4A, 0xE8, 0xA6, 0xEA,
    0xE9, 0xF3, 0xD5, 0x2F, 0x70, 0x20, 0xF2, 0x1F, 0x05, 0x67, 0xAD, 0x55, 0x10, 0xCE, 0xCD, 0xE3,
    0x27, 0x3B, 0xDA, 0xBA, 0xD7, 0xC2, 0x26, 0xD4, 0x91, 0x1D, 0xD2, 0x1C, 0x22, 0x33, 0xF8, 0xFA,
    0xF1, 0x5A, 0xEF, 0xCF, 0x90, 0xB6, 0x8B, 0xB5, 0xBD, 0xC0, 0xBF, 0x08, 0x97, 0x1E, 0x6C, 0xE2,
    0x61, 0xE0, 0xC6, 0xC1, 0x59, 0xAB, 0xBB, 0x58, 0xDE, 0x5F, 0xDF, 0x60, 0x79, 0x7E, 0xB2, 0x8A,
])


def encode(data, crypt, bid):
    """A data block's bytes as the store keeps them."""
    if crypt == CRYPT_PERMUTE:
        return bytes(ENCODE[b] for b in data)
    if crypt != CRYPT_CYCLIC:
        return data
    # The cyclic encoding is its own inverse.
    key = bid & 0xFFFFFFFF
    w = (key ^ (key >> 16)) & 0xFFFF
    out = bytearray()
    for b in data:
        b = ENCODE[(b + w) & 0xFF]
        b = CYCLIC_S[(b + (w >> 8)) & 0xFF]
        b = DECODE[(b - (w >> 8)) & 0xFF]
        out.append((b - w) & 0xFF)
        w = (w + 1) & 0xFFFF
    return bytes(out)


class unreadable(bytes):
    """An attachment's bytes whose block, in a store of 4 KiB pages, is
    deflated and cut to half its stream: its CRC matches, but it does not
    inflate."""


def signature(ib, bid):
    ib ^= bid
    return ((ib >> 16) ^ ib) & 0xFFFF


class heap:
    """A heap on one node's block: allocations addressed by HIDs."""

    def __init__(self, client):
        self.client = client
        self.items = []

    def add(self, data):
        if len(data) > 3580:
            raise ValueError("a heap allocation holds at most 3580 bytes")
        self.items.append(bytes(data))
        return len(self.items) << 5

    def block(self, root):
        body = bytearray(struct.pack("<HBBII", 0, 0xEC, self.client, root, 0))
        offsets = []
        for item in self.items:
            offsets.append(len(body))
            body += item
        offsets.append(len(body))
        if len(body) % 2:
            body += b"\x00"
        struct.pack_into("<H", body, 0, len(body))
        body += struct.pack("<HH", len(self.items), 0)
        body += b"".join(struct.pack("<H", o) for o in offsets)
        if len(body) > LARGEST_BLOCK:
            raise ValueError("a node's heap holds at most one block")
        return bytes(body)


def tree_on_heap(h, key_size, entry_size, records):
    """A B-tree on the heap `h` of one leaf: (key, entry) records sorted by
    key. Returns the HID of its header."""
    records = sorted(records)
    leaf = b"".join(k + e for k, e in records)
    root = h.add(leaf) if records else 0
    return h.add(struct.pack("<BBBBI", 0xB5, key_size, entry_size, 0, root))


def value_of(kind, value, h):
    """A property's 4-byte cell: the value itself, or the HID holding it
    (an object's: its subnode id and size)."""
    if kind in (PT_LONG, PT_BOOLEAN):
        return struct.pack("<I", int(value))
    if kind == PT_OBJECT:
        return struct.pack("<I", h.add(struct.pack("<II", *value)))
    if kind == PT_UNICODE:
        data = value.encode("utf-16-le")
    elif kind == PT_STRING8:
        data = value.encode("cp1252")
    else:
        data = value
    return struct.pack("<I", h.add(data))


def property_context(props, ansi=False):
    """A property context's block: {tag: value}, tag = id << 16 | type;
    in an ANSI store its strings are 8-bit."""
    h = heap(0xBC)
    records = []
    for tag, value in props.items():
        kind = tag & 0xFFFF
        if ansi and kind == PT_UNICODE:
            kind = PT_STRING8
        key = struct.pack("<H", tag >> 16)
        records.append((key, struct.pack("<H", kind) + value_of(kind, value, h)))
    return h.block(tree_on_heap(h, 2, 6, records))


def table_context(row_ids):
    """A table context whose rows hold only their ids (and versions)."""
    h = heap(0x7C)
    # Columns: the row id and its version, 4 bytes each, then the cell
    # existence bitmap of one byte.
    row_size = 9
    rows = b"".join(struct.pack("<IIB", r, 0, 0xC0) for r in row_ids)
    index = tree_on_heap(h, 4, 4, [(struct.pack("<I", r), struct.pack("<I", i))
                                for i, r in enumerate(row_ids)])
    rows_hid = h.add(rows) if rows else 0
    columns = struct.pack("<IHBB", ROW_ID, 0, 4, 0) + struct.pack("<IHBB", ROW_VERSION, 4, 4, 1)
    info = struct.pack("<BB4HIII", 0x7C, 2, 8, 8, 8, row_size, index, rows_hid, 0) + columns
    return h.block(h.add(info))


class store:
    """Nodes and their blocks written to the seekable file `f` as they
    come, the indexes and the header by finish(). An ANSI store has ids
    of 4 bytes and shorter trailers; a `large` one (not ANSI) 4 KiB pages
    and some blocks deflated; `crypt` encodes its data blocks."""

    def __init__(self, f, ansi=False, crypt=CRYPT_NONE, large=False):
        self.f = f
        self.ansi = ansi
        self.large = large
        self.crypt = crypt
        self.id = "I" if ansi else "Q"
        self.trailer = 24 if large else 12 if ansi else 16
        self.unit = 512 if large else 64
        self.page_size = LARGE_PAGE if large else PAGE
        self.entries_end = 4056 if large else 496 if ansi else 488
        self.amap_span = LARGE_AMAP_SPAN if large else AMAP_SPAN
        first_amap = LARGE_FIRST_AMAP if large else FIRST_AMAP
        self.at = 0
        self.next_amap = first_amap
        self.last_amap = first_amap
        self.refs = {}        # bid: (ib, cb)
        self.nodes = []       # (nid, bid_data, bid_sub, parent)
        self.next_bid = 4
        self.next_index = {}
        # The header's room, up to the first allocation map page.
        self.pad(first_amap)

    def bid(self, internal=False):
        b = self.next_bid | (2 if internal else 0)
        self.next_bid += 4
        return b

    def nid(self, kind):
        index = self.next_index.get(kind, 0x400)
        self.next_index[kind] = index + 1
        return index << 5 | kind

    def pad(self, to):
        self.f.write(bytes(to - self.at))
        self.at = to

    def page_trailer(self, body, kind, ib, b):
        """The trailer of the page `body` of `kind` with its CRC."""
        if self.ansi:
            struct.pack_into("<BBHI", body, 500, kind, kind, signature(ib, b), b)
            struct.pack_into("<I", body, 508, crc(bytes(body[:500])))
        elif self.large:
            struct.pack_into("<BBH", body, 4072, kind, kind, signature(ib, b))
            struct.pack_into("<IQ", body, 4076, crc(bytes(body[:4072])), b)
        else:
            struct.pack_into("<BBH", body, 496, kind, kind, signature(ib, b))
            struct.pack_into("<IQ", body, 500, crc(bytes(body[:496])), b)

    def place(self, size, align):
        """Where `size` bytes go next, aligned to `align`: an allocation
        map page comes first where one falls, each covering the 253,952
        bytes from its own (16,678,912 with 4 KiB pages), all marked
        taken."""
        self.pad((self.at + align - 1) // align * align)
        if self.at + size > self.next_amap:
            self.pad(self.next_amap)
            bits = self.page_size - (24 if self.large else 16)
            amap = bytearray(b"\xFF" * bits) + bytes(self.page_size - bits)
            self.page_trailer(amap, 0x84, self.next_amap, self.next_amap)
            self.f.write(amap)
            self.at += self.page_size
            self.last_amap = self.next_amap
            self.next_amap += self.amap_span
        return self.at

    def block(self, data, internal=False):
        """A data block (or, `internal`, a subnode list) of `data`."""
        b = self.bid(internal)
        inflated = len(data)
        spoilt = isinstance(data, unreadable)
        if not internal:
            data = encode(data, self.crypt, b)
        if self.large and not internal and len(data) >= 128:
            # Deflated, encoded first, when that makes it smaller: here
            # blocks of 128 bytes or more.
            deflated = zlib.compress(data, 9)
            if spoilt:
                deflated = deflated[:len(deflated) // 2]
            if len(deflated) < len(data):
                data = deflated
        size = (len(data) + self.trailer + self.unit - 1) // self.unit * self.unit
        ib = self.place(size, self.unit)
        chunk = bytearray(size)
        chunk[:len(data)] = data
        if self.ansi:
            struct.pack_into("<HHII", chunk, size - 12, len(data), signature(ib, b), b,
                             crc(data))
        elif self.large:
            struct.pack_into("<HHIQHHI", chunk, size - 24, len(data), signature(ib, b),
                             crc(data), b, 0, inflated, 0)
        else:
            struct.pack_into("<HHIQ", chunk, size - 16, len(data), signature(ib, b),
                             crc(data), b)
        self.f.write(chunk)
        self.at += size
        self.refs[b] = (ib, len(data))
        return b

    def subnode_list(self, subnodes):
        """The block of a list of `subnodes` [(nid, data, subnodes)]; a
        subnode whose data is None names a block that is not there."""
        if not subnodes:
            return 0
        entries = b"".join(
            struct.pack("<" + self.id * 3, n, self.bid() if d is None else self.block(d),
                        self.subnode_list(inner))
            for n, d, inner in sorted(subnodes, key=lambda s: s[0]))
        head = struct.pack("<BBH", 2, 0, len(subnodes)) + (b"" if self.ansi else bytes(4))
        return self.block(head + entries, True)

    def node(self, nid, data, parent=0, subnodes=()):
        """A node of `data`, with `subnodes` [(nid, data, subnodes)]."""
        sub = self.subnode_list(subnodes)
        self.nodes.append((nid, self.block(data), sub, parent))

    def page(self, kind, entries, entry_size, level):
        ib = self.place(self.page_size, self.page_size)
        b = self.bid()
        body = bytearray(self.page_size)
        raw = b"".join(entries)
        body[:len(raw)] = raw
        most = self.entries_end // entry_size
        if self.large:
            struct.pack_into("<HHBB", body, self.entries_end, len(entries), most, entry_size,
                             level)
        else:
            struct.pack_into("<BBBB", body, self.entries_end, len(entries), most, entry_size,
                             level)
        self.page_trailer(body, kind, ib, b)
        self.f.write(body)
        self.at += self.page_size
        return b, ib

    def tree(self, kind, leaves, leaf_size):
        """The pages of a B-tree of sorted (key, entry) leaves, a level of
        (key, child) entries above them until one page holds a level.
        Returns the root page's (bid, ib)."""
        level, size, items = 0, leaf_size, leaves
        while True:
            most = self.entries_end // size
            pages = []
            for i in range(0, max(len(items), 1), most):
                chunk = items[i:i + most]
                b, ib = self.page(kind, [e for _, e in chunk], size, level)
                pages.append((chunk[0][0] if chunk else 0, b, ib))
            if len(pages) == 1:
                return pages[0][1], pages[0][2]
            items = [(k, struct.pack("<" + self.id * 3, k, b, ib)) for k, b, ib in pages]
            level, size = level + 1, struct.calcsize("<" + self.id * 3)

    def finish(self):
        """The block and node indexes, then the header."""
        if self.ansi:
            bbt = self.tree(0x80, sorted((b, struct.pack("<IIHH", b, ib, cb, 2))
                                         for b, (ib, cb) in self.refs.items()), 12)
            nbt = self.tree(0x81, sorted((n, struct.pack("<IIII", n, d, s, p))
                                         for n, d, s, p in self.nodes), 16)
            header = bytearray(512)
            header[0:4] = b"!BDN"
            struct.pack_into("<2sHHBB", header, 8, b"SM", 14, 19, 1, 1)
            struct.pack_into("<III", header, 24, self.next_bid + 4, self.next_bid, 1)
            for i in range(32):
                struct.pack_into("<I", header, 36 + 4 * i, 0x400)
            struct.pack_into("<IIIIIIIIIBBH", header, 164, 0, self.at, self.last_amap, 0, 0,
                             nbt[0], nbt[1], bbt[0], bbt[1], 2, 0, 0)
            header[204:460] = b"\xFF" * 256
            header[460] = 0x80
            header[461] = self.crypt
            struct.pack_into("<I", header, 4, crc(bytes(header[8:8 + 471])))
        else:
            bbt = self.tree(0x80, sorted((b, struct.pack("<QQHHI", b, ib, cb, 2, 0))
                                         for b, (ib, cb) in self.refs.items()), 24)
            nbt = self.tree(0x81, sorted((n, struct.pack("<QQQII", n, d, s, p, 0))
                                         for n, d, s, p in self.nodes), 32)
            header = bytearray(564)
            header[0:4] = b"!BDN"
            struct.pack_into("<2sHHBB", header, 8, b"SM", 36 if self.large else 23, 19, 1, 1)
            struct.pack_into("<QI", header, 32, self.next_bid, 1)
            for i in range(32):
                struct.pack_into("<I", header, 44 + 4 * i, 0x400)
            struct.pack_into("<IQQQQQQQQBBH", header, 180, 0, self.at, self.last_amap, 0, 0,
                             nbt[0], nbt[1], bbt[0], bbt[1], 2, 0, 0)
            header[256:512] = b"\xFF" * 256
            header[512] = 0x80
            header[513] = self.crypt
            struct.pack_into("<Q", header, 516, self.next_bid + 4)
            struct.pack_into("<I", header, 4, crc(bytes(header[8:8 + 471])))
            struct.pack_into("<I", header, 524, crc(bytes(header[8:8 + 516])))
        self.f.seek(0)
        self.f.write(header)


def folder_props(name, messages, folders):
    return {0x3001001F: name, 0x36020003: messages, 0x36030003: 0, 0x360A000B: folders > 0}


def message_node(s, subject, body, attachments):
    """A message's property context and its subnodes: its recipient
    table, its attachments and their table."""
    props = {0x001A001F: "IPM.Note", 0x0037001F: subject, 0x1000001F: body,
             0x0E070003: 0, 0x0E1B000B: bool(attachments)}
    sub = [(NID_RECIPIENT_TABLE, table_context([]), ())]
    attach_ids = []
    for i, (file_name, data) in enumerate(attachments):
        aid = (0x8000 + i) << 5 | NID_TYPE_ATTACHMENT
        attach_ids.append(aid)
        if data is None:
            sub.append((aid, None, ()))
        elif isinstance(data, tuple):
            # A message attached: its own nodes are subnodes of the
            # attachment's.
            inner_props, inner_sub = message_node(s, *data)
            inner_pc = property_context(inner_props, s.ansi)
            inner_id = s.nid(NID_TYPE_NORMAL_MESSAGE)
            attach = {0x37050003: 5, 0x3001001F: data[0],
                      0x3701000D: (inner_id, len(inner_pc))}
            sub.append((aid, property_context(attach, s.ansi),
                        [(inner_id, inner_pc, inner_sub)]))
        else:
            pc = property_context({0x37050003: 1, 0x3707001F: file_name,
                                   0x3704001F: file_name, 0x37010102: data,
                                   0x0E200003: len(data)}, s.ansi)
            sub.append((aid, unreadable(pc) if isinstance(data, unreadable) else pc, ()))
    if attachments:
        sub.append((NID_ATTACHMENT_TABLE, table_context(attach_ids), ()))
    return props, sub


def add_folder(s, fid, parent, name, messages, folders):
    """The folder `fid` under `parent` with its three tables, its messages
    and, in turn, its folders."""
    folder_ids = [s.nid(NID_TYPE_NORMAL_FOLDER) for _ in folders]
    message_ids = [s.nid(NID_TYPE_NORMAL_MESSAGE) for _ in messages]
    s.node(fid, property_context(folder_props(name, len(messages), len(folders)), s.ansi),
           parent)
    s.node(fid + 11, table_context(folder_ids), fid)
    s.node(fid + 12, table_context(message_ids), fid)
    s.node(fid + 13, table_context([]), fid)
    for mid, message in zip(message_ids, messages):
        props, sub = message_node(s, *message)
        s.node(mid, property_context(props, s.ansi), fid, sub)
    for sub_id, (sub_name, sub_messages, sub_folders) in zip(folder_ids, folders):
        add_folder(s, sub_id, fid, sub_name, sub_messages, sub_folders)


def write(f, folders, ansi=False, crypt=CRYPT_NONE, large=False):
    """Writes to the seekable file `f` the store of `folders` under its
    root folder: each (name, messages, folders), a message (subject, body,
    attachments) and an attachment (file name, bytes) of at most 3580
    bytes, (file name, None) for one whose data block is missing, or
    (file name, message) for a message attached. A heap holds 3580 bytes
    at most and a table's rows one heap: a body is at most 1790
    characters, and a folder holds at most 397 messages. `ansi` writes an
    ANSI store, `large` one of 4 KiB pages, some of its blocks deflated
    (an attachment's `unreadable` bytes, one whose block does not
    inflate), `crypt` encodes its data blocks (CRYPT_*)."""
    s = store(f, ansi, crypt, large)
    s.node(NID_MESSAGE_STORE, property_context({0x3001001F: "Personal Folders",
                                                0x0FF90102: bytes(24)}, ansi))
    # The map of named properties, which the library wants before
    # anything: its GUIDs, one numeric entry, and no names.
    names = {0x00010003: 251, 0x00020102: bytes(16),
             0x00030102: struct.pack("<IHH", 0x8501, 2 << 1, 0), 0x00040102: b""}
    s.node(NID_NAME_TO_ID_MAP, property_context(names, ansi))
    add_folder(s, NID_ROOT_FOLDER, NID_ROOT_FOLDER, "", [], folders)
    s.finish()


def pst(folders, ansi=False, crypt=CRYPT_NONE, large=False):
    """The bytes of write()'s store of `folders`."""
    f = io.BytesIO()
    write(f, folders, ansi, crypt, large)
    return f.getvalue()
