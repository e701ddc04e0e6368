#pragma once

// The transaction lock file's content: exactly the 36 ASCII bytes of the transaction ID that holds
// the lock, nothing before or after it.

#include "install_helper/common/runtime_contract.h"
#include "install_helper/files/owned_handle.h"

#include <string_view>

namespace palisor::helper {

// Transaction IDs and lock bindings: a lowercase version-4 UUID.
inline constexpr const palisor::runtime::internal::TextPattern& TransactionIdPattern =
    palisor::runtime::internal::UuidV4Pattern;

// 0 when the file holds exactly `text`, 1 when it holds another transaction ID of the same length,
// 2 when anything else is found or a call fails (an invalid handle or text included). Never throws.
int CompareFileWithText(PlatformHandle file, std::string_view text) noexcept;
bool FileHoldsText(PlatformHandle file, std::string_view text) noexcept;

// Replaces the file's content with `text` and flushes it. "transaction lock binding is invalid"
// (Invalid) for an invalid handle or a text that is not a transaction ID; "transaction lock binding
// flush failed" (Io) when a call fails.
void WriteLockBinding(PlatformHandle file, std::string_view text);

}  // namespace palisor::helper
