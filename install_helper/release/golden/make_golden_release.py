#!/usr/bin/env python3
"""Writes the golden release fixture of the install helper's release checks.

Made independently of the helper's code: Python's hashlib, json and zipfile, and OpenSSL for
Ed25519 (`openssl pkeyutl -sign -rawin`). Outputs, beside this script:

  release_root_test_key.pem        test-only Ed25519 release-root key (kept; --new-key replaces it
                                   with `openssl genpkey -algorithm ed25519`)
  palisor_helper_policy.json       the sealed helper policy holding its public key
  install_request.json             the install request for the staged release
  stage/palisor_stage_<nonce>/     the stage: provenance marker, canonical signed release
                                   manifest and the signed ZIP
  large_release_manifest.json      a signed manifest of about 70 KB, longer than libgcrypt can
                                   check in one call (the helper refuses it)

Ed25519 signatures are deterministic, so a second run with the same key writes the same bytes.
--check writes into a scratch folder and compares with the committed files (CI runs it).
"""

import argparse
import base64
import filecmp
import hashlib
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
KEY_FILE = "release_root_test_key.pem"
KEY_ID = "zota-release-2025"
PACKAGE_ID = "zota.qx"
NONCE = "3f2b8c1e-7a4d-4e9b-9c3f-5d6e7f8a9b0c"
STAGE_FOLDER = "palisor_stage_" + NONCE
ZIP_TIME = (2025, 1, 2, 3, 4, 4)
PAYLOAD = [
    ("bin/zota_qx.exe", b"MZ golden zota_qx 1.4.0 build 140\r\n" * 64),
    ("data/app.so", b"\x7fELF golden application image\n" + bytes(range(256))),
    ("data/assets/logo.txt", "ZQ \u6821\u56ed\n".encode("utf-8")),
]


def canonical(value):
    # Keys in code point order (= UTF-8 byte order), no white space, non-ASCII unescaped.
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def sha256_hex(data):
    return hashlib.sha256(data).hexdigest()


def run(openssl, *args, data=None):
    return subprocess.run([openssl, *args], input=data, capture_output=True, check=True).stdout


def public_key_base64(openssl, key_path):
    der = run(openssl, "pkey", "-in", key_path, "-pubout", "-outform", "DER")
    return base64.b64encode(der[-32:]).decode("ascii")


def sign(openssl, key_path, message, scratch):
    message_path = os.path.join(scratch, "signing-text.bin")
    with open(message_path, "wb") as out:
        out.write(message)
    signature = run(openssl, "pkeyutl", "-sign", "-rawin", "-inkey", key_path, "-in", message_path)
    os.remove(message_path)
    assert len(signature) == 64
    return base64.b64encode(signature).decode("ascii")


def build_zip():
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, content in PAYLOAD:
            info = zipfile.ZipInfo(name, date_time=ZIP_TIME)
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_STORED
            archive.writestr(info, content)
    return buffer.getvalue()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def stage_entries(stage):
    entries = []
    for folder, folders, files in os.walk(stage):
        for name in folders + files:
            full = os.path.join(folder, name)
            relative = os.path.relpath(full, stage).replace(os.sep, "/")
            if relative == ".palisor_stage_provenance.json":
                continue
            if os.path.isdir(full):
                entries.append({"path": relative, "kind": "directory", "length": 0})
            else:
                with open(full, "rb") as data:
                    content = data.read()
                entries.append({"path": relative, "kind": "file", "length": len(content), "sha256": sha256_hex(content)})
    return sorted(entries, key=lambda entry: entry["path"].encode("utf-8"))


def generate(out, openssl):
    key_path = os.path.join(out, KEY_FILE)
    scratch = tempfile.mkdtemp()
    try:
        archive = build_zip()
        descriptor = {
            "schemaVersion": 3,
            "packageId": PACKAGE_ID,
            "appName": "ZOTA.QX",
            "version": "1.4.0",
            "buildNumber": 140,
            "platform": "windows",
            "channel": "stable",
            "artifact": {
                "kind": "zip",
                "url": "https://updates.campus.test/zota-qx/1.4.0/zota_qx-windows.zip",
                "sha256": sha256_hex(archive),
                "length": len(archive),
            },
            "install": {"strategy": "directoryReplace"},
            "signature": {"algorithm": "ed25519", "publicKeyId": KEY_ID, "value": ""},
            "minimumUpdaterVersion": "1.0.0",
            "minimumOS": {"windows": "10.0.19041"},
            "deltaArtifacts": [{
                "fromVersion": "1.3.2",
                "kind": "bsdiff",
                "url": "https://updates.campus.test/zota-qx/1.4.0/from-1.3.2.bsdiff",
                "sha256": sha256_hex(b"golden delta from 1.3.2"),
                "length": 23,
            }],
            "generatedAt": "2025-01-02T03:04:05.500Z",
        }
        descriptor["signature"]["value"] = sign(openssl, key_path, canonical(descriptor), scratch)
        manifest = canonical(descriptor)

        stage = os.path.join(out, "stage", STAGE_FOLDER)
        write(os.path.join(stage, ".palisor_release_manifest.json"), manifest)
        write(os.path.join(stage, ".palisor_artifact.zip"), archive)
        marker = canonical({
            "schemaVersion": 1,
            "nonce": NONCE,
            "packageId": PACKAGE_ID,
            "descriptorSha256": sha256_hex(manifest),
            "artifactSha256": sha256_hex(archive),
            "entries": stage_entries(stage),
        })
        write(os.path.join(stage, ".palisor_stage_provenance.json"), marker)

        policy = canonical({
            "policyVersion": 3,
            "policyId": "zota.qx.policy",
            "applicationPackageId": PACKAGE_ID,
            "helperServiceId": "zota.qx.helper",
            "allowedApplicationSigner": {"kind": "authenticodePublisher", "value": "ZOTA University"},
            "allowedHelperSigner": {"kind": "authenticodePublisher", "value": "ZOTA University"},
            "allowedTargetClasses": ["protectedApplication"],
            "allowedInstallRoots": ["C:\\Program Files\\ZOTA"],
            "releaseRootPublicKeys": [
                {"keyId": KEY_ID, "algorithm": "ed25519", "publicKeyBase64": public_key_base64(openssl, key_path)},
            ],
            "allowedStrategies": [{"strategy": "directoryReplace", "provider": "platformDirectory"}],
            "minimumHelperProtocolVersion": 1,
        })
        write(os.path.join(out, "palisor_helper_policy.json"), policy)

        request = canonical({
            "schemaVersion": 1,
            "protocolVersion": 1,
            "transactionId": "0f8fad5b-d9cb-469f-a165-70867728950e",
            "policyId": "zota.qx.policy",
            "packageId": PACKAGE_ID,
            "strategy": "directoryReplace",
            "provider": "platformDirectory",
            "target": {
                "class": "protectedApplication",
                "pathHint": "C:\\Program Files\\ZOTA\\ZOTA.QX",
                "targetNameHint": "ZOTA.QX",
                "executableRelativePath": "bin/zota_qx.exe",
                "identityProofSha256": sha256_hex(b"golden installed identity 1.3.2"),
            },
            "currentIdentity": {"version": "1.3.2", "buildNumber": 132,
                                "packageIdentitySha256": sha256_hex(b"golden installed identity 1.3.2")},
            "desiredIdentity": {"version": "1.4.0", "buildNumber": 140, "packageIdentitySha256": sha256_hex(manifest)},
            "stage": {
                "pathHint": "C:\\ProgramData\\ZOTA\\updates\\" + STAGE_FOLDER,
                "ownershipNonce": sha256_hex(NONCE.encode("ascii")),
                "provenanceSha256": sha256_hex(marker),
                "artifactSha256": sha256_hex(archive),
                "artifactLength": len(archive),
            },
            "signedDescriptor": {
                "canonicalSha256": sha256_hex(manifest),
                "signatureAlgorithm": "ed25519",
                "keyId": KEY_ID,
                "signatureBase64": descriptor["signature"]["value"],
            },
            "caller": {
                "processId": 4242,
                "processStartIdentity": "windows:01db5c2a3f4e5d60",
                "executableSha256": sha256_hex(b"golden zota_qx 1.3.2"),
                "packageId": PACKAGE_ID,
                "signerIdentity": "ZOTA University",
            },
            "requestNonce": base64.urlsafe_b64encode(hashlib.sha256(b"golden request").digest()).decode("ascii").rstrip("="),
        })
        write(os.path.join(out, "install_request.json"), request)

        large = dict(descriptor)
        large["deltaArtifacts"] = [{
            "fromVersion": "1.3.%d" % i,
            "kind": "bsdiff",
            "url": "https://updates.campus.test/zota-qx/1.4.0/from-1.3.%d.bsdiff" % i,
            "sha256": sha256_hex(b"golden delta %d" % i),
            "length": 1000 + i,
        } for i in range(350)]
        large["signature"] = dict(descriptor["signature"], value="")
        large["signature"]["value"] = sign(openssl, key_path, canonical(large), scratch)
        write(os.path.join(out, "large_release_manifest.json"), canonical(large))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def outputs(root):
    found = []
    for folder, _, files in os.walk(root):
        for name in files:
            relative = os.path.relpath(os.path.join(folder, name), root)
            if not relative.endswith(".py") and "__pycache__" not in relative:
                found.append(relative)
    return sorted(found)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="regenerate in a scratch folder and compare")
    parser.add_argument("--new-key", action="store_true", help="replace the test key first")
    parser.add_argument("--openssl", default="openssl")
    args = parser.parse_args()

    key_path = os.path.join(HERE, KEY_FILE)
    if args.new_key:
        run(args.openssl, "genpkey", "-algorithm", "ed25519", "-out", key_path)
    if not args.check:
        shutil.rmtree(os.path.join(HERE, "stage"), ignore_errors=True)
        generate(HERE, args.openssl)
        return 0

    scratch = tempfile.mkdtemp()
    try:
        shutil.copy(key_path, os.path.join(scratch, KEY_FILE))
        generate(scratch, args.openssl)
        expected, made = outputs(HERE), outputs(scratch)
        differences = sorted(set(expected) ^ set(made))
        differences += [name for name in made if name in expected and
                        not filecmp.cmp(os.path.join(HERE, name), os.path.join(scratch, name), shallow=False)]
        for name in differences:
            print("golden output differs: " + name)
        return 1 if differences else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
