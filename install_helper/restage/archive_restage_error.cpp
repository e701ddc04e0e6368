/*
 * Throws the restage's own exception type from one non-returning function.
 */
#include "install_helper/restage/archive_restage_error.h"

namespace palisor::helper {

void ThrowArchiveRestageError(const std::string& message)
{
    throw WindowsArchiveRestageError(message);
}

}  // namespace palisor::helper
