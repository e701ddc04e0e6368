#pragma once

// Test support: the restage corpus (hostile and well-formed ZIP archives, seal vectors), written
// once per test program by the Python generator into a scratch folder, and a reader over bytes.

#include "install_helper/restage/strict_zip_reader.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace palisor::helper::testing {

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The corpus folder below the build folder, named for the generator's content so that one
// generation serves every test process (ctest runs each case in its own) until the script changes.
// The generator writes into a scratch folder that is renamed into place whole. A missing python3
// fails naming it.
inline const std::string& RestageCorpusDir()
{
    static const std::string folder = [] {
        const std::string python = QUENLO_PYTHON3;
        if (python.empty() || python.find("NOTFOUND") != std::string::npos)
            throw std::runtime_error("python3 (package python3) is needed to write the restage corpus");
        const std::string script = ReadWholeFile(QUENLO_RESTAGE_CORPUS_SCRIPT);
        const std::string target = std::string(ZOTA_BUILD_DIR) + "/restage-corpus-" +
            std::to_string(std::hash<std::string>{}(script));
        if (std::filesystem::exists(target + "/cases.tsv"))
            return target;
        std::string pattern = target + ".tmp-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("corpus folder cannot be created");
        const std::string command = "'" + python + "' '" QUENLO_RESTAGE_CORPUS_SCRIPT "' --out '" + pattern + "'";
        const int status = std::system(command.c_str());
        if (status != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("the restage corpus generator failed: " + command);
        // Another test process may have won the race; its corpus is the same.
        if (std::rename(pattern.c_str(), target.c_str()) != 0) {
            std::error_code ignored;
            std::filesystem::remove_all(pattern, ignored);
        }
        return target;
    }();
    return folder;
}

struct CorpusCase {
    std::string file;
    std::string stage;
    std::string message;
};

inline std::vector<CorpusCase> RestageCorpusCases()
{
    std::vector<CorpusCase> cases;
    std::istringstream lines(ReadWholeFile(RestageCorpusDir() + "/cases.tsv"));
    for (std::string line; std::getline(lines, line);) {
        CorpusCase item;
        const std::size_t first = line.find('\t');
        const std::size_t second = line.find('\t', first + 1);
        item.file = line.substr(0, first);
        item.stage = line.substr(first + 1, second - first - 1);
        item.message = line.substr(second + 1);
        cases.push_back(item);
    }
    return cases;
}

// An archive held in memory, read through the reader's callback.
struct MemoryArchive {
    std::string bytes;
    std::size_t reads = 0;

    static std::size_t Read(void* opaque, std::uint64_t offset, void* buffer, std::size_t count)
    {
        auto* self = static_cast<MemoryArchive*>(opaque);
        ++self->reads;
        if (offset > self->bytes.size())
            return 0;
        const std::size_t available = std::min<std::size_t>(count, self->bytes.size() - offset);
        std::memcpy(buffer, self->bytes.data() + offset, available);
        return available;
    }
};

// What an extraction wrote, checked for strictly sequential offsets.
struct MemorySink {
    std::string bytes;
    bool outOfOrder = false;

    static std::size_t Write(void* opaque, std::uint64_t offset, const void* data, std::size_t count)
    {
        auto* self = static_cast<MemorySink*>(opaque);
        if (offset != self->bytes.size())
            self->outOfOrder = true;
        self->bytes.append(static_cast<const char*>(data), count);
        return count;
    }
};

}  // namespace palisor::helper::testing
