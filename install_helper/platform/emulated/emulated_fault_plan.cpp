#include "install_helper/platform/emulated/emulated_fault_plan.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace palisor::helper::platform {

namespace {

void AppendLine(const std::string& file, const std::string& line)
{
    const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
    close(fd);
}

}  // namespace

std::string_view DurableCallKindName(DurableCallKind kind)
{
    switch (kind) {
    case DurableCallKind::Create:
        return "create";
    case DurableCallKind::Write:
        return "write";
    case DurableCallKind::SetEndOfFile:
        return "setEndOfFile";
    case DurableCallKind::Flush:
        return "flush";
    case DurableCallKind::Rename:
        return "rename";
    case DurableCallKind::Delete:
        return "delete";
    case DurableCallKind::RegistryWrite:
        return "registryWrite";
    case DurableCallKind::RegistryFlush:
        return "registryFlush";
    }
    return "unknown";
}

EmulatedFaultPlan::Verdict EmulatedFaultPlan::begin(DurableCallKind kind, std::string path, std::string destination)
{
    DurableCall call;
    call.index = ++m_count;
    call.kind = kind;
    call.path = std::move(path);
    call.destination = std::move(destination);
    std::string line = std::to_string(call.index) + " " + std::string(DurableCallKindName(kind)) + " " + call.path;
    if (!call.destination.empty())
        line += " -> " + call.destination;
    line += "\n";
    if (!m_traceFile.empty())
        AppendLine(m_traceFile, line);
    m_trace.push_back(call);

    Verdict verdict;
    if (m_fault.at == 0 || call.index != m_fault.at)
        return verdict;
    switch (m_fault.action) {
    case FaultAction::Fail:
        verdict.fail = true;
        verdict.win32Code = m_fault.win32Code;
        break;
    case FaultAction::CrashBefore:
        Crash();
    case FaultAction::CrashAfter:
        verdict.crashAfter = true;
        break;
    case FaultAction::WritePrefixThenCrash:
        if (kind != DurableCallKind::Write)
            Crash();
        verdict.prefixBytes = m_fault.prefixBytes;
        break;
    case FaultAction::Hold:
        hold(call, line);
        break;
    }
    return verdict;
}

void EmulatedFaultPlan::end(const Verdict& verdict)
{
    if (verdict.crashAfter)
        Crash();
}

void EmulatedFaultPlan::Crash()
{
    kill(getpid(), SIGKILL);
    _exit(137);  // not reached
}

void EmulatedFaultPlan::hold(const DurableCall& call, const std::string& line)
{
    if (m_holdHandler) {
        m_holdHandler(call);
        return;
    }
    if (m_holdFolder.empty())
        return;
    AppendLine(m_holdFolder + "/held", line);
    const std::string release = m_holdFolder + "/release";
    while (::access(release.c_str(), F_OK) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace palisor::helper::platform
