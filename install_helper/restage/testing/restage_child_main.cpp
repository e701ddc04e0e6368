// The restage crash tests run it as a child process over an emulated root (PALISOR_EMULATED_ROOT)
// whose folder C:\apps is the restage parent:
//   quenlo_restage_child restage   writes the control record of the sample binding and then what
//                                  an extraction creates (retained copy, root, a folder, two files),
//                                  and stops as a killed restage would: nothing is cleaned up
//   quenlo_restage_child reclaim   reclaims the sample binding's earlier restage
//   quenlo_restage_child archive [discard] [throw]
//                                  restages C:\updates\stage into C:\apps (and discards it) and
//                                  answers "ok <seal digest>"; it then ends without cleaning up
// It answers "ok" or "error <message>" on standard output. QUENLO_RESTAGE_CRASH_POINT=<code> kills
// it at that fault point (with "throw": the hook throws there instead); QUENLO_FAULT_PLAN and
// QUENLO_FAULT_TRACE plan faults at its durable calls.

#include "install_helper/files/relative_file_operations.h"
#include "install_helper/platform/emulated/emulated_platform.h"
#include "install_helper/platform/emulated/testing/fault_plan_environment.h"
#include "install_helper/restage/restage_control.h"
#include "install_helper/restage/restage_reclaim.h"
#include "install_helper/restage/testing/archive_restage_stage.h"
#include "install_helper/restage/testing/restage_binding.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace palisor::helper;
namespace pf = palisor::helper::platform::file;

namespace {

class CrashAtPoint final : public WindowsTransactionFaultInjector {
public:
    explicit CrashAtPoint(int code) : m_code(code) {}
    void OnFaultPoint(int pointCode) override
    {
        if (pointCode != m_code)
            return;
        if (throwing)
            throw std::runtime_error("planned fault point " + std::to_string(pointCode));
        platform::EmulatedFaultPlan::Crash();
    }
    bool throwing = false;

private:
    int m_code;
};

void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

OwnedHandle Create(PlatformHandle folder, std::u16string_view name, bool directory, const RestageSecurityDescriptor& descriptor,
    const std::string& bytes = {})
{
    OwnedHandle handle = OpenRelativeNtFile(folder, name, directory ? 0xC01F01A7 : 0xC01F0180, pf::kShareRead | pf::kShareDelete,
        pf::kNtFileCreate, directory ? 0x23 : 0x62, pf::kAttributeNormal, descriptor.Sddl());
    std::uint32_t written = 0;
    if (!bytes.empty())
        platform::CurrentPlatform().writeFile(handle.PeekOwnedHandle(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
            static_cast<std::uint32_t>(bytes.size()), written);
    return handle;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* root = std::getenv("PALISOR_EMULATED_ROOT");
    if (argc < 2 || !root)
        return 2;
    platform::EmulatedPlatform machine(root);
    platform::ScopedPlatform scope(machine);
    platform::InstallFaultPlanFromEnvironment(machine);
    const char* point = std::getenv("QUENLO_RESTAGE_CRASH_POINT");
    CrashAtPoint injector(point && *point ? std::atoi(point) : -1);
    OwnedHandle parent(machine.createFile(u"C:\\apps", 0x1E01A7, 7, pf::kOpenExisting,
        pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
    if (!parent.IsValidHandle())
        return 3;
    const RestageAuthority authority = testing::ChildAuthority();
    const PlatformHandle caller = machine.currentProcess();
    const std::string mode = argv[1];
    bool discard = false;
    for (int i = 2; i < argc; ++i) {
        discard = discard || std::string(argv[i]) == "discard";
        injector.throwing = injector.throwing || std::string(argv[i]) == "throw";
    }
    try {
        if (mode == "archive") {
            testing::RestageBinding binding = testing::BindingOfStage(root);
            ArchiveRestageOwner restage = testing::RestageStage(binding, authority, caller, &injector);
            const std::string seal = ArchiveRestage::PayloadSealSha256(restage);
            if (discard)
                ArchiveRestage::DiscardRetainedCopy(restage);
            Say("ok " + seal);
            std::_Exit(0);  // as a killed helper: what the restage holds stays on disk
        }
        if (mode == "restage") {
            const RestageSecurityDescriptor descriptor = CreateRestageSecurityDescriptor(authority, caller);
            OwnedHandle control = WriteRestageControl(
                parent.PeekOwnedHandle(), testing::ChildRecord(authority), authority, caller, descriptor, &injector);
            OwnedHandle copy = Create(parent.PeekOwnedHandle(), RetainedArchiveName(testing::kChildNonce), false, descriptor, "PK\x03\x04");
            OwnedHandle stage = Create(parent.PeekOwnedHandle(), RestageRootName(testing::kChildNonce), true, descriptor);
            OwnedHandle folder = Create(stage.PeekOwnedHandle(), u"bin", true, descriptor);
            Create(folder.PeekOwnedHandle(), u"app.exe", false, descriptor, "MZ");
            Create(stage.PeekOwnedHandle(), u"readme.txt", false, descriptor, "hello");
            Say("ok");
            std::_Exit(0);  // as a killed restage: no cleanup, handles dropped by the system
        }
        if (mode == "reclaim") {
            ReclaimPriorRestage(parent.PeekOwnedHandle(), testing::kChildTransactionId, testing::kChildPackageId,
                testing::kChildDescriptorSha256, testing::kChildArtifactSha256, authority, caller, {});
            Say("ok");
            return 0;
        }
    } catch (const std::exception& error) {
        Say(std::string("error ") + error.what());
        std::_Exit(0);
    }
    return 2;
}
