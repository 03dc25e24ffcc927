"""A Unicode Outlook store written from the published MS-PST format, with
no encoding of its blocks (Debian has no PST writer): the header, the
allocation map pages, one data block for each node (a property context or
a table context on its heap) and for each subnode list, and the node and
block indexes as B-trees of pages. It holds a root folder with folders of
messages; a message has a subject, a plain body and attachments, each by
value (its name and its bytes)."""
import io
import struct
import zlib

PAGE = 512
BLOCK_TRAILER = 16
LARGEST_BLOCK = 8192 - BLOCK_TRAILER
FIRST_AMAP = 0x4400
AMAP_SPAN = 496 * 8 * 64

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
PT_UNICODE = 0x001F
PT_BINARY = 0x0102

ROW_ID = 0x67F20003
ROW_VERSION = 0x67F30003


def crc(data):
    """The format's CRC32: the usual table, from 0 and not inverted."""
    return zlib.crc32(data, 0xFFFFFFFF) ^ 0xFFFFFFFF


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
    """A property's 4-byte cell: the value itself, or the HID holding it."""
    if kind in (PT_LONG, PT_BOOLEAN):
        return struct.pack("<I", int(value))
    data = value.encode("utf-16-le") if kind == PT_UNICODE else value
    return struct.pack("<I", h.add(data))


def property_context(props):
    """A property context's block: {tag: value}, tag = id << 16 | type."""
    h = heap(0xBC)
    records = []
    for tag, value in props.items():
        kind = tag & 0xFFFF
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
    come, the indexes and the header by finish()."""

    def __init__(self, f):
        self.f = f
        self.at = 0
        self.next_amap = FIRST_AMAP
        self.last_amap = FIRST_AMAP
        self.refs = {}        # bid: (ib, cb)
        self.nodes = []       # (nid, bid_data, bid_sub, parent)
        self.next_bid = 4
        self.next_index = {}
        # The header's room, up to the first allocation map page.
        self.pad(FIRST_AMAP)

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

    def place(self, size, align):
        """Where `size` bytes go next, aligned to `align`: an allocation
        map page comes first where one falls, each covering the 253,952
        bytes from its own, all marked taken."""
        self.pad((self.at + align - 1) // align * align)
        if self.at + size > self.next_amap:
            self.pad(self.next_amap)
            amap = bytearray(b"\xFF" * 496) + bytes(16)
            struct.pack_into("<BBHIQ", amap, 496, 0x84, 0x84, 0, crc(bytes(amap[:496])),
                             self.next_amap)
            self.f.write(amap)
            self.at += PAGE
            self.last_amap = self.next_amap
            self.next_amap += AMAP_SPAN
        return self.at

    def block(self, data, internal=False):
        """A data block (or, `internal`, a subnode list) of `data`."""
        b = self.bid(internal)
        size = (len(data) + BLOCK_TRAILER + 63) // 64 * 64
        ib = self.place(size, 64)
        chunk = bytearray(size)
        chunk[:len(data)] = data
        struct.pack_into("<HHIQ", chunk, size - BLOCK_TRAILER, len(data), signature(ib, b),
                         crc(data), b)
        self.f.write(chunk)
        self.at += size
        self.refs[b] = (ib, len(data))
        return b

    def node(self, nid, data, parent=0, subnodes=()):
        """A node of `data`, with `subnodes` [(nid, data)] in a list; a
        subnode whose data is None names a block that is not there."""
        sub = 0
        if subnodes:
            entries = b"".join(
                struct.pack("<QQQ", n, self.bid() if d is None else self.block(d), 0)
                for n, d in sorted(subnodes, key=lambda s: s[0]))
            sub = self.block(struct.pack("<BBHI", 2, 0, len(subnodes), 0) + entries, True)
        self.nodes.append((nid, self.block(data), sub, parent))

    def page(self, kind, entries, entry_size, level):
        ib = self.place(PAGE, PAGE)
        b = self.bid()
        body = bytearray(PAGE)
        raw = b"".join(entries)
        body[:len(raw)] = raw
        body[488:492] = bytes([len(entries), 488 // entry_size, entry_size, level])
        struct.pack_into("<BBH", body, 496, kind, kind, signature(ib, b))
        struct.pack_into("<IQ", body, 500, crc(bytes(body[:496])), b)
        self.f.write(body)
        self.at += PAGE
        return b, ib

    def tree(self, kind, leaves, leaf_size):
        """The pages of a B-tree of sorted (key, entry) leaves, a level of
        (key, child) entries above them until one page holds a level.
        Returns the root page's (bid, ib)."""
        level, size, items = 0, leaf_size, leaves
        while True:
            most = 488 // size
            pages = []
            for i in range(0, max(len(items), 1), most):
                chunk = items[i:i + most]
                b, ib = self.page(kind, [e for _, e in chunk], size, level)
                pages.append((chunk[0][0] if chunk else 0, b, ib))
            if len(pages) == 1:
                return pages[0][1], pages[0][2]
            items = [(k, struct.pack("<QQQ", k, b, ib)) for k, b, ib in pages]
            level, size = level + 1, 24

    def finish(self):
        """The block and node indexes, then the header."""
        bbt = self.tree(0x80, sorted((b, struct.pack("<QQHHI", b, ib, cb, 2, 0))
                                     for b, (ib, cb) in self.refs.items()), 24)
        nbt = self.tree(0x81, sorted((n, struct.pack("<QQQII", n, d, s, p, 0))
                                     for n, d, s, p in self.nodes), 32)
        header = bytearray(564)
        header[0:4] = b"!BDN"
        struct.pack_into("<2sHHBB", header, 8, b"SM", 23, 19, 1, 1)
        struct.pack_into("<QI", header, 32, self.next_bid, 1)
        for i in range(32):
            struct.pack_into("<I", header, 44 + 4 * i, 0x400)
        struct.pack_into("<IQQQQQQQQBBH", header, 180, 0, self.at, self.last_amap, 0, 0,
                         nbt[0], nbt[1], bbt[0], bbt[1], 2, 0, 0)
        header[256:512] = b"\xFF" * 256
        header[512] = 0x80
        header[513] = 0  # blocks not encoded
        struct.pack_into("<Q", header, 516, self.next_bid + 4)
        struct.pack_into("<I", header, 4, crc(bytes(header[8:8 + 471])))
        struct.pack_into("<I", header, 524, crc(bytes(header[8:8 + 516])))
        self.f.seek(0)
        self.f.write(header)


def folder_props(name, messages, folders):
    return {0x3001001F: name, 0x36020003: messages, 0x36030003: 0, 0x360A000B: folders > 0}


def add_folder(s, fid, parent, name, messages, folders):
    """The folder `fid` under `parent` with its three tables, its messages
    and, in turn, its folders."""
    folder_ids = [s.nid(NID_TYPE_NORMAL_FOLDER) for _ in folders]
    message_ids = [s.nid(NID_TYPE_NORMAL_MESSAGE) for _ in messages]
    s.node(fid, property_context(folder_props(name, len(messages), len(folders))), parent)
    s.node(fid + 11, table_context(folder_ids), fid)
    s.node(fid + 12, table_context(message_ids), fid)
    s.node(fid + 13, table_context([]), fid)
    for mid, (subject, body, attachments) in zip(message_ids, messages):
        props = {0x001A001F: "IPM.Note", 0x0037001F: subject, 0x1000001F: body,
                 0x0E070003: 0, 0x0E1B000B: bool(attachments)}
        sub = [(NID_RECIPIENT_TABLE, table_context([]))]
        attach_ids = []
        for i, (file_name, data) in enumerate(attachments):
            aid = (0x8000 + i) << 5 | NID_TYPE_ATTACHMENT
            attach_ids.append(aid)
            if data is None:
                sub.append((aid, None))
                continue
            sub.append((aid, property_context({0x37050003: 1, 0x3707001F: file_name,
                                               0x3704001F: file_name, 0x37010102: data,
                                               0x0E200003: len(data)})))
        if attachments:
            sub.append((NID_ATTACHMENT_TABLE, table_context(attach_ids)))
        s.node(mid, property_context(props), fid, sub)
    for sub_id, (sub_name, sub_messages, sub_folders) in zip(folder_ids, folders):
        add_folder(s, sub_id, fid, sub_name, sub_messages, sub_folders)


def write(f, folders):
    """Writes to the seekable file `f` the store of `folders` under its
    root folder: each (name, messages, folders), a message (subject, body,
    attachments) and an attachment (file name, bytes) of at most 3580
    bytes, or (file name, None) for one whose data block is missing. A
    heap holds 3580 bytes at most and a table's rows one heap: a body is
    at most 1790 characters, and a folder holds at most 397 messages."""
    s = store(f)
    s.node(NID_MESSAGE_STORE, property_context({0x3001001F: "Personal Folders",
                                                0x0FF90102: bytes(24)}))
    # The map of named properties, which the library wants before
    # anything: its GUIDs, one numeric entry, and no names.
    names = {0x00010003: 251, 0x00020102: bytes(16),
             0x00030102: struct.pack("<IHH", 0x8501, 2 << 1, 0), 0x00040102: b""}
    s.node(NID_NAME_TO_ID_MAP, property_context(names))
    add_folder(s, NID_ROOT_FOLDER, NID_ROOT_FOLDER, "", [], folders)
    s.finish()


def pst(folders):
    """The bytes of write()'s store of `folders`."""
    f = io.BytesIO()
    write(f, folders)
    return f.getvalue()
