#!/usr/bin/env python3
"""Writes the golden vectors of the portable helper's digests and paths.

Made independently of the helper's code, with Python's hashlib only: the index binding material
and its digest for a fixture policy (every field, install roots, keys and strategies included),
the stable recovery endpoint's binding material and digest, and the endpoint paths derived from
them. Output beside this script: portable_vectors.json. --check regenerates and compares with
the committed file (CI runs it).
"""

import argparse
import hashlib
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = "portable_vectors.json"

HELPER_SHA256 = "0123456789abcdef" * 4
POLICY = {
    "policyId": "zota.qx.portable",
    "applicationPackageId": "zota.qx",
    "helperServiceId": "zota.qx.helper",
    "applicationSignerKind": "authenticodePublisher",
    "applicationSignerValue": "ZOTA University",
    "helperSignerKind": "sha256",
    "helperSignerValue": HELPER_SHA256,
    "helperSha256": HELPER_SHA256,
    "minimumHelperProtocolVersion": 12,
    "installRoots": ["C:\\Users\\Zo\u00eb\\Apps", "D:\\Portable"],
    "allowedTargetClasses": ["sameUserWritable", "applicationBundle"],
    "releaseRootPublicKeys": [
        {"keyId": "zota-release-2025", "algorithm": "ed25519",
         "publicKeyBase64": "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="},
        {"keyId": "zota-release-2026", "algorithm": "ed25519",
         "publicKeyBase64": "PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw="},
    ],
    "allowedStrategies": [{"strategy": "directoryReplace", "provider": "platformDirectory"}],
}
POLICY_SHA256 = hashlib.sha256(b'{"policyId":"zota.qx.portable"}').hexdigest()
USER_SID = "S-1-5-21-1004336348-1177238915-682003330-1001"
LOCAL_APP_DATA = "C:\\Users\\Zo\u00eb\\AppData\\Local"


def item(value: bytes) -> bytes:
    return str(len(value)).encode() + b":" + value + b"\n"


def index_binding_material(policy) -> bytes:
    out = b"portable-index-generation-v2\n"
    for name in ("policyId", "applicationPackageId", "helperServiceId", "applicationSignerKind",
                 "applicationSignerValue", "helperSignerKind", "helperSignerValue", "helperSha256"):
        out += item(policy[name].encode("utf-8"))
    out += item(str(policy["minimumHelperProtocolVersion"]).encode())
    out += item(str(len(policy["installRoots"])).encode())
    for root in policy["installRoots"]:
        out += item(root.encode("utf-8"))
    out += item(str(len(policy["allowedTargetClasses"])).encode())
    for target_class in policy["allowedTargetClasses"]:
        out += item(target_class.encode("utf-8"))
    out += item(str(len(policy["releaseRootPublicKeys"])).encode())
    for key in policy["releaseRootPublicKeys"]:
        for name in ("keyId", "algorithm", "publicKeyBase64"):
            out += item(key[name].encode("utf-8"))
    out += item(str(len(policy["allowedStrategies"])).encode())
    for strategy in policy["allowedStrategies"]:
        out += item(strategy["strategy"].encode("utf-8")) + item(strategy["provider"].encode("utf-8"))
    return out


def endpoint_binding_material() -> bytes:
    parts = ["portable-recovery-host-v1", POLICY["policyId"], POLICY["applicationPackageId"],
             HELPER_SHA256, POLICY_SHA256]
    # Nothing follows the SID: no line feed after its last character.
    return ("\n".join(parts) + "\n" + USER_SID).encode("utf-8")


def vectors() -> str:
    index_material = index_binding_material(POLICY)
    endpoint_material = endpoint_binding_material()
    binding = hashlib.sha256(endpoint_material).hexdigest()
    endpoint = "\\".join([LOCAL_APP_DATA, "palisor_portable_recovery_host_v1", binding, HELPER_SHA256])
    document = {
        "fixture": {"policy": POLICY, "policySha256": POLICY_SHA256, "userSid": USER_SID,
                    "localAppDataRoot": LOCAL_APP_DATA},
        "indexBindingMaterialHex": index_material.hex(),
        "indexBindingSha256": hashlib.sha256(index_material).hexdigest(),
        "indexGenerationFolder": "\\".join(
            [LOCAL_APP_DATA, "palisor_portable_transactions_v1", hashlib.sha256(index_material).hexdigest()]),
        "endpointBindingMaterialHex": endpoint_material.hex(),
        "endpointBinding": binding,
        "endpointDirectory": endpoint,
        "stableHelperPath": endpoint + "\\quenlo.exe",
        "stablePolicyPath": endpoint + "\\palisor_helper_policy.json",
    }
    return json.dumps(document, indent=2, ensure_ascii=True, sort_keys=True) + "\n"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare with the committed file")
    args = parser.parse_args()
    text = vectors()
    path = os.path.join(HERE, OUTPUT)
    if args.check:
        with open(path, encoding="ascii") as committed:
            if committed.read() != text:
                print(f"{OUTPUT} differs from what the generator writes", file=sys.stderr)
                return 1
        return 0
    with open(path, "w", encoding="ascii") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
