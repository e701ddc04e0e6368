#include "install_helper/persistence/task_scheduler_com.h"

#include "install_helper/files/owned_handle.h"
#include "install_helper/platform/helper_platform.h"

#include <cstdlib>

namespace palisor::helper {

namespace hr = platform::hresult;

namespace {

[[noreturn]] void Fail(TaskSchedulerRaise raise, const char* message)
{
    raise(message);
    std::abort();
}

constexpr std::uint32_t kEventModifyState = 0x2;

}  // namespace

void SignalReadinessEvent(std::u16string_view eventName, const char* cannotOpen, const char* cannotSignal,
    TaskSchedulerRaise raise)
{
    platform::HelperPlatform& os = platform::CurrentPlatform();
    OwnedHandle event(os.openNamedEvent(kEventModifyState, eventName));
    if (!event.IsValidHandle()) {
        if (os.getLastError() == platform::win32_error::kFileNotFound)
            return;
        Fail(raise, cannotOpen);
    }
    if (!os.setEvent(event.PeekOwnedHandle()))
        Fail(raise, cannotSignal);
}

TaskSchedulerComApartment::TaskSchedulerComApartment(platform::TaskScheduler& scheduler, TaskSchedulerRaise raise)
    : m_scheduler(scheduler)
{
    const platform::HResult result = scheduler.coInitializeEx(platform::task::kCoinitMultithreaded);
    if (result == hr::kOk || result == hr::kFalse)
        m_initialized = true;
    else if (result != hr::kRpcChangedMode)
        Fail(raise, "Task Scheduler COM initialization failed");
}

TaskSchedulerComApartment::~TaskSchedulerComApartment()
{
    if (m_initialized)
        m_scheduler.coUninitialize();
}

std::unique_ptr<platform::TaskService> ConnectTaskService(platform::TaskScheduler& scheduler, TaskSchedulerRaise raise)
{
    std::unique_ptr<platform::TaskService> service;
    if (hr::Failed(scheduler.createTaskService(service)) || !service)
        Fail(raise, "Task Scheduler service creation failed");
    if (hr::Failed(service->connect()))
        Fail(raise, "Task Scheduler service connection failed");
    return service;
}

std::unique_ptr<platform::TaskFolder> OpenTaskRootFolder(
    platform::TaskScheduler& scheduler, platform::TaskService& service, TaskSchedulerRaise raise)
{
    const platform::TaskBstrPtr root = MakeTaskBstr(scheduler, u"\\", raise);
    std::unique_ptr<platform::TaskFolder> folder;
    if (hr::Failed(service.getFolder(*root, folder)) || !folder)
        Fail(raise, "Task Scheduler root folder is unavailable");
    return folder;
}

platform::TaskBstrPtr MakeTaskBstr(platform::TaskScheduler& scheduler, std::u16string_view text, TaskSchedulerRaise raise)
{
    platform::TaskBstrPtr bstr = scheduler.sysAllocStringLen(text);
    if (!bstr)
        Fail(raise, "Task Scheduler BSTR allocation failed");
    return bstr;
}

platform::TaskBstrPtr MakeBstrVariant(platform::TaskScheduler& scheduler, std::u16string_view text, TaskSchedulerRaise raise)
{
    platform::TaskBstrPtr bstr = scheduler.sysAllocStringLen(text);
    if (!bstr)
        Fail(raise, "Task Scheduler VARIANT allocation failed");
    return bstr;
}

}  // namespace palisor::helper
