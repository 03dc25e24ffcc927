#!/usr/bin/python3
"""Writes the mail and archive readers' corpus into the folder given:
compressed files and archives made by gzip, bzip2, xz, zstd, tar, cpio, 7z
and genisoimage (and RAR archives written by rar4 and rar5), with their
encrypted, truncated, damaged and nested copies, and an Outlook store
written by pst_write. Each holds known numbers (see
mail_archives_test.cpp). Given the folder of the shared Outlook
samples too, changed copies of its store (pst_patch): a card in a
message's body, and a damaged node index."""
import os
import shutil
import subprocess
import sys
import zipfile

import pst_patch
import pst_write
import rar4
import rar5

out = os.path.abspath(sys.argv[1])
samples = sys.argv[2] if len(sys.argv) > 2 else None
CARD = "Card 4111 1111 1111 1111, SSN 219-09-9999\n"
OTHER = "Amex 3782 822463 10005\n"


def path(*names):
    return os.path.join(out, *names)


def run(*args, cwd=None, stdin=None, stdout=subprocess.DEVNULL):
    subprocess.run(args, check=True, cwd=cwd, stdin=stdin, stdout=stdout,
                   stderr=subprocess.DEVNULL)


def write(name, data):
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path(name), mode) as f:
        f.write(data)


def read(name):
    with open(path(name), "rb") as f:
        return f.read()


def compress(tool, source, target):
    with open(path(source), "rb") as src, open(path(target), "wb") as dst:
        subprocess.run([tool, "-c"], check=True, stdin=src, stdout=dst,
                       stderr=subprocess.DEVNULL)


def tar(target, folder, flag=""):
    run("tar", "--sort=name", "-c" + flag + "f", path(target), "-C", path(folder), ".")


# The members: a note, and a second file in a subfolder.
tree = path("tree")
os.makedirs(os.path.join(tree, "sub"))
write("tree/note.txt", CARD)
write("tree/sub/amex.txt", OTHER)
write("note.txt", CARD)

# Bare compressed streams.
for tool, ext in (("gzip", "gz"), ("bzip2", "bz2"), ("xz", "xz"), ("zstd", "zst")):
    compress(tool, "note.txt", "note.txt." + ext)

# Archives, and compressed tars as one container each.
tar("bundle.tar", "tree")
for flag, ext in (("z", "gz"), ("j", "bz2"), ("J", "xz"), ("", "zst")):
    if ext == "zst":
        compress("zstd", "bundle.tar", "bundle.tar.zst")
    else:
        tar("bundle.tar." + ext, "tree", flag)
names = subprocess.run(["find", ".", "-type", "f"], cwd=tree, check=True,
                       capture_output=True).stdout
with open(path("bundle.cpio"), "wb") as f:
    subprocess.run(["cpio", "-o", "-H", "newc"], cwd=tree, input=names, stdout=f,
                   stderr=subprocess.DEVNULL, check=True)
run("7z", "a", "-bd", path("bundle.7z"), ".", cwd=tree)
run("genisoimage", "-quiet", "-R", "-o", path("bundle.iso"), tree)

# Encrypted: a 7z whose listing is encrypted too, and one whose members
# alone are.
run("7z", "a", "-bd", "-psecret", "-mhe=on", path("locked.7z"), ".", cwd=tree)
run("7z", "a", "-bd", "-psecret", path("locked_members.7z"), ".", cwd=tree)

# RAR: Debian has no free RAR writer, so rar4 writes stored members: a
# bundle, one whose first member has the encrypted flag set, and one whose
# second member's header does not match its CRC.
rar_members = [("note.txt", CARD.encode()), ("sub/amex.txt", OTHER.encode())]
write("bundle.rar", rar4.archive(rar_members))
write("locked.rar", rar4.archive([rar_members[0] + (rar4.ENCRYPTED,), rar_members[1]]))
write("damaged.rar", rar4.archive([rar_members[0], rar_members[1] + (0, True)]))
# RAR 5 (rar5): a bundle, one whose second header is damaged, one whose
# first member has the file encryption record, and one whose headers are
# encrypted.
write("bundle5.rar", rar5.archive(rar_members))
write("damaged5.rar", rar5.archive([rar_members[0], rar_members[1] + (True,)]))
write("locked5.rar", rar5.archive([rar_members[0] + (False, True), rar_members[1]]))
write("locked_headers5.rar", rar5.archive(rar_members, encrypted_headers=True))

# Damaged: a gzip cut in its last member's data, a tar.gz cut short, and an
# xz stream with a byte changed at its end.
big = CARD + "".join("line %d of filler text\n" % i for i in range(20000)) + OTHER
write("long.txt", big)
compress("gzip", "long.txt", "long.txt.gz")
write("cut.txt.gz", read("long.txt.gz")[: len(read("long.txt.gz")) // 2])
os.makedirs(path("longtree"))
shutil.copy(path("note.txt"), path("longtree", "a_note.txt"))
shutil.copy(path("long.txt"), path("longtree", "b_long.txt"))
tar("long.tar.gz", "longtree", "z")
write("cut.tar.gz", read("long.tar.gz")[: len(read("long.tar.gz")) // 2])
# The same two files as a zip, deflated, for a read that fails midway, and
# a stored filler after them, so that the last 64 KiB, where the end record
# is looked for, lie past b_long.txt.
with zipfile.ZipFile(path("long.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    for name in ("a_note.txt", "b_long.txt"):
        z.write(path("longtree", name), name)
    z.writestr("c_filler.txt", "filler text\n" * 8000, zipfile.ZIP_STORED)
damaged = bytearray(read("note.txt.xz"))
damaged[-20] ^= 0xFF
write("damaged.xz", bytes(damaged))

# A zip inside a tar: the zip's member is read at level 3.
with zipfile.ZipFile(path("inner.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("zipped.txt", OTHER)
os.makedirs(path("ziptree"))
shutil.copy(path("inner.zip"), path("ziptree", "inner.zip"))
tar("zip_in.tar", "ziptree")

# Nests: deep4.tar.gz holds containers down to level 4, whose member is
# read; deep5.tar.gz has one container more, which is not opened.
def nest(name, levels):
    inner = "note.txt"
    for level in range(levels, 1, -1):
        folder = path("nest%d" % level)
        os.makedirs(folder)
        shutil.copy(path(inner), folder)
        inner = "level%d.tar.gz" % level
        tar(inner, "nest%d" % level, "z")
        shutil.rmtree(folder)
    shutil.move(path(inner), path(name))


nest("deep4.tar.gz", 5)
nest("deep5.tar.gz", 6)

# Mail, made by Python's email and mailbox modules.
import email.generator
import email.message
import email.policy
import mailbox
from email.mime.application import MIMEApplication
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText


def eml(name, message):
    with open(path(name), "wb") as f:
        f.write(message.as_bytes(policy=email.policy.SMTP))


def letter(subject):
    m = MIMEMultipart()
    m["From"] = "Ann Example <ann@example.com>"
    m["To"] = "Bob Example <bob@example.com>"
    m["Subject"] = subject
    m["Date"] = "Sat, 19 Dec 2026 10:00:00 +0000"
    return m


# A message whose body is UTF-16 in base64, with a quoted-printable note
# and a zip attached as base64.
m = letter("=?utf-8?b?" + __import__("base64").b64encode(
    "SSN 219-09-9999 \u00e9".encode()).decode() + "?=")
body = MIMEText("", "plain")
body.set_payload(__import__("base64").encodebytes(CARD.encode("utf-16-le")).decode())
body.replace_header("Content-Type", 'text/plain; charset="utf-16le"')
body.replace_header("Content-Transfer-Encoding", "base64")
m.attach(body)
m.attach(MIMEText("Amex 3782=\n 822463 10005 caf\u00e9\n", "plain", "utf-8"))
m.get_payload()[1].replace_header("Content-Transfer-Encoding", "quoted-printable")
m.get_payload()[1].set_payload("Amex 3782=\n 822463 10005 caf=C3=A9\n")
zip_part = MIMEApplication(read("inner.zip"), "zip")
zip_part.add_header("Content-Disposition", "attachment", filename="inner.zip")
m.attach(zip_part)
gz_part = MIMEApplication(read("note.txt.gz"), "gzip")
gz_part.add_header("Content-Disposition", "attachment", filename="note.txt.gz")
m.attach(gz_part)
eml("letter.eml", m)

# The same message cut in its attachments, and an encrypted one.
whole = read("letter.eml")
write("cut.eml", whole[: whole.index(b"filename=\"inner.zip\"") + 200])
locked = letter("locked")
locked.set_type("multipart/encrypted")
locked.set_param("protocol", "application/pgp-encrypted")
control = MIMEApplication("Version: 1\n", "pgp-encrypted")
locked.attach(control)
locked.attach(MIMEApplication(b"-----BEGIN PGP MESSAGE-----\n...\n", "octet-stream"))
eml("locked.eml", locked)

# An mbox of two messages.
box = mailbox.mbox(path("two.mbox"))
for text in (CARD, OTHER):
    single = email.message.EmailMessage()
    single["From"] = "ann@example.com"
    single["To"] = "bob@example.com"
    single["Subject"] = "numbers"
    single.set_content(text)
    box.add(single)
box.flush()
box.close()

# A web page saved as .mht: multipart/related with quoted-printable HTML.
page = MIMEMultipart("related")
page["From"] = "<Saved by Windows Internet Explorer 8>"
page["Subject"] = "Account page"
page["MIME-Version"] = "1.0"
html = MIMEText("<html><body><p>Card 4111 1111 1111 1111</p></body></html>", "html", "utf-8")
page.attach(html)
eml("page.mht", page)

# Messages attached inside messages: to level 4 the innermost is read,
# one more is not opened.
def forwarded(levels):
    inner = email.message.EmailMessage()
    inner["From"] = "ann@example.com"
    inner["Subject"] = "innermost"
    inner.set_content(CARD)
    for _ in range(levels - 1):
        outer = letter("forwarded")
        outer.attach(MIMEMessage(inner))
        inner = outer
    return inner


eml("forward4.eml", forwarded(4))
eml("forward5.eml", forwarded(5))

# A store written by pst_write: a message whose body holds a card, with a
# text, a gzip and a zip attached, and one whose second attachment's data
# block is missing; a folder below holds one more message.
inbox = [("Card", CARD, [("amex.txt", OTHER.encode()), ("note.txt.gz", read("note.txt.gz")),
                         ("inner.zip", read("inner.zip"))]),
         ("Lost", OTHER, [("note.txt", CARD.encode()), ("lost.txt", None)])]
attached_folders = [
    ("Top of Personal Folders", [], [("Inbox", inbox, [("Kept", [("Below", CARD, [])], [])])])]
attached = pst_write.pst(attached_folders)
write("store_attached.pst", attached)
# The same store with its data blocks permuted, cyclic-encoded, and as an
# ANSI store.
write("store_permute.pst", pst_write.pst(attached_folders, crypt=pst_write.CRYPT_PERMUTE))
write("store_cyclic.pst", pst_write.pst(attached_folders, crypt=pst_write.CRYPT_CYCLIC))
write("store_ansi.pst", pst_write.pst(attached_folders, ansi=True))
# An offline store of 4 KiB pages, its blocks deflated where that makes
# them smaller, with one more message whose attachment's block does not
# inflate.
ost_inbox = inbox + [("Spoilt", CARD, [("spoilt.txt", pst_write.unreadable(CARD.encode() * 40))])]
write("store_ost.ost", pst_write.pst(
    [("Top of Personal Folders", [], [("Inbox", ost_inbox, [("Kept", [("Below", CARD, [])], [])])])],
    large=True))
# Two hundred messages in one: both its indexes take more than one page.
write("store_ost_many.ost", pst_write.pst(
    [("Top of Personal Folders", [],
      [("Inbox", [("Card %d" % i, CARD, []) for i in range(200)], [])])], large=True))
# The text attachment's block with one byte changed, its CRC left.
at = attached.index(OTHER.encode())
write("store_crc.pst", attached[:at] + b"B" + attached[at + 1:])
# Messages attached inside messages, a card in each body, down to one
# past the deepest level opened (the store's message is at level 2).
nested = ("Level 5", CARD, [])
for level in (4, 3):
    nested = ("Level %d" % level, CARD, [("note.txt", CARD.encode()), ("", nested)])
write("store_nested.pst", pst_write.pst(
    [("Top of Personal Folders", [], [("Inbox", [("Level 2", CARD, [("", nested)])], [])])]))
# Sixty messages, and one page of the block index in the middle damaged:
# the messages whose blocks it holds give a problem, the others are read.
many = pst_write.pst([("Top of Personal Folders", [],
                       [("Inbox", [("Card %d" % i, CARD, []) for i in range(60)], [])])])
write("store_index.pst", pst_patch.damage_block_index_leaf(many))

# The shared store, changed, when it is beside the checkout; the tests of
# these copies skip without it.
if samples and os.path.isfile(os.path.join(samples, "outlook.pst")):
    with open(os.path.join(samples, "outlook.pst"), "rb") as f:
        store = f.read()
    write("store_card.pst", pst_patch.replace_text(store, "This is a test outlook message.",
                                                   "Card 4111 1111 1111 1111 found."))
    write("store_damaged.pst", pst_patch.damage_node_index(store))
