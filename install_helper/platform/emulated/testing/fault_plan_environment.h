#pragma once

// The fault plan of a test's child process, read from its environment (test programs only):
//   QUENLO_FAULT_PLAN   "at=<N>,action=<fail|crash-before|crash-after|prefix|hold>[,code=<Win32 code>]
//                        [,bytes=<prefix length>][,hold=<folder>]"
//   QUENLO_FAULT_TRACE  a file that receives one line per durable call
// Without either variable nothing is installed.

#include "install_helper/platform/emulated/emulated_fault_plan.h"

#include <string_view>

namespace palisor::helper::platform {

class EmulatedPlatform;

// The fault plan text for `fault` (the inverse of the reader), for the test that starts the child.
std::string FaultPlanText(const PlannedFault& fault, std::string_view holdFolder = {});

// Installs the plan described by the environment on `platform` and returns it (it lives until the
// process ends); nullptr when there is none. Throws std::invalid_argument for a malformed plan.
EmulatedFaultPlan* InstallFaultPlanFromEnvironment(EmulatedPlatform& platform);

}  // namespace palisor::helper::platform
