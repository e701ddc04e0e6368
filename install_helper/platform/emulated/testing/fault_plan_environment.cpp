/*
 * Carries one planned fault from a test to its child process as text. FaultPlanText writes
 * comma-separated name=value fields, and InstallFaultPlanFromEnvironment splits them again with
 * Fields, rebuilds the PlannedFault and hands the plan to the platform. Both directions look
 * actions up in kActions, so a spelling changed there changes for writer and reader together.
 */
#include "install_helper/platform/emulated/testing/fault_plan_environment.h"

#include "install_helper/platform/emulated/emulated_platform.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace palisor::helper::platform {

namespace {

struct ActionName {
    FaultAction action;
    std::string_view name;
};
constexpr ActionName kActions[] = {{FaultAction::Fail, "fail"}, {FaultAction::CrashBefore, "crash-before"},
    {FaultAction::CrashAfter, "crash-after"}, {FaultAction::WritePrefixThenCrash, "prefix"}, {FaultAction::Hold, "hold"}};

// Splits at commas, then at the first '=' of each piece, so a value may contain '=' but not a
// comma. A repeated name keeps its last value, and an empty piece, as after a trailing comma,
// throws.
std::map<std::string, std::string> Fields(std::string_view text)
{
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view field = text.substr(start, comma - start);
        const std::size_t equals = field.find('=');
        if (equals == std::string_view::npos)
            throw std::invalid_argument("fault plan field without a value");
        fields[std::string(field.substr(0, equals))] = std::string(field.substr(equals + 1));
        // At the last field comma equals text.size(), so this steps past the end and stops the
        // loop: "at=3,code=5" has 11 characters and start goes 0, 5, 12.
        start = comma + 1;
    }
    return fields;
}

}  // namespace

std::string FaultPlanText(const PlannedFault& fault, std::string_view holdFolder)
{
    std::string text = "at=" + std::to_string(fault.at) + ",action=";
    for (const ActionName& entry : kActions)
        if (entry.action == fault.action)
            text += entry.name;
    if (fault.action == FaultAction::Fail)
        text += ",code=" + std::to_string(fault.win32Code);
    if (fault.action == FaultAction::WritePrefixThenCrash)
        text += ",bytes=" + std::to_string(fault.prefixBytes);
    if (fault.action == FaultAction::Hold)
        text += ",hold=" + std::string(holdFolder);
    return text;
}

EmulatedFaultPlan* InstallFaultPlanFromEnvironment(EmulatedPlatform& platform)
{
    const char* planText = std::getenv("QUENLO_FAULT_PLAN");
    const char* traceFile = std::getenv("QUENLO_FAULT_TRACE");
    const bool hasPlan = planText && *planText;
    // A trace file alone is enough to go on; the plan is then installed without setFault being
    // called.
    if (!hasPlan && !(traceFile && *traceFile))
        return nullptr;
    // Static because the platform is given a raw pointer, which must stay valid after this
    // function returns. Later calls reuse the same object.
    static std::unique_ptr<EmulatedFaultPlan> plan = std::make_unique<EmulatedFaultPlan>();
    if (hasPlan) {
        const std::map<std::string, std::string> fields = Fields(planText);
        auto field = [&](const char* name) {
            const auto it = fields.find(name);
            if (it == fields.end())
                throw std::invalid_argument(std::string("fault plan lacks ") + name);
            return it->second;
        };
        PlannedFault fault;
        fault.at = std::stoull(field("at"));
        const std::string action = field("action");
        bool known = false;
        for (const ActionName& entry : kActions)
            if (entry.name == action) {
                fault.action = entry.action;
                known = true;
            }
        if (!known)
            throw std::invalid_argument("unknown fault action " + action);
        if (fault.action == FaultAction::Fail)
            fault.win32Code = static_cast<std::uint32_t>(std::stoul(field("code")));
        if (fault.action == FaultAction::WritePrefixThenCrash)
            fault.prefixBytes = std::stoull(field("bytes"));
        if (fault.action == FaultAction::Hold)
            plan->setHoldFolder(field("hold"));
        plan->setFault(fault);
    }
    if (traceFile && *traceFile)
        plan->setTraceFile(traceFile);
    // Comes last so that a plan text that throws while being parsed never reaches the platform.
    platform.setFaultPlan(plan.get());
    return plan.get();
}

}  // namespace palisor::helper::platform
