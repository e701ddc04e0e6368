#pragma once

// The Task Scheduler COM steps every recovery host takes: the apartment, the service connection,
// the root folder and the texts handed to it. Each failure raises the caller's error type with the
// texts below, so the protected and the portable host share the steps.

#include "install_helper/platform/task_scheduler.h"

#include <memory>
#include <string>
#include <string_view>

namespace palisor::helper {

// Throws the caller's error with the message; never returns.
using TaskSchedulerRaise = void (*)(const std::string& message);

// CoInitializeEx in the multithreaded apartment for the lifetime of the object: S_OK and S_FALSE
// are undone by CoUninitialize at the end, RPC_E_CHANGED_MODE works on in the thread's apartment
// without undoing anything; anything else raises "Task Scheduler COM initialization failed".
class TaskSchedulerComApartment {
public:
    TaskSchedulerComApartment(platform::TaskScheduler& scheduler, TaskSchedulerRaise raise);
    ~TaskSchedulerComApartment();
    TaskSchedulerComApartment(const TaskSchedulerComApartment&) = delete;
    TaskSchedulerComApartment& operator=(const TaskSchedulerComApartment&) = delete;

private:
    platform::TaskScheduler& m_scheduler;
    bool m_initialized = false;
};

// "Task Scheduler service creation failed" / "Task Scheduler service connection failed".
std::unique_ptr<platform::TaskService> ConnectTaskService(platform::TaskScheduler& scheduler, TaskSchedulerRaise raise);
// "Task Scheduler root folder is unavailable".
std::unique_ptr<platform::TaskFolder> OpenTaskRootFolder(
    platform::TaskScheduler& scheduler, platform::TaskService& service, TaskSchedulerRaise raise);
// "Task Scheduler BSTR allocation failed".
platform::TaskBstrPtr MakeTaskBstr(platform::TaskScheduler& scheduler, std::u16string_view text, TaskSchedulerRaise raise);
// Sets a recovery host's readiness event. A missing event is no failure: nobody waits for it any more.
// The two texts are the caller's, for an event that cannot be opened or set.
void SignalReadinessEvent(std::u16string_view eventName, const char* cannotOpen, const char* cannotSignal,
    TaskSchedulerRaise raise);
// A VT_BSTR VARIANT: "Task Scheduler VARIANT allocation failed".
platform::TaskBstrPtr MakeBstrVariant(platform::TaskScheduler& scheduler, std::u16string_view text, TaskSchedulerRaise raise);

}  // namespace palisor::helper
