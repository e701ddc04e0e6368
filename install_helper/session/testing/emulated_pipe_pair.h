#pragma once

// Test support: a connected emulated pipe on a scratch machine. The helper's end goes through the
// seam; the server's end is the accepted socket, as the updater plug-in would hold it.

#include "install_helper/files/owned_handle.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/session/one_shot_pipe_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace palisor::helper::testing {

struct EmulatedPipePair {
    platform::EmulatedTestRoot root;
    int listener = -1;
    int server = -1;
    OwnedHandle client;
    OwnedHandle self;
    EmulatedPipePair()
    {
        // Pipe names are one namespace for the whole machine: tests running side by side need their own.
        std::u16string name = u"\\\\.\\pipe\\palisor-test-";
        for (const char digit : std::to_string(getpid()))
            name += char16_t(digit);
        listener = platform::EmulatedPlatform::ListenPipe(name);
        client.ResetOwnedHandle(root.platform().openPipeClient(name));
        server = accept(listener, nullptr, nullptr);
        self.ResetOwnedHandle(root.platform().openProcess(
            platform::access::kSynchronize | platform::access::kProcessQueryLimitedInformation,
            static_cast<std::uint32_t>(getpid())));
    }
    ~EmulatedPipePair()
    {
        client.CloseOwnedHandle();
        self.CloseOwnedHandle();
        close(server);
        close(listener);
    }
    WindowsOneShotPipeChannel channel(std::int64_t deadline)
    {
        return WindowsOneShotPipeChannel(client.PeekOwnedHandle(), self.PeekOwnedHandle(), deadline);
    }
    // Sends one frame from the server's end.
    void sendFrame(const std::string& payload) const
    {
        const auto n = static_cast<std::uint32_t>(payload.size());
        const std::string bytes = std::string{char(n >> 24), char((n >> 16) & 0xFF), char((n >> 8) & 0xFF), char(n & 0xFF)} + payload;
        send(server, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Receives one frame at the server's end; empty when the helper wrote none.
    std::string receiveFrame() const
    {
        unsigned char prefix[4];
        if (recv(server, prefix, 4, MSG_WAITALL | MSG_DONTWAIT) != 4)
            return "";
        const std::uint32_t n = (std::uint32_t(prefix[0]) << 24) | (std::uint32_t(prefix[1]) << 16) |
            (std::uint32_t(prefix[2]) << 8) | prefix[3];
        std::string payload(n, '\0');
        if (recv(server, payload.data(), n, MSG_WAITALL) != static_cast<ssize_t>(n))
            return "";
        return payload;
    }
};

}  // namespace palisor::helper::testing
