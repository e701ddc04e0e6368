#pragma once

// HelperEndpointRecord: which helper executable and which policy file, by path and by SHA-256,
// serve an application package. A value; its stored form is the canonical JSON text of its eight
// members. Failures are WindowsProtectedHelperLocatorError.

#include <cstdint>
#include <string>
#include <string_view>

namespace palisor::helper {

struct HelperEndpointRecord {
    std::int64_t schemaVersion = 1;
    std::string policyId;
    std::string packageId;
    std::string helperServiceId;
    std::u16string helperPath;
    std::u16string policyPath;
    std::string helperSha256;
    std::string policySha256;

    // "protected helper endpoint record is invalid" when a rule is broken.
    void Validate() const;
    // Paths compare under NormalizePathForComparison, everything else exactly.
    bool Equals(const HelperEndpointRecord& other) const;
};

// Validates, then returns the canonical UTF-8 bytes.
std::string SerializeEndpointRecord(const HelperEndpointRecord& record);
// Canonical JSON with exactly the eight members, then Validate.
HelperEndpointRecord ParseEndpointRecord(std::string_view bytes);

}  // namespace palisor::helper
