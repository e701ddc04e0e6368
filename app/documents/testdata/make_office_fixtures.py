#!/usr/bin/env python3
"""Writes the Office and ZIP fixtures of the document text tests into the folder given as argument.

Ordinary documents come from zipfile; the hostile archives are ordinary ones with single fields patched
(flags, methods, sizes, offsets, end record), so each file breaks exactly one rule.
"""
import hashlib
import os
import struct
import sys
import zipfile
import zlib

OUT = sys.argv[1]
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
A = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"'
S = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'


def path(name):
    return os.path.join(OUT, name)


def write_zip(name, entries, comment=b"", method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path(name), "w", method) as archive:
        for entry in entries:
            if isinstance(entry, zipfile.ZipInfo):
                archive.writestr(entry, b"", compress_type=zipfile.ZIP_STORED)
            else:
                entry_name, data = entry
                archive.writestr(entry_name, data)
        archive.comment = comment
    return path(name)


def word(body):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            f'<w:document {W}><w:body>{body}</w:body></w:document>').encode()


def slide(text):
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            f'<p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" {A}>'
            f'<p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>{text}</a:t></a:r></a:p></p:txBody></p:sp>'
            '</p:spTree></p:cSld></p:sld>').encode()


CONTENT_TYPES = ('[Content_Types].xml', b'<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')

DOCX = [
    CONTENT_TYPES,
    ("word/document.xml", word('<w:p><w:r><w:t>第一段 Hello</w:t></w:r></w:p>'
                               '<w:p><w:r><w:t xml:space="preserve">  spaced  </w:t></w:r><w:r><w:t/></w:r></w:p>'
                               '<w:p><w:r><w:t><![CDATA[a < b]]> &amp; c</w:t></w:r></w:p>')),
    ("word/footnotes.xml", word('<w:p><w:r><w:t>脚注</w:t></w:r></w:p>')),
    ("word/styles.xml", word('<w:p><w:r><w:t>not read</w:t></w:r></w:p>')),
    ("word/media/image1.png", b"\x89PNG not really"),
]


def pptx_entries():
    return [
        CONTENT_TYPES,
        ("ppt/slides/slide10.xml", slide("Slide ten")),
        ("ppt/slides/slide2.xml", slide("Slide two")),
        ("ppt/slides/slide1.xml", slide("Slide one")),
        ("ppt/notesSlides/notesSlide1.xml", slide("Notes one")),
        ("ppt/slideLayouts/slideLayout1.xml", slide("layout")),
    ]


XLSX = [
    CONTENT_TYPES,
    ("xl/sharedStrings.xml", f'<sst {S}><si><t>Name</t></si><si><t> 张三 </t></si></sst>'.encode()),
    ("xl/worksheets/sheet1.xml", f'<worksheet {S}><sheetData><row><c t="s"><v>0</v></c><c><v>42</v></c></row>'
                                 '</sheetData></worksheet>'.encode()),
]


# --- field patching -------------------------------------------------------------------------------------

def end_record(data):
    at = data.rfind(b"PK\x05\x06")
    assert at >= 0
    return at


def central_headers(data):
    """(offset of each central header, its name) in order."""
    at = struct.unpack_from("<I", data, end_record(data) + 16)[0]
    result = []
    while data[at:at + 4] == b"PK\x01\x02":
        n, m, k = struct.unpack_from("<HHH", data, at + 28)
        result.append((at, data[at + 46:at + 46 + n]))
        at += 46 + n + m + k
    return result


def central_of(data, name):
    for at, entry in central_headers(data):
        if entry == name.encode():
            return at
    raise KeyError(name)


def local_of(data, name):
    return struct.unpack_from("<I", data, central_of(data, name) + 42)[0]


def patch(name, source, edits):
    data = bytearray(open(source, "rb").read())
    for edit in edits:
        edit(data)
    open(path(name), "wb").write(bytes(data))


def set16(offset_of, delta, value):
    return lambda d: struct.pack_into("<H", d, offset_of(d) + delta, value)


def set32(offset_of, delta, value):
    return lambda d: struct.pack_into("<I", d, offset_of(d) + delta, value)


# --- ordinary documents ---------------------------------------------------------------------------------

os.makedirs(OUT, exist_ok=True)
docx = write_zip("sample.docx", DOCX)
write_zip("sample.pptx", pptx_entries())
write_zip("sample.xlsx", XLSX)
write_zip("broken.docx", [CONTENT_TYPES, ("word/document.xml", b"<w:document><w:body><w:t>x</w:body>"),
                          ("word/footnotes.xml", word('<w:p><w:r><w:t>still here</w:t></w:r></w:p>'))])
write_zip("doctype.docx", [CONTENT_TYPES, ("word/document.xml",
          b'<?xml version="1.0"?><!DOCTYPE d [<!ENTITY e "boom">]><w:document ' + W.encode() +
          b'><w:t>&e;</w:t></w:document>')])
write_zip("extra_root.docx", [CONTENT_TYPES, ("word/document.xml", word("<w:t>a</w:t>") + b"<again/>")])
write_zip("latin1.docx", [CONTENT_TYPES, ("word/document.xml", word("<w:t>caf\xe9</w:t>").replace(
    "é".encode(), b"\xe9"))])
write_zip("comment.docx", DOCX, comment=b"c" * 65535)
write_zip("directory.docx", [zipfile.ZipInfo("word/")] + DOCX)

# --- hostile archives -----------------------------------------------------------------------------------

open(path("trailing.docx"), "wb").write(open(docx, "rb").read() + b"x")
open(path("tiny.docx"), "wb").write(b"PK\x05\x06" + b"\0" * 10)
patch("method12.docx", docx, [set16(lambda d: central_of(d, "word/document.xml"), 10, 12),
                              set16(lambda d: local_of(d, "word/document.xml"), 8, 12)])
patch("method14.docx", docx, [set16(lambda d: central_of(d, "word/document.xml"), 10, 14),
                              set16(lambda d: local_of(d, "word/document.xml"), 8, 14)])
patch("encrypted_central.docx", docx, [set16(lambda d: central_of(d, "word/document.xml"), 8, 1)])
patch("encrypted_local.docx", docx, [set16(lambda d: local_of(d, "word/document.xml"), 6, 1)])
patch("disk.docx", docx, [set16(lambda d: central_of(d, "word/document.xml"), 34, 1)])
patch("link.docx", docx, [set32(lambda d: central_of(d, "word/document.xml"), 38, 0xA1FF << 16)])
patch("local_past_end.docx", docx, [set32(lambda d: central_of(d, "word/document.xml"), 42, 0x7FFFFFF0)])
patch("no_local_signature.docx", docx, [set32(lambda d: local_of(d, "word/document.xml"), 0, 0x12345678)])
patch("crc.docx", docx, [set32(lambda d: central_of(d, "word/document.xml"), 16, 0xDEADBEEF)])
patch("announces_five.docx", docx, [set16(end_record, 8, 6), set16(end_record, 10, 6)])
patch("two_disks.docx", docx, [set16(end_record, 4, 1)])
patch("directory_past_end.docx", docx, [set32(end_record, 12, 0x00FFFFFF)])
for label, bad in [("dotdot", "word/../x.xml"), ("absolute", "/x.xml"), ("backslash", "a\\b.xml"),
                   ("tab", "a\tb.xml"), ("delete", "a\x7fb.xml")]:
    write_zip(f"name_{label}.docx", DOCX + [(bad, b"<x/>")])
with zipfile.ZipFile(path("duplicate.docx"), "w") as archive:
    import warnings
    warnings.simplefilter("ignore")
    for entry_name, data in DOCX + [DOCX[1]]:
        archive.writestr(entry_name, data)
many = [(f"f{i}.txt", b"") for i in range(4097)]
write_zip("entries_4097.docx", many, method=zipfile.ZIP_STORED)
# An end record claiming 4096 entries over a directory of 4097: the 4097th header is one too many.
patch("headers_4097.docx", path("entries_4097.docx"), [set16(end_record, 8, 4096), set16(end_record, 10, 4096)])

# A ZIP64 end record: the 32-bit offset holds its marker.
patch("zip64_end.docx", docx, [set32(end_record, 16, 0xFFFFFFFF)])


def zip64_entry_archive():
    """One stored entry whose central header keeps its sizes and offset in a ZIP64 extra block."""
    content = word("<w:t>zip64 sizes</w:t>")
    name = b"word/document.xml"
    crc = zlib.crc32(content)
    local = struct.pack("<IHHHHHIIIHH", 0x04034b50, 45, 0, 0, 0, 0, crc, len(content), len(content), len(name), 0)
    local += name + content
    extra = struct.pack("<HHQQQ", 0x0001, 24, len(content), len(content), 0)
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 45, 45, 0, 0, 0, 0, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                          len(name), len(extra), 0, 0, 0, 0, 0xFFFFFFFF) + name + extra
    end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 1, 1, len(central), len(local), 0)
    open(path("zip64_extra.docx"), "wb").write(local + central + end)


zip64_entry_archive()


def bomb(name, expanded, declared):
    """An XML entry whose deflate stream expands to `expanded` bytes while declaring `declared`."""
    source = path(name + ".tmp")
    write_zip(name + ".tmp", [CONTENT_TYPES, ("word/document.xml", b" " * expanded)])
    patch(name, source, [set32(lambda d: central_of(d, "word/document.xml"), 24, declared)])
    os.remove(source)


bomb("bomb_within.docx", 10 * 1024 * 1024, 1024)
bomb("bomb_past.docx", 20 * 1024 * 1024, 1024)
write_zip("two_45mib.pptx", [CONTENT_TYPES, ("ppt/media/a.bin", b"\0" * (45 << 20)),
                             ("ppt/media/b.bin", b"\0" * (45 << 20)), ("ppt/slides/slide1.xml", slide("after"))])
write_zip("video_70mib.pptx", [CONTENT_TYPES, ("ppt/media/video.mp4", b"\0" * (70 << 20))])


# --- a PDF that needs a user password (standard security handler, revision 2, RC4 40 bit) -----------------

def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for byte in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


PAD = bytes.fromhex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A")


def password_pdf():
    user, owner, file_id, permissions = b"secret", b"owner", bytes(16), -4
    owner_key = hashlib.md5((owner + PAD)[:32]).digest()[:5]
    o_value = rc4(owner_key, (user + PAD)[:32])
    key = hashlib.md5((user + PAD)[:32] + o_value + struct.pack("<i", permissions) + file_id).digest()[:5]
    u_value = rc4(key, PAD)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        b"<< /Filter /Standard /V 1 /R 2 /O <" + o_value.hex().encode() + b"> /U <" + u_value.hex().encode() +
        b"> /P " + str(permissions).encode() + b" >>",
    ]
    body = b"%PDF-1.4\n"
    offsets = []
    for number, content in enumerate(objects, 1):
        offsets.append(len(body))
        body += f"{number} 0 obj\n".encode() + content + b"\nendobj\n"
    xref = len(body)
    body += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for offset in offsets:
        body += f"{offset:010d} 00000 n \n".encode()
    body += (f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R /Encrypt 4 0 R /ID [<{file_id.hex()}> "
             f"<{file_id.hex()}>] >>\nstartxref\n{xref}\n%%EOF\n").encode()
    open(path("password.pdf"), "wb").write(body)


password_pdf()


# --- AcroForm text fields: one with its appearance stream, one that the viewer must draw itself --------------

def write_pdf(name, objects, trailer_extra=b""):
    body = b"%PDF-1.4\n"
    offsets = []
    for number, content in enumerate(objects, 1):
        offsets.append(len(body))
        body += f"{number} 0 obj\n".encode() + content + b"\nendobj\n"
    xref = len(body)
    body += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for offset in offsets:
        body += f"{offset:010d} 00000 n \n".encode()
    body += (f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R ".encode() + trailer_extra +
             f" >>\nstartxref\n{xref}\n%%EOF\n".encode())
    open(path(name), "wb").write(body)


def stream(dictionary, data):
    return dictionary[:-2] + f" /Length {len(data)} >>\nstream\n".encode() + data + b"\nendstream"


def form_pdf(name, with_appearance):
    # A filled box so the test can find the field whatever font the viewer picks for the value.
    appearance = b"0 0 0 rg 0 0 200 40 re f 1 1 1 rg BT /Helv 18 Tf 10 12 Td (Filled) Tj ET"
    field = (b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Filled value) /Rect [50 700 250 740] "
             b"/P 3 0 R /F 4 /DA (/Helv 18 Tf 0 0 0 rg) /MK << /BG [0 0 0] >>" +
             (b" /AP << /N 6 0 R >>" if with_appearance else b"") + b" >>")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DR << /Font << /Helv 5 0 R >> >> "
        b"/DA (/Helv 0 Tf 0 g)" + (b"" if with_appearance else b" /NeedAppearances true") + b" >> >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Annots [4 0 R] >>",
        field,
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        stream(b"<< /Type /XObject /Subtype /Form /BBox [0 0 200 40] /Resources << /Font << /Helv 5 0 R >> >> >>",
               appearance),
    ]
    write_pdf(name, objects)


form_pdf("form.pdf", True)
form_pdf("form_no_appearance.pdf", False)
