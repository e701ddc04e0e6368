#pragma once

// WindowsArchiveRestageError: every refusal of the archive restage, its ZIP rules, its reclamation
// and the payload seal, each with a fixed lower-case English text. Errors of the handle-relative
// file operations and of the JSON reader keep their own classes and pass through.

#include <stdexcept>
#include <string>

namespace palisor::helper {

class WindowsArchiveRestageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void ThrowArchiveRestageError(const std::string& message);

}  // namespace palisor::helper
