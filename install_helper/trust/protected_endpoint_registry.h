#pragma once

// The protected endpoint registry: the helper endpoint an elevated installer registered for a
// package and helper path, and the copy kept per prepared transaction, in HKLM (64-bit view) keys
// that only LocalSystem and Administrators may write. Records are written once and never changed
// or removed by the helper. Every failure is a WindowsProtectedHelperLocatorError; an absent key
// or value reads as no endpoint.

#include "install_helper/files/owned_handle.h"
#include "install_helper/trust/helper_endpoint_record.h"

#include <optional>
#include <string>
#include <string_view>

namespace palisor::helper {

// "SOFTWARE\Palisor\Endpoints\<sha256(packageId)>\<sha256(utf8(comparison key of helperPath))>".
std::u16string ResolveProtectedEndpointPath(std::string_view packageId, std::u16string_view helperPath);
// "SOFTWARE\Palisor\TransactionEndpoints\<transactionId>".
std::u16string TransactionEndpointKeyPath(std::string_view transactionId);

// An open registry key, closed with the key call of the platform.
class EndpointKey {
public:
    EndpointKey() = default;
    explicit EndpointKey(PlatformHandle key) : m_key(key) {}
    ~EndpointKey();
    EndpointKey(EndpointKey&& other) noexcept : m_key(other.m_key) { other.m_key = platform::kInvalidHandleValue; }
    EndpointKey& operator=(EndpointKey&& other) noexcept;
    EndpointKey(const EndpointKey&) = delete;
    EndpointKey& operator=(const EndpointKey&) = delete;

    bool isOpen() const { return OwnedHandle::IsValidHandleValue(m_key); }
    PlatformHandle handle() const { return m_key; }

private:
    PlatformHandle m_key = platform::kInvalidHandleValue;
};

struct OpenedEndpointKey {
    EndpointKey key;       // not open: no such key (open form only)
    bool created = false;  // create form: the key is new
};

OpenedEndpointKey OpenEndpointKey(std::u16string_view keyPath, bool create);
void CheckEndpointKeyDacl(PlatformHandle key);
std::optional<HelperEndpointRecord> ReadEndpointRecordValue(PlatformHandle key);
void WriteEndpointRecordValue(PlatformHandle key, const HelperEndpointRecord& record);

std::optional<HelperEndpointRecord> ReadPackageEndpoint(std::string_view packageId, std::u16string_view helperPath);
std::optional<HelperEndpointRecord> ReadTransactionEndpoint(std::string_view transactionId);
void RegisterProtectedEndpoint(const HelperEndpointRecord& record);
void RegisterTransactionEndpoint(std::string_view transactionId, const HelperEndpointRecord& record);

// The descriptor given to keys the helper creates.
inline constexpr std::u16string_view kEndpointKeySddl = u"O:BAG:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;AU)";

}  // namespace palisor::helper
