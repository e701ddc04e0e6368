#include "install_helper/recovery/process_liveness_checker.h"

#include "install_helper/replace/process_start_identity.h"

#include <exception>

namespace palisor::helper {

bool Win32ProcessLivenessChecker::IsAlive(std::uint32_t processId, std::int64_t startIdentity)
{
    try {
        return ProcessStartIdentityById(processId) == startIdentity;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace palisor::helper
