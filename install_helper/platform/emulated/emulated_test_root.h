#pragma once

// Test support: a scratch emulated machine installed as the current platform for one test.

#include "install_helper/platform/emulated/emulated_platform.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace palisor::helper::platform {

class EmulatedTestRoot {
public:
    // `base` is the folder to make the scratch root in (the temporary folder when empty).
    explicit EmulatedTestRoot(const std::string& base = {})
    {
        const std::filesystem::path folder = base.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(base);
        std::string pattern = (folder / "quenlo-emulated-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("scratch root cannot be created");
        m_root = pattern;
        chmod(m_root.c_str(), 0755);
        m_platform = std::make_unique<EmulatedPlatform>(m_root);
        m_scope = std::make_unique<ScopedPlatform>(*m_platform);
    }
    ~EmulatedTestRoot()
    {
        m_scope.reset();
        m_platform.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    EmulatedPlatform& platform() { return *m_platform; }
    const std::string& root() const { return m_root; }
    // Host path of a path below drive C, e.g. host("Program Files/x").
    std::string host(const std::string& relative) const { return m_root + "/C/" + relative; }

    void makeFolder(const std::string& relative, mode_t mode = 0755) const
    {
        std::filesystem::create_directories(host(relative));
        chmod(host(relative).c_str(), mode);
    }
    void writeFile(const std::string& relative, const std::string& bytes, mode_t mode = 0644) const
    {
        std::ofstream(host(relative), std::ios::binary | std::ios::trunc) << bytes;
        chmod(host(relative).c_str(), mode);
    }

private:
    std::string m_root;
    std::unique_ptr<EmulatedPlatform> m_platform;
    std::unique_ptr<ScopedPlatform> m_scope;
};

}  // namespace palisor::helper::platform
