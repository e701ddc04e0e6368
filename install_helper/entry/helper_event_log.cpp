#include "install_helper/entry/helper_event_log.h"

#include "install_helper/platform/helper_platform.h"

#include <stdexcept>

namespace palisor::helper {

namespace {
constexpr std::uint16_t kInfo = platform::event_type::kInformation;
constexpr std::uint16_t kError = platform::event_type::kError;

constexpr std::array<HelperEventRow, kHelperEventCount> kTable{{
    {1000, kInfo, u"helper scheduled"},
    {1001, kInfo, u"waiting for parent process"},
    {1002, kInfo, u"parent process exited"},
    {1003, kInfo, u"staging path validation"},
    {1004, kInfo, u"backup start"},
    {1005, kInfo, u"backup success"},
    {1006, kError, u"backup failure"},
    {1007, kInfo, u"move start"},
    {1008, kInfo, u"move success"},
    {1009, kError, u"move failure"},
    {1010, kInfo, u"rollback start"},
    {1011, kInfo, u"rollback success"},
    {1012, kError, u"rollback failure"},
    {1013, kInfo, u"cleanup start"},
    {1014, kInfo, u"cleanup success"},
    {1015, kError, u"cleanup failure"},
    {1016, kInfo, u"relaunch attempt"},
    {1017, kError, u"portable bootstrap failure"},
    {1018, kError, u"portable recovery host failure"},
    {1019, kError, u"portable session failure"},
    {1020, kError, u"portable recovery authority failure"},
    {1021, kError, u"portable recovery source failure"},
    {1022, kError, u"portable recovery storage failure"},
    {1023, kError, u"portable recovery artifact failure"},
    {1024, kError, u"portable authorization failure"},
    {1025, kError, u"portable preparation failure"},
    {1026, kError, u"portable request validation failure"},
    {1027, kError, u"portable caller identity failure"},
    {1028, kError, u"portable target authority failure"},
    {1029, kError, u"portable stage authorization failure"},
    {1030, kError, u"portable target request failure"},
    {1031, kError, u"portable target executable identity failure"},
    {1032, kError, u"portable target caller root failure"},
    {1033, kError, u"portable target read authority failure"},
    {1034, kError, u"portable parent mutation authority failure"},
    {1035, kError, u"portable target marker failure"},
    {1036, kError, u"portable directory handle failure"},
    {1037, kError, u"portable security descriptor failure"},
    {1038, kError, u"portable caller token failure"},
    {1039, kError, u"portable impersonation token failure"},
    {1040, kError, u"portable access check failure"},
    {1041, kError, u"portable directory access denied"},
    {1042, kError, u"portable stage provenance failure"},
    {1043, kError, u"portable stage manifest failure"},
    {1044, kError, u"portable stage request binding failure"},
    {1045, kError, u"portable stage restage failure"},
    {1046, kError, u"portable stage payload identity failure"},
}};
}  // namespace

const std::array<HelperEventRow, kHelperEventCount>& HelperEventTable()
{
    return kTable;
}

void ReportHelperEvent(unsigned index) noexcept
{
    try {
        if (index >= kHelperEventCount)
            throw std::out_of_range("Windows helper event is invalid");
        auto& os = platform::CurrentPlatform();
        const platform::PlatformHandle source = os.registerEventSource(kHelperEventSourceName);
        if (source == platform::kNullHandle)
            return;
        const HelperEventRow& row = kTable[index];
        os.reportEvent(source, row.type, 0, row.eventId, row.text);  // the result is not checked
        os.deregisterEventSource(source);
    } catch (...) {
        // The log never fails its caller.
    }
}

}  // namespace palisor::helper
