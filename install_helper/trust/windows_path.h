#pragma once

// Windows path texts as the trust code compares them. Nothing here touches a file; only the
// absolute form asks the platform (GetFullPathNameW works on the text alone).

#include <string>
#include <string_view>

namespace palisor::helper {

// The comparison key: a leading "\\?\" dropped, "/" turned into "\", only A to Z lower-cased
// (other characters kept as they are), trailing "\" dropped while the text is longer than 3.
std::u16string NormalizePathForComparison(std::u16string_view path);

// True when both name one path under the comparison key.
bool IsSamePath(std::u16string_view left, std::u16string_view right);

// True when `path` lies strictly below `root` under the comparison key.
bool IsStrictlyInsidePath(std::u16string_view path, std::u16string_view root);
// True when `path` is `root` itself or lies below it under the comparison key; never for an empty
// root key.
bool IsSameOrInsidePath(std::u16string_view path, std::u16string_view root);

// A drive-absolute path ("X:\" or "X:/", optionally behind "\\?\") or a UNC path ("\\server\...").
bool IsAbsoluteWindowsPath(std::u16string_view path);

// The lexically normal form: "\" as the only separator, empty and "." components dropped, ".."
// taking away the component before it (never the root); the "\\?\" prefix and the drive kept.
std::u16string LexicallyNormalWindowsPath(std::u16string_view path);

// GetFullPathNameW of `path`; a failure throws std::filesystem::filesystem_error naming the
// operation "absolute" with the Win32 error.
std::u16string AbsoluteWindowsPath(std::u16string_view path);

// The text before and after the last separator (either kind).
std::u16string ParentWindowsPath(std::u16string_view path);
std::u16string WindowsFileName(std::u16string_view path);
std::u16string JoinWindowsPath(std::u16string_view directory, std::u16string_view name);

// Equal ignoring the case of A to Z only.
bool EqualsIgnoringAsciiCase(std::u16string_view left, std::u16string_view right);

}  // namespace palisor::helper
