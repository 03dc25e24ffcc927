#!/usr/bin/python3
"""Writes the document readers' corpus into the folder given: office
documents made by python-docx, openpyxl and LibreOffice, UTF-16 texts made
by iconv, PDFs made by qpdf from a small hand-written one, and their
encrypted, damaged and nested copies; PDFs with files attached by qpdf
and by a file attachment annotation. Each holds known numbers (see
formats_test.cpp)."""
import io
import os
import shutil
import subprocess
import sys
import time
import zipfile

import docx
import msoffcrypto
import openpyxl
import uno
from com.sun.star.beans import NamedValue, PropertyValue

out = sys.argv[1]


def path(name):
    return os.path.join(out, name)


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def rewrite_zip(source, target, change):
    """Copies the zip `source` to `target`, each member's bytes through
    change(name, data)."""
    with zipfile.ZipFile(source) as src, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            dst.writestr(info, change(info.filename, src.read(info.filename)))


def zip_of(target, members):
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members.items():
            z.writestr(name, data)


def pdf_of(objects):
    """A PDF of the numbered objects (the first the catalogue), and where
    its cross-reference table begins."""
    pdf = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(pdf))
        pdf += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(pdf)
    pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        pdf += b"%010d 00000 n \n" % offset
    pdf += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    return pdf, xref


def encrypt_with_libreoffice(copies, password):
    """Saves each (source, target, filter) as LibreOffice does with a
    password (ECMA-376 standard encryption), through one headless
    LibreOffice driven over UNO."""
    pipe = "kivrane-documents-%d" % os.getpid()
    office = subprocess.Popen(
        ["soffice", "-env:UserInstallation=file://" + path("lo-crypt-profile"), "--headless",
         "--invisible", "--norestore", "--accept=pipe,name=%s;urp;" % pipe],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext(
        "com.sun.star.bridge.UnoUrlResolver", local)
    remote = None
    for _ in range(600):
        try:
            remote = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            break
        except Exception:
            time.sleep(0.1)
    desktop = remote.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", remote)

    def value(name, v):
        p = PropertyValue()
        p.Name, p.Value = name, v
        return p

    def named(name, v):
        n = NamedValue()
        n.Name, n.Value = name, v
        return n

    keys = uno.Any("[]com.sun.star.beans.NamedValue",
                   (named("OOXPassword", password), named("CryptoType", "Standard")))
    crypt = uno.createUnoStruct("com.sun.star.beans.PropertyValue", "EncryptionData", 0, keys, 0)
    try:
        for source, target, filter_name in copies:
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0,
                                               (value("Hidden", True),))
            doc.storeToURL(uno.systemPathToFileUrl(target),
                           (value("FilterName", filter_name), crypt))
            doc.close(True)
    finally:
        try:
            desktop.terminate()
        except Exception:
            pass
        office.wait()
        shutil.rmtree(path("lo-crypt-profile"), ignore_errors=True)
    # msoffcrypto-tool opens each with the password: they are what Office
    # itself would need a password for.
    for _, target, _ in copies:
        with open(target, "rb") as f:
            office_file = msoffcrypto.OfficeFile(f)
            office_file.load_key(password=password)
            office_file.decrypt(io.BytesIO())


# Word: a card split over two runs, an SSN in a table cell, and a Greek
# letter, so that the legacy .doc LibreOffice makes keeps its text as UTF-16.
d = docx.Document()
p = d.add_paragraph()
p.add_run("Card \u03a9: 4111 1111")
p.add_run(" 1111 1111").bold = True
table = d.add_table(rows=1, cols=2)
table.cell(0, 0).text = "SSN"
table.cell(0, 1).text = "219-09-9999"
d.add_paragraph("end of the letter")
d.save(path("letter.docx"))

# Excel: a card and an SSN kept as numbers, a card as text.
wb = openpyxl.Workbook()
ws = wb.active
ws["A1"] = 5500000000000004
ws["A2"] = 219099998
ws["A3"] = "6011 0000 0000 0004"
ws["B1"] = 12.5
wb.save(path("sheet.xlsx"))

# PowerPoint, by hand: a card split over two runs of one paragraph.
slide = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<p:sld xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
    'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main">'
    "<p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>Card 3400 000000</a:t></a:r>"
    "<a:r><a:t> 00009</a:t></a:r></a:p><a:p><a:r><a:t>next</a:t></a:r></a:p>"
    "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>")
zip_of(path("slides.pptx"), {
    "[Content_Types].xml": '<?xml version="1.0"?><Types '
                           'xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
    "ppt/slides/slide1.xml": slide,
})

# OpenDocument and legacy Office copies through LibreOffice.
profile = "file://" + path("lo-profile")
for target, sources in (("odt", ["letter.docx"]), ("ods", ["sheet.xlsx"]),
                        ("doc", ["letter.docx"]), ("xls", ["sheet.xlsx"])):
    run("soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", target,
        "--outdir", out, *[path(s) for s in sources])
shutil.rmtree(path("lo-profile"), ignore_errors=True)

# A presentation in OpenDocument, by hand.
zip_of(path("slides.odp"), {
    "mimetype": "application/vnd.oasis.opendocument.presentation",
    "content.xml": '<?xml version="1.0"?><office:document-content '
                   'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
                   'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
                   'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body>'
                   '<office:presentation><draw:page><draw:frame><draw:text-box><text:p>'
                   'Card 4012 8888<text:span> 8888 1881</text:span></text:p></draw:text-box>'
                   '</draw:frame></draw:page></office:presentation></office:body>'
                   '</office:document-content>',
})

# An OpenDocument text whose parts are encrypted, as its manifest says.
zip_of(path("encrypted.odt"), {
    "mimetype": "application/vnd.oasis.opendocument.text",
    "META-INF/manifest.xml": '<?xml version="1.0"?><manifest:manifest '
                             'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">'
                             '<manifest:file-entry manifest:full-path="content.xml">'
                             '<manifest:encryption-data manifest:checksum="AAAA"/>'
                             '</manifest:file-entry></manifest:manifest>',
    "content.xml": os.urandom(200),
})

# Word and Excel documents encrypted with a password by LibreOffice.
encrypt_with_libreoffice([(path("letter.docx"), path("encrypted.docx"), "MS Word 2007 XML"),
                          (path("sheet.xlsx"), path("encrypted.xlsx"), "Calc MS Excel 2007 XML")],
                         "secret")

# Damaged copies: the document text cut in the middle of its XML, after the
# first paragraph; a legacy workbook cut in half.
rewrite_zip(path("letter.docx"), path("damaged.docx"),
            lambda name, data: data[:data.find(b"</w:p>") + 40] if name == "word/document.xml"
            else data)
# A Word document cut short in the middle of its text's compressed data,
# and one whose central directory is lost (cut where it starts).
with open(path("letter.docx"), "rb") as f:
    letter = f.read()
with zipfile.ZipFile(path("letter.docx")) as z:
    text = z.getinfo("word/document.xml")
    data = text.header_offset + 30 + len(text.filename.encode()) + len(text.extra)
    cut_at = data + text.compress_size * 3 // 4
with open(path("cut_member.docx"), "wb") as f:
    f.write(letter[:cut_at])
with open(path("no_directory.docx"), "wb") as f:
    f.write(letter[:letter.find(b"PK\x01\x02")])
with open(path("sheet.xls"), "rb") as f:
    whole = f.read()
with open(path("damaged.xls"), "wb") as f:
    f.write(whole[:len(whole) // 2])

# A zip member encrypted with a password.
with open(path("secret.txt"), "w") as f:
    f.write("card 4111 1111 1111 1111\n")
run("zip", "-q", "-j", "-P", "password", path("locked.zip"), path("secret.txt"))

# Nests: a Word document inside a zip inside a Word document, and a text
# and a document inside four zips, one inside the other.
with open(path("letter.docx"), "rb") as f:
    letter = f.read()
inner = path("inner.zip")
zip_of(inner, {"letter.docx": letter})
with open(inner, "rb") as f:
    inner_bytes = f.read()
rewrite_zip(path("sheet.xlsx"), path("nested.xlsx"), lambda name, data: data)
with zipfile.ZipFile(path("nested.xlsx"), "a") as z:
    z.writestr("xl/embeddings/package.zip", inner_bytes)
level = {"note.txt": b"card 4111 1111 1111 1111\n", "letter.docx": letter}
for depth in range(4, 0, -1):
    zip_of(path("depth%d.zip" % depth), level)
    with open(path("depth%d.zip" % depth), "rb") as f:
        level = {"depth%d.zip" % depth: f.read()}

# UTF-16 texts as PowerShell and Notepad write them: with and without a
# byte-order mark, in both byte orders; and one cut in the middle.
text = "Name,SSN,Card\r\nAda,219-09-9999,4111 1111 1111 1111\r\n" * 3
with open(path("plain.txt"), "w") as f:
    f.write(text)
for name, charset in (("bom.txt", "UTF-16"), ("le.txt", "UTF-16LE"), ("be.txt", "UTF-16BE")):
    with open(path(name), "wb") as f:
        f.write(subprocess.run(["iconv", "-f", "UTF-8", "-t", charset, path("plain.txt")],
                               check=True, capture_output=True).stdout)
with open(path("le.txt"), "rb") as f:
    le = f.read()
with open(path("cut.txt"), "wb") as f:
    f.write(le[:len(le) // 2 + 1])

# PDFs: a small one by hand, compressed by qpdf, then encrypted with a
# user password, and one whose cross-reference table is lost.
content = b"BT /F1 12 Tf 72 720 Td (Card 4111 1111 1111 1111) Tj ET"
objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
    b"/Resources << /Font << /F1 5 0 R >> >> >>",
    b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
]
pdf, xref = pdf_of(objects)
with open(path("hand.pdf"), "wb") as f:
    f.write(pdf)
run("qpdf", "--compress-streams=y", "--object-streams=generate", path("hand.pdf"),
    path("page.pdf"))
run("qpdf", "--encrypt", "user", "owner", "256", "--", path("page.pdf"), path("encrypted.pdf"))
with open(path("noxref.pdf"), "wb") as f:
    f.write(pdf[:xref] + b"trailer\n<< /Root 1 0 R >>\n%%EOF\n")
os.remove(path("hand.pdf"))

# A PDF of many pages, to be read in shares of its pages: a number on most
# pages, text enough for pieces to be cut inside a share, and a Word
# document attached, read after the last page.
pages = 80
report = [b"<< /Type /Catalog /Pages 2 0 R >>",
          b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
               b" ".join(b"%d 0 R" % (3 + 2 * i) for i in range(pages)), pages)]
for i in range(pages):
    lines = ["BT /F1 9 Tf 11 TL 50 760 Td"]
    for k in range(30):
        text = "Page %d line %d of a long report, with words" % (i + 1, k)
        if k == i % 30 and i % 5 != 4:
            text += " card 4111 1111 1111 1111" if i % 2 else " SSN 078-05-1120"
        lines.append("(%s) '" % text)
    lines.append("ET")
    drawn = "\n".join(lines).encode()
    report += [b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
               b"/Resources << /Font << /F1 %d 0 R >> >> >>" % (4 + 2 * i, 3 + 2 * pages),
               b"<< /Length %d >>\nstream\n" % len(drawn) + drawn + b"\nendstream"]
report.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
report_pdf, _ = pdf_of(report)
with open(path("hand.pdf"), "wb") as f:
    f.write(report_pdf)
run("qpdf", "--compress-streams=y", "--object-streams=generate", path("hand.pdf"),
    path("pages.pdf"), "--add-attachment", path("letter.docx"), "--")
os.remove(path("hand.pdf"))

# Files attached to a PDF: a Word document, attached by qpdf; 2 MiB of
# text that deflates to a few KiB, past the tests' member limit; and a
# note attached by a page's file attachment annotation.
run("qpdf", path("page.pdf"), path("attached.pdf"), "--add-attachment", path("letter.docx"), "--")
with open(path("filler.txt"), "w") as f:
    f.write("0" * (2 << 20))
run("qpdf", path("page.pdf"), path("bomb.pdf"), "--add-attachment", path("filler.txt"), "--")
os.remove(path("filler.txt"))
note = b"SSN 219-09-9999\n"
objects[2] = objects[2].replace(b"/Contents 4 0 R", b"/Contents 4 0 R /Annots [6 0 R]")
objects += [
    b"<< /Type /Annot /Subtype /FileAttachment /Rect [72 600 90 618] /FS 7 0 R >>",
    b"<< /Type /Filespec /F (note.txt) /EF << /F 8 0 R >> >>",
    b"<< /Type /EmbeddedFile /Length %d >>\nstream\n" % len(note) + note + b"\nendstream",
]
pdf, xref = pdf_of(objects)
with open(path("annotated.pdf"), "wb") as f:
    f.write(pdf)
