// A stand-in for the updater plug-in: it serves the helper's pipe, starts the helper as a child
// and plays one scenario over the real frames. Usage:
//   quenlo_fake_updater SCENARIO HELPER MODE REPORT [TRANSACTION PACKAGE]
// SCENARIO is commit, commit-twice, cancel, stall, query or resolve (resolvePendingInstallAfterExit: the answer,
// then this process exits, as the application does); MODE is --pipe or --portable-pipe. The
// persistent recovery requests name TRANSACTION and PACKAGE when given. What it saw goes to REPORT,
// one "key value" line each (helperPid first), so the test can check it after this process is gone.
// With QUENLO_FAKE_UPDATER_UID, it goes on as that plain user once the helper is started, as the
// application does beside its elevated helper. With QUENLO_FAKE_UPDATER_REQUEST, the install request
// is that file's, bound to this process and this pipe's nonce; QUENLO_FAKE_UPDATER_CALLER, a JSON
// object, then replaces members of the bound caller.

#include "install_helper/common/sha256.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/platform/emulated/emulated_platform.h"
#include "install_helper/session/one_shot_pipe_channel.h"
#include "install_helper/session/wire_messages.h"

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace rt = palisor::runtime::internal;
using palisor::helper::platform::EmulatedPlatform;

namespace {

std::ofstream g_report;

[[noreturn]] void Fail(const std::string& why)
{
    g_report << "error " << why << std::endl;
    std::exit(3);
}

void WriteAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            Fail("send");
        done += static_cast<std::size_t>(n);
    }
}

bool ReadExact(int fd, std::string& out, std::size_t size)
{
    out.assign(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0)
            Fail("read timed out");
        const ssize_t n = recv(fd, out.data() + done, size - done, 0);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void SendFrame(int fd, const std::string& payload)
{
    std::string frame;
    const auto n = static_cast<std::uint32_t>(payload.size());
    frame += static_cast<char>(n >> 24);
    frame += static_cast<char>((n >> 16) & 0xFF);
    frame += static_cast<char>((n >> 8) & 0xFF);
    frame += static_cast<char>(n & 0xFF);
    WriteAll(fd, frame + payload);
}

std::string ReadFrame(int fd)
{
    std::string prefix, payload;
    if (!ReadExact(fd, prefix, 4))
        Fail("pipe closed before a frame");
    const std::uint32_t n = (std::uint32_t(std::uint8_t(prefix[0])) << 24) | (std::uint32_t(std::uint8_t(prefix[1])) << 16) |
        (std::uint32_t(std::uint8_t(prefix[2])) << 8) | std::uint32_t(std::uint8_t(prefix[3]));
    if (!ReadExact(fd, payload, n))
        Fail("pipe closed inside a frame");
    return payload;
}

bool PipeClosed(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0)
        return false;
    char c;
    return recv(fd, &c, 1, 0) == 0;
}

std::string RandomNonce()
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::random_device device;
    std::string nonce;
    for (int i = 0; i < 43; ++i)
        nonce += kAlphabet[device() % 64];
    return nonce;
}

rt::JsonValue S(std::string text) { return rt::JsonValue::MakeString(std::move(text)); }
rt::JsonValue I(std::int64_t value) { return rt::JsonValue::MakeInteger(value); }
rt::JsonValue O(rt::JsonObject members) { return rt::JsonValue::MakeObject(std::move(members)); }

const std::string kTransaction = "0f8fad5b-d9cb-469f-a165-70867728950e";

std::string SelfDigest()
{
    std::ifstream self("/proc/self/exe", std::ios::binary);
    std::stringstream content;
    content << self.rdbuf();
    return rt::Sha256Hex(content.str());
}

rt::JsonValue CallerOf(const std::string& signer)
{
    return O({{"processId", I(getpid())},
        {"processStartIdentity",
            S(palisor::helper::FormatProcessStartIdentity(EmulatedPlatform::ProcessStartIdentity(getpid())))},
        {"executableSha256", S(SelfDigest())}, {"packageId", S("zota.qx")}, {"signerIdentity", S(signer)}});
}

// A real release's request, made this process's own.
std::string BoundRequest(const std::string& path, const std::string& nonce)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    rt::JsonValue request = rt::ParseStrictJson(text.str());
    const std::string signer = request.At("caller").At("signerIdentity").AsString();
    request.members.at("caller") = CallerOf(signer);
    if (const char* caller = std::getenv("QUENLO_FAKE_UPDATER_CALLER"))
        for (auto& [name, value] : rt::ParseStrictJson(caller).members)
            request.members.at("caller").members[name] = value;
    request.members.at("requestNonce") = S(nonce);
    return rt::SerializeCanonicalJson(request);
}

std::string InstallRequest(const std::string& nonce)
{
    if (const char* path = std::getenv("QUENLO_FAKE_UPDATER_REQUEST"))
        return BoundRequest(path, nonce);
    const std::string digest(64, 'a');
    rt::JsonObject request{
        {"schemaVersion", I(1)},
        {"protocolVersion", I(1)},
        {"transactionId", S(kTransaction)},
        {"policyId", S("zota.qx.policy")},
        {"packageId", S("zota.qx")},
        {"strategy", S("directoryReplace")},
        {"provider", S("platformDirectory")},
        {"target", O({{"class", S("protectedApplication")}, {"pathHint", S("C:\\Program Files\\ZOTA")},
                       {"targetNameHint", S("ZOTA")}, {"executableRelativePath", S("bin/zota_qx.exe")},
                       {"identityProofSha256", S(digest)}})},
        {"currentIdentity", O({{"version", S("1.2.4")}, {"buildNumber", I(0)}, {"packageIdentitySha256", S(digest)}})},
        {"desiredIdentity", O({{"version", S("1.2.5")}, {"buildNumber", I(125)}, {"packageIdentitySha256", S(digest)}})},
        {"stage", O({{"pathHint", S("C:\\ProgramData\\ZOTA\\stage")}, {"ownershipNonce", S(digest)},
                      {"provenanceSha256", S(digest)}, {"artifactSha256", S(digest)}, {"artifactLength", I(4096)}})},
        {"signedDescriptor", O({{"canonicalSha256", S(digest)}, {"signatureAlgorithm", S("ed25519")},
                                 {"keyId", S("release-2024")}, {"signatureBase64", S(std::string(86, 'A') + "==")}})},
        {"caller", CallerOf("ZOTA University")},
        {"requestNonce", S(nonce)},
    };
    return rt::SerializeCanonicalJson(O(std::move(request)));
}

std::string Command(const std::string& operation, const rt::JsonValue& ready)
{
    rt::JsonObject command{
        {"operation", S(operation)},
        {"protocolVersion", I(1)},
        {"transactionId", ready.At("transactionId")},
        {"readyToken", ready.At("readyToken")},
        {"journalSha256", ready.At("journalSha256")},
        {"helperEndpointIdentitySha256", ready.At("helperEndpointIdentitySha256")},
    };
    return rt::SerializeCanonicalJson(O(std::move(command)));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 7)
        return 64;
    const std::string scenario = argv[1], helper = argv[2], mode = argv[3];
    const std::string transaction = argc == 7 ? argv[5] : kTransaction;
    const std::string package = argc == 7 ? argv[6] : "zota.qx";
    g_report.open(argv[4], std::ios::app);
    const std::string nonce = RandomNonce();
    const std::string name = "\\\\.\\pipe\\palisor-" + nonce;
    const std::u16string wideName(name.begin(), name.end());
    const int listener = EmulatedPlatform::ListenPipe(wideName);
    if (listener < 0)
        Fail("listen");
    // The helper starts only once this process is what it will find as its caller.
    int gate[2];
    if (::pipe(gate) != 0)
        Fail("gate");
    const pid_t child = fork();
    if (child == 0) {
        close(listener);
        close(gate[1]);
        char ignored;
        if (read(gate[0], &ignored, 1) != 0)
            _exit(126);
        close(gate[0]);
        execl(helper.c_str(), helper.c_str(), mode.c_str(), name.c_str(), "--nonce", nonce.c_str(), nullptr);
        _exit(127);
    }
    close(gate[0]);
    g_report << "helperPid " << child << std::endl;
    if (const char* uid = std::getenv("QUENLO_FAKE_UPDATER_UID")) {
        const auto user = static_cast<uid_t>(std::stoul(uid));
        if (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0)
            Fail("drop to the plain user");
    }
    close(gate[1]);
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0)
        Fail("helper never connected");
    const int pipe = accept(listener, nullptr, nullptr);
    close(listener);

    if (scenario == "query" || scenario == "resolve") {
        rt::JsonObject query{{"operation", S(scenario == "query" ? "queryTransaction" : "resolvePendingInstallAfterExit")},
            {"packageId", S(package)}, {"policyId", S("zota.qx.policy")}, {"protocolVersion", I(1)},
            {"requestNonce", S(nonce)}, {"transactionId", S(transaction)}};
        SendFrame(pipe, rt::SerializeCanonicalJson(O(std::move(query))));
        const std::string status = ReadFrame(pipe);
        g_report << "status " << status << std::endl;
        // After a resolution's answer the helper waits for this process to end.
        if (scenario == "query")
            g_report << "closedAfter " << PipeClosed(pipe) << std::endl;
        return 0;
    }
    SendFrame(pipe, InstallRequest(nonce));
    const std::string readyText = ReadFrame(pipe);
    g_report << "ready " << readyText << std::endl;
    const rt::JsonValue ready = rt::ParseStrictJson(readyText);
    if (scenario == "stall") {
        g_report << "stalling" << std::endl;
        pause();  // the test kills us here, while the helper waits for the command
        return 0;
    }
    if (scenario == "cancel") {
        SendFrame(pipe, Command("cancelReservation", ready));
        g_report << "result " << ReadFrame(pipe) << std::endl;
        g_report << "closedAfter " << PipeClosed(pipe) << std::endl;
        return 0;
    }
    SendFrame(pipe, Command("commitAfterExit", ready));
    g_report << "acknowledgementMatches " << (ReadFrame(pipe) == readyText) << std::endl;
    // A second commit command after the acknowledgement: the helper has its one command.
    if (scenario == "commit-twice") {
        SendFrame(pipe, Command("commitAfterExit", ready));
        g_report << "secondCommitSent 1" << std::endl;
    }
    return 0;  // the helper commits only once we are gone
}
