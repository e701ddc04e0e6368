#pragma once

// Task Scheduler 2.0 over COM (taskschd.h) for the Win32 backend.

#include "install_helper/platform/task_scheduler.h"

namespace palisor::helper::platform {

class Win32TaskScheduler final : public TaskScheduler {
public:
    HResult coInitializeEx(std::uint32_t coinit) override;
    void coUninitialize() override;
    HResult createTaskService(std::unique_ptr<TaskService>& service) override;
    TaskBstrPtr sysAllocStringLen(std::u16string_view text) override;
};

}  // namespace palisor::helper::platform
