#include "install_helper/platform/directory_info.h"
#include "install_helper/platform/win32/win32_platform.h"

#include <windows.h>

namespace palisor::helper::platform {

bool Win32Platform::getFileIdBothDirectoryInfo(PlatformHandle directory, bool restart, std::span<std::uint8_t> buffer)
{
    const auto infoClass = static_cast<FILE_INFO_BY_HANDLE_CLASS>(
        restart ? directory_info::kFileIdBothDirectoryRestartInfo : directory_info::kFileIdBothDirectoryInfo);
    return GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(directory), infoClass, buffer.data(),
               static_cast<DWORD>(buffer.size())) != FALSE;
}

}  // namespace palisor::helper::platform
