/*
 * Compares, splits and joins Windows paths as UTF-16 text. The path comparisons reduce both sides
 * to one key through NormalizePathForComparison, while the splitting and joining functions work on
 * the text as given. The key leaves "." and ".." in place; resolving those is the work of
 * LexicallyNormalWindowsPath. Only AbsoluteWindowsPath calls the platform, and no state is kept
 * between calls.
 */
#include "install_helper/trust/windows_path.h"

#include "install_helper/platform/helper_platform.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace palisor::helper {
namespace {

// Shifts A to Z by the fixed distance to a to z, so the result does not depend on the locale.
char16_t FoldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool IsSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

bool IsDriveLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

}  // namespace

std::u16string NormalizePathForComparison(std::u16string_view path)
{
    // substr clamps its length, so a path shorter than four characters just fails the match and is
    // kept whole.
    std::u16string key(path.substr(0, 4) == u"\\\\?\\" ? path.substr(4) : path);
    for (char16_t& c : key)
        c = c == u'/' ? u'\\' : FoldAscii(c);
    // The limit of 3 keeps the separator of "c:\", which without it would become "c:", a different
    // path.
    while (key.size() > 3 && key.back() == u'\\')
        key.pop_back();
    return key;
}

bool IsSamePath(std::u16string_view left, std::u16string_view right)
{
    return NormalizePathForComparison(left) == NormalizePathForComparison(right);
}

bool IsStrictlyInsidePath(std::u16string_view path, std::u16string_view root)
{
    const std::u16string normalPath = NormalizePathForComparison(path);
    const std::u16string normalRoot = NormalizePathForComparison(root);
    // The size test comes first so that the index after the root is in range. The separator there
    // keeps "c:\zota-old" out of "c:\zota", although the first characters agree.
    return normalRoot.size() < normalPath.size() && normalPath.compare(0, normalRoot.size(), normalRoot) == 0 &&
        normalPath[normalRoot.size()] == u'\\';
}

bool IsSameOrInsidePath(std::u16string_view path, std::u16string_view root)
{
    const std::u16string normalRoot = NormalizePathForComparison(root);
    // An empty root is refused up front, since two empty keys would otherwise compare equal.
    return !normalRoot.empty() && (NormalizePathForComparison(path) == normalRoot || IsStrictlyInsidePath(path, root));
}

bool IsAbsoluteWindowsPath(std::u16string_view path)
{
    // Once the prefix is removed only the drive form is accepted; the UNC form is tested just for
    // paths without it.
    if (path.substr(0, 4) == u"\\\\?\\")
        path.remove_prefix(4);
    else if (path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]))
        return true;
    return path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == u':' && IsSeparator(path[2]);
}

std::u16string LexicallyNormalWindowsPath(std::u16string_view path)
{
    std::u16string prefix;
    if (path.substr(0, 4) == u"\\\\?\\") {
        prefix = u"\\\\?\\";
        path.remove_prefix(4);
    }
    std::u16string root;
    if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == u':') {
        root = path.substr(0, 2);
        path.remove_prefix(2);
    } else if (prefix.empty() && path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        root = u"\\\\";
        path.remove_prefix(2);
    }
    // Taken after the drive is cut off, so "C:\a" is absolute but "C:a" is relative to the drive's
    // current directory.
    const bool absolute = !path.empty() && IsSeparator(path[0]);
    std::vector<std::u16string_view> parts;
    std::size_t start = 0;
    // Runs one step past the end so that the last component is closed without a trailing
    // separator.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || IsSeparator(path[i])) {
            const std::u16string_view part = path.substr(start, i - start);
            // In an absolute path a ".." with nothing left to remove is dropped, so "C:\..\a"
            // gives "C:\a"; a relative "..\a" keeps it.
            if (part == u"..") {
                if (!parts.empty() && parts.back() != u"..")
                    parts.pop_back();
                else if (!absolute)
                    parts.push_back(part);
            } else if (!part.empty() && part != u".") {
                parts.push_back(part);
            }
            start = i + 1;
        }
    }
    std::u16string out = prefix + root;
    if (absolute && root != u"\\\\")
        out += u'\\';
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += u'\\';
        out += parts[i];
    }
    return out;
}

// Cuts at the last separator without normalizing first, so "C:\a\" gives "C:\a". A path with no
// separator gives an empty text.
std::u16string ParentWindowsPath(std::u16string_view path)
{
    const std::size_t last = path.find_last_of(u"\\/");
    if (last == std::u16string_view::npos)
        return {};
    // Keep the separator of a drive root ("C:\").
    if (last >= 2 && path[last - 1] == u':' && (last == 2 || path.substr(0, 4) == u"\\\\?\\"))
        return std::u16string(path.substr(0, last + 1));
    return std::u16string(path.substr(0, last));
}

// A path ending in a separator gives an empty name; one without a separator is returned whole.
std::u16string WindowsFileName(std::u16string_view path)
{
    const std::size_t last = path.find_last_of(u"\\/");
    return std::u16string(last == std::u16string_view::npos ? path : path.substr(last + 1));
}

// An empty directory gives the bare name, and no second separator is added after "C:\".
std::u16string JoinWindowsPath(std::u16string_view directory, std::u16string_view name)
{
    std::u16string out(directory);
    if (!out.empty() && !IsSeparator(out.back()))
        out += u'\\';
    out += name;
    return out;
}

bool EqualsIgnoringAsciiCase(std::u16string_view left, std::u16string_view right)
{
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i)
        if (FoldAscii(left[i]) != FoldAscii(right[i]))
            return false;
    return true;
}

std::u16string AbsoluteWindowsPath(std::u16string_view path)
{
    platform::HelperPlatform& os = platform::CurrentPlatform();
    // With no buffer the call returns the size needed, counting the terminating null; the second
    // call returns the length without it. A result not below the size therefore means the text did
    // not fit.
    const std::uint32_t needed = os.getFullPathName(path, nullptr, 0);
    std::u16string out(needed, u'\0');
    const std::uint32_t written = needed == 0 ? 0 : os.getFullPathName(path, out.data(), needed);
    if (written == 0 || written >= needed) {
        const std::error_code error(static_cast<int>(os.getLastError()), std::system_category());
        throw std::filesystem::filesystem_error("absolute", std::filesystem::path(std::u16string(path)), error);
    }
    out.resize(written);
    return out;
}

}  // namespace palisor::helper
