#!/usr/bin/env python3
"""Writes the restage test corpus: hostile and well-formed ZIP archives and payload seal vectors.

Shares no code with the helper: archives come from Python's zipfile (and a small writer of its own
for the bulk and ZIP64 cases), patched byte by byte where a case needs a header no writer makes;
seal vectors from json.dumps and hashlib.

  make_restage_corpus.py --out DIR

DIR/cases.tsv lists one archive a line: file name, the stage where it must fail (init: reader
set-up; plan: the extraction plan; extract: extracting entry 0; ok: plans and extracts) and the
expected message (plan cases only). DIR/seal_vectors.json holds the seal cases.
"""

import argparse
import hashlib
import io
import json
import os
import struct
import zipfile
import warnings
import zlib

warnings.simplefilter("ignore")  # zipfile warns about the duplicate names the corpus wants

CASES = []


def case(name, stage, message=""):
    CASES.append((name, stage, message))


def zip_of(entries, **kwargs):
    """entries: (name, data) or ZipInfo-building tuples through zipfile."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression=zipfile.ZIP_DEFLATED, **kwargs) as archive:
        for entry in entries:
            if isinstance(entry, zipfile.ZipInfo):
                archive.writestr(entry, b"")
            else:
                name, data = entry
                archive.writestr(name, data)
    return bytearray(buffer.getvalue())


def central_offset(archive):
    return archive.rfind(b"PK\x01\x02")


def first_central(archive):
    return archive.find(b"PK\x01\x02")


def patch(archive, old, new):
    assert len(old) == len(new) and archive.count(old) >= 1
    return bytearray(bytes(archive).replace(old, new))


def raw_zip(entries, force_zip64_end=False):
    """A writer of its own for what zipfile will not make: ZIP64 sizes that the data does not
    have, empty names, many entries fast. entries: dicts with name, data, and optional method,
    flags, external, declared (uncompressed size), crc."""
    local = bytearray()
    central = bytearray()
    for entry in entries:
        name = entry["name"]
        data = entry.get("data", b"")
        method = entry.get("method", 0)
        stored = zlib.compress(data)[2:-4] if method == 8 else data
        crc = entry.get("crc", zlib.crc32(data))
        declared = entry.get("declared", len(data))
        offset = len(local)
        wide = declared >= 0xFFFFFFFF or len(stored) >= 0xFFFFFFFF or offset >= 0xFFFFFFFF
        extra = b""
        if wide:
            extra = struct.pack("<HHQQQ", 1, 24, declared, len(stored), offset)
        flags = entry.get("flags", 0)
        local += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45 if wide else 20, flags, method, 0, 0x21, crc,
                             0xFFFFFFFF if wide else len(stored), 0xFFFFFFFF if wide else declared, len(name), 0)
        local += name + stored
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, entry.get("made_by", 0x031E), 45 if wide else 20,
                               flags, method, 0, 0x21, crc, 0xFFFFFFFF if wide else len(stored),
                               0xFFFFFFFF if wide else declared, len(name), len(extra), 0, 0, 0,
                               entry.get("external", 0), 0xFFFFFFFF if wide else offset)
        central += name + extra
    out = bytearray(local)
    central_at = len(out)
    out += central
    count = len(entries)
    if force_zip64_end or count >= 0xFFFF:
        record_at = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, len(central), central_at)
        out += struct.pack("<IIQI", 0x07064B50, 0, record_at, 1)
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    else:
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), central_at, 0)
    return out


def bulk(count, force_zip64_end=False):
    return raw_zip([{"name": b"d%03d/f%06d" % (i % 100, i)} for i in range(count)], force_zip64_end)


def write_archives(out):
    def put(name, archive, stage, message=""):
        with open(os.path.join(out, name + ".zip"), "wb") as handle:
            handle.write(archive)
        case(name + ".zip", stage, message)

    count = "ZIP entry count limit exceeded"
    method = "ZIP encrypted or unsupported method rejected"
    kind = "ZIP symlink, reparse, hardlink, or unsupported type rejected"
    canonical = "ZIP directory path is not canonical"
    malformed = "ZIP absolute, drive, UNC, ADS, or malformed path rejected"
    traversal = "ZIP traversal or non-canonical segment rejected"
    segment = "ZIP reserved, device, trailing, or invalid segment rejected"
    control = "ZIP root control-plane name rejected"
    duplicate = "ZIP duplicate or case-insensitive collision rejected"
    parent = "ZIP case-insensitive parent collision rejected"

    # Counts.
    put("empty", zip_of([]), "plan", count)
    put("count_100000", bulk(100000), "ok")
    put("count_100001", bulk(100001), "plan", count)
    put("zip64_70000", bulk(70000), "ok")

    # Methods and types.
    archive = zip_of([("secret.txt", b"x" * 40)])
    flags_at = first_central(archive) + 8
    archive[flags_at] |= 1
    put("encrypted", archive, "plan", method)
    put("method_12", raw_zip([{"name": b"m12.bin", "method": 12, "data": b"abc"}]), "plan", method)
    put("strong_encryption_bit", raw_zip([{"name": b"s.bin", "flags": 0x40, "data": b"abc"}]), "plan", method)
    put("symlink", raw_zip([{"name": b"link", "external": 0o120777 << 16, "data": b"target"}]), "plan", kind)
    put("reparse_bit", raw_zip([{"name": b"rp.txt", "external": 0x400, "data": b"x"}]), "plan", kind)
    put("fifo_type", raw_zip([{"name": b"fifo", "external": 0o010644 << 16}]), "plan", kind)
    put("directory_with_data", raw_zip([{"name": b"dir/", "external": (0o040755 << 16) | 0x10, "data": b"y" * 512}]),
        "plan", kind)

    # Directory spellings.
    put("directory_double_slash", raw_zip([{"name": b"dir//", "external": 0x10}]), "plan", canonical)
    put("dos_directory_without_slash", raw_zip([{"name": b"dir", "external": 0x10}]), "plan", canonical)

    # Path rule.
    put("traversal", zip_of([("../evil.txt", b"x")]), "plan", traversal)
    put("inner_dot_segment", zip_of([("a/./b.txt", b"x")]), "plan", traversal)
    put("empty_segment", zip_of([("a//b.txt", b"x")]), "plan", traversal)
    put("absolute", patch(zip_of([("Xetc/passwd", b"x")]), b"Xetc/passwd", b"/etc/passwd"), "plan", malformed)
    put("drive", zip_of([("C:/x.txt", b"x")]), "plan", malformed)
    put("backslash", patch(zip_of([("aXb.txt", b"x")]), b"aXb.txt", b"a\\b.txt"), "plan", malformed)
    put("ads_colon", zip_of([("file.txt:stream", b"x")]), "plan", malformed)
    put("device_aux", zip_of([("aux.json", b"x")]), "plan", segment)
    put("device_nested_lpt9", zip_of([("sub/lpt9", b"x")]), "plan", segment)
    put("device_com7_mixed_case", zip_of([("Com7.log", b"x")]), "plan", segment)
    put("device_clock", zip_of([("clock$", b"x")]), "plan", segment)
    put("not_devices", zip_of([("lpt0", b"x"), ("com10", b"x"), ("CONSOLE", b"x"), ("con_", b"x")]), "ok")
    put("trailing_dot", zip_of([("name.", b"x")]), "plan", segment)
    put("trailing_space", zip_of([("dir /file", b"x")]), "plan", segment)
    put("forbidden_character", zip_of([("what?.txt", b"x")]), "plan", segment)
    put("control_character", patch(zip_of([("aXb", b"x")]), b"aXb", b"a\x01b"), "plan", segment)
    put("long_segment", zip_of([("s" * 256, b"x")]), "plan", segment)
    put("depth_256", zip_of([("/".join(["a"] * 256), b"x")]), "ok")
    put("depth_257", zip_of([("/".join(["a"] * 257), b"x")]), "plan", "ZIP path depth rejected")

    # Control-plane names: refused at the top in any letter case, allowed below it.
    put("control_artifact", zip_of([(".palisor_artifact.zip", b"x")]), "plan", control)
    put("control_manifest_upper", zip_of([(".PALISOR_RELEASE_MANIFEST.JSON", b"x")]), "plan", control)
    put("control_provenance_mixed", zip_of([(".Palisor_Stage_Provenance.Json", b"x")]), "plan", control)
    put("control_nested", zip_of([("sub/.palisor_artifact.zip", b"x"), ("sub/.PALISOR_STAGE_PROVENANCE.JSON", b"x")]),
        "ok")

    # Collisions.
    put("implied_then_explicit", zip_of([("a/b.txt", b"x"), ("a/", b"")]), "ok")
    put("explicit_twice", zip_of([("a/b.txt", b"x"), ("a/", b""), ("a/", b"")]), "plan", duplicate)
    put("case_collision", zip_of([("Readme.txt", b"1"), ("README.TXT", b"2")]), "plan", duplicate)
    put("case_collision_reversed", zip_of([("README.TXT", b"2"), ("Readme.txt", b"1")]), "plan", duplicate)
    put("case_collision_non_ascii", zip_of([("\u00c9t\u00e9.txt", b"1"), ("\u00e9t\u00e9.txt", b"2")]), "plan",
        duplicate)
    put("duplicate_file", zip_of([("same.txt", b"1"), ("same.txt", b"2")]), "plan", duplicate)
    put("parent_case_collision", zip_of([("A/x", b"1"), ("a/y", b"2")]), "plan", parent)
    put("file_then_child", zip_of([("a", b"1"), ("a/y", b"2")]), "plan", parent)
    put("child_then_file", zip_of([("a/y", b"2"), ("a", b"1")]), "plan", duplicate)
    put("directory_over_file", zip_of([("a", b"1"), ("a/", b"")]), "plan", duplicate)

    # Names.
    put("cp437_name", patch(zip_of([("cafX.txt", b"x")]), b"cafX.txt", b"caf\x82.txt"), "plan",
        "ZIP path is not valid UTF-8")
    put("encoded_surrogate", patch(zip_of([("sXXX.txt", b"x")]), b"sXXX.txt", b"s\xed\xa0\x80.txt"), "plan",
        "ZIP path is not valid UTF-8")
    put("inner_nul", patch(zip_of([("aXb.txt", b"x")]), b"aXb.txt", b"a\x00b.txt"), "plan",
        "ZIP filename encoding rejected")
    put("empty_name", raw_zip([{"name": b""}]), "plan", "ZIP filename length rejected")
    put("name_over_32767_bytes", raw_zip([{"name": b"n" * 40000}]), "plan", "ZIP filename length rejected")
    put("name_of_32767_bytes", raw_zip([{"name": b"/".join([b"s" * 127] * 256)}]), "ok")
    put("name_of_32768_bytes", raw_zip([{"name": b"/".join([b"s" * 127] * 255 + [b"s" * 128])}]), "plan",
        "ZIP filename length rejected")

    # Sizes (declared through ZIP64; nothing of them is ever inflated in planning).
    put("size_4gib", raw_zip([{"name": b"big.bin", "method": 8, "data": b"", "declared": 0x100000000}]), "ok_plan")
    put("size_4gib_plus_1", raw_zip([{"name": b"big.bin", "method": 8, "data": b"", "declared": 0x100000001}]),
        "plan", "ZIP single-entry expansion limit exceeded")
    put("total_over_8gib", raw_zip([{"name": b"b%d.bin" % i, "method": 8, "declared": 0x100000000} for i in range(3)]),
        "plan", "ZIP total expansion limit exceeded")

    # Reader: records and ranges outside the archive, streams that lie about their size or CRC.
    good = zip_of([("a/b.txt", b"hello " * 200), ("c.bin", bytes(range(256)) * 8)])
    put("well_formed", good, "ok")
    put("truncated_end", good[:-5], "init")
    archive = bytearray(good)
    end = archive.rfind(b"PK\x05\x06")
    archive[end + 16:end + 20] = struct.pack("<I", len(archive) + 100)
    put("central_offset_past_end", archive, "init")
    archive = bytearray(good)
    archive[end + 12:end + 16] = struct.pack("<I", 0x7FFFFFFF)
    put("central_size_past_end", archive, "init")
    archive = bytearray(good)
    archive[end + 10:end + 12] = struct.pack("<H", 5000)
    archive[end + 8:end + 10] = struct.pack("<H", 5000)
    put("count_beyond_central_bytes", archive, "init")
    archive = bulk(3, force_zip64_end=True)
    locator = archive.rfind(b"PK\x06\x07")
    archive[locator + 8:locator + 16] = struct.pack("<Q", len(archive) * 4)
    put("zip64_locator_past_end", archive, "init")
    archive = bytearray(good)
    archive[first_central(archive) + 42:first_central(archive) + 46] = struct.pack("<I", len(archive) + 1)
    put("local_offset_past_end", archive, "plan", method)
    archive = bytearray(good)
    archive[first_central(archive) + 42:first_central(archive) + 46] = struct.pack("<I", 7)
    put("local_offset_not_a_header", archive, "extract")
    put("inflates_beyond_size", raw_zip([{"name": b"bomb.bin", "method": 8, "data": b"z" * 100000, "declared": 1000}]),
        "extract")
    put("wrong_crc", raw_zip([{"name": b"crc.bin", "method": 8, "data": b"q" * 5000, "crc": 0x12345678}]), "extract")
    put("stored_size_mismatch", raw_zip([{"name": b"s.bin", "data": b"x" * 100, "declared": 50}]), "extract")


def seal_document(package, descriptor, artifact, entries):
    listed = []
    for entry in sorted(entries, key=lambda e: e["path"].encode("utf-8")):
        item = {"kind": entry["kind"], "length": entry.get("length", 0), "path": entry["path"]}
        if entry["kind"] == "file":
            item["sha256"] = hashlib.sha256(entry["content"].encode("utf-8")).hexdigest()
            item["length"] = len(entry["content"].encode("utf-8"))
        listed.append(item)
    document = {"artifactSha256": artifact, "descriptorSha256": descriptor, "entries": listed, "packageId": package,
                "schemaVersion": 1}
    return json.dumps(document, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


def write_seal_vectors(out):
    descriptor = hashlib.sha256(b"descriptor").hexdigest()
    artifact = hashlib.sha256(b"artifact").hexdigest()
    trees = {
        "small": [
            {"path": "app", "kind": "directory"},
            {"path": "app/zota_qx.exe", "kind": "file", "content": "MZ binary"},
            {"path": "app/data", "kind": "directory"},
            {"path": "app/data/\u6821\u56ed.json", "kind": "file", "content": "{\"a\":1}"},
            {"path": "empty.txt", "kind": "file", "content": ""},
            {"path": "sp ace & semi;colon", "kind": "file", "content": "escape"},
            {"path": "empty-folder", "kind": "directory"},
        ],
        "single_file": [{"path": "a.txt", "kind": "file", "content": "a"}],
    }
    packages = {"small": "palisor.desktop", "single_file": "pkg \"quoted\" back\\slash \u0001 \u6821"}
    vectors = []
    for name, tree in trees.items():
        package = packages[name]
        document = seal_document(package, descriptor, artifact, tree)
        vectors.append({"name": name, "packageId": package, "descriptorSha256": descriptor,
                        "artifactSha256": artifact, "tree": tree, "document": document,
                        "sealSha256": hashlib.sha256(document.encode("utf-8")).hexdigest()})
    with open(os.path.join(out, "seal_vectors.json"), "w", encoding="utf-8") as handle:
        json.dump(vectors, handle, ensure_ascii=False, indent=1, sort_keys=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    arguments = parser.parse_args()
    os.makedirs(arguments.out, exist_ok=True)
    write_archives(arguments.out)
    write_seal_vectors(arguments.out)
    with open(os.path.join(arguments.out, "cases.tsv"), "w", encoding="utf-8") as handle:
        for name, stage, message in CASES:
            handle.write("%s\t%s\t%s\n" % (name, stage, message))


if __name__ == "__main__":
    main()
