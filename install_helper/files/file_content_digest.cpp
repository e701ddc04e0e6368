#include "install_helper/files/file_content_digest.h"

#include "install_helper/common/sha256.h"
#include "install_helper/platform/helper_platform.h"

#include <vector>

namespace palisor::helper {

namespace ri = palisor::runtime::internal;

FileDigestFailure Sha256HexOfHandle(PlatformHandle file, std::string& hex)
{
    platform::HelperPlatform& os = platform::CurrentPlatform();
    if (!os.setFilePointer(file, 0))
        return FileDigestFailure::Seek;
    ri::Sha256 hash;
    std::vector<std::uint8_t> block(65536);
    for (;;) {
        std::uint32_t read = 0;
        if (!os.readFile(file, block.data(), static_cast<std::uint32_t>(block.size()), read))
            return FileDigestFailure::Read;
        if (read == 0)
            break;
        hash.update(std::string_view(reinterpret_cast<const char*>(block.data()), read));
    }
    hex = ri::LowerHex(hash.finish());
    return FileDigestFailure::None;
}

}  // namespace palisor::helper
