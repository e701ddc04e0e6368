#pragma once

// EmulatedFaultPlan: the emulated backend's fault seam, for crash, failure and race tests of every
// durable write the helper makes.
//
// The backend numbers the durable calls it performs (1, 2, ...): a file or folder create,
// WriteFile, SetEndOfFile, FlushFileBuffers, a rename, a delete disposition, a registry value
// write and a registry flush. At the planned call the plan
//   - fails it with a chosen Win32 code (an NT call answers the NTSTATUS 0xC007xxxx that carries
//     that code, which RtlNtStatusToDosError maps back),
//   - ends the process just before or just after it (SIGKILL: nothing is flushed or unwound),
//   - lets a WriteFile put down only its first bytes and then ends the process (any other call
//     then ends the process before it), or
//   - holds the process there until the test releases it (for races).
// Without a planned fault it only counts, so a counting run gives the range of N. Every call is
// traced, in order, with its kind and the final path of its object, for order checks.
//
// Only tests install a plan: in-process through EmulatedPlatform::setFaultPlan, in child processes
// through the environment reader of emulated/testing/, which bin/quenlo does not link.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palisor::helper::platform {

enum class DurableCallKind { Create, Write, SetEndOfFile, Flush, Rename, Delete, RegistryWrite, RegistryFlush };

// "create", "write", "setEndOfFile", "flush", "rename", "delete", "registryWrite", "registryFlush".
std::string_view DurableCallKindName(DurableCallKind kind);

struct DurableCall {
    std::uint64_t index = 0;  // 1 for the first call seen by the plan
    DurableCallKind kind = DurableCallKind::Create;
    // UTF-8 final path ("\\?\C:\..."; for a create the folder's path and the new name; for the
    // registry "HKLM\<key>\<value>"); `destination` is the new final path of a rename.
    std::string path;
    std::string destination;
};

enum class FaultAction { Fail, CrashBefore, CrashAfter, WritePrefixThenCrash, Hold };

struct PlannedFault {
    std::uint64_t at = 0;  // the 1-based call index; 0 plans nothing
    FaultAction action = FaultAction::Fail;
    std::uint32_t win32Code = 0;  // Fail
    std::size_t prefixBytes = 0;  // WritePrefixThenCrash
};

class EmulatedFaultPlan {
public:
    void setFault(PlannedFault fault) { m_fault = fault; }
    // Appends one line per call ("<index> <kind> <path>[ -> <destination>]") as the call starts, so
    // the trace of a process that is killed survives it.
    void setTraceFile(std::string path) { m_traceFile = std::move(path); }
    // Hold in a child process: "<folder>/held" is written (the call's trace line) and the process
    // waits until "<folder>/release" exists.
    void setHoldFolder(std::string folder) { m_holdFolder = std::move(folder); }
    // Hold in-process: the handler runs at the call and returns when the test is done with it.
    void setHoldHandler(std::function<void(const DurableCall&)> handler) { m_holdHandler = std::move(handler); }

    std::uint64_t callCount() const { return m_count; }
    const std::vector<DurableCall>& trace() const { return m_trace; }

    // The backend's side: begin() before the call decides it; end() after a successful call.
    struct Verdict {
        bool fail = false;
        std::uint32_t win32Code = 0;
        std::optional<std::size_t> prefixBytes;  // write only these bytes, then Crash()
        bool crashAfter = false;
    };
    Verdict begin(DurableCallKind kind, std::string path, std::string destination = {});
    static void end(const Verdict& verdict);
    [[noreturn]] static void Crash();

private:
    void hold(const DurableCall& call, const std::string& line);

    PlannedFault m_fault;
    std::string m_traceFile;
    std::string m_holdFolder;
    std::function<void(const DurableCall&)> m_holdHandler;
    std::uint64_t m_count = 0;
    std::vector<DurableCall> m_trace;
};

}  // namespace palisor::helper::platform
