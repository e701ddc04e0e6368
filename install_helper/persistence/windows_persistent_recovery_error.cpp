/*
 * Raises the store's refusals as a std::runtime_error subtype from one place.
 */
#include "install_helper/persistence/windows_persistent_recovery_error.h"

namespace palisor::helper {

void ThrowPersistentRecoveryError(const std::string& message)
{
    throw WindowsPersistentRecoveryError(message);
}

}  // namespace palisor::helper
