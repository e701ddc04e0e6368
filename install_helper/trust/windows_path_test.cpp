/*
 * Pins the text rules of the path functions with literal inputs, so no file has to exist. The
 * cases cover the comparison key, containment built on that key, and the lexical and splitting
 * functions.
 */
#include "install_helper/trust/windows_path.h"

#include <gtest/gtest.h>

namespace palisor::helper {
namespace {

// "C:\" is exactly three characters long and keeps its separator, while "zota//" loses both of its
// own.
TEST(WindowsPath, ComparisonKeyFoldsOnlyAsciiLettersAndSeparators)
{
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {u"\\\\?\\C:\\Program Files\\ZOTA\\", u"c:\\program files\\zota"},
        {u"c:/program files/zota//", u"c:\\program files\\zota"},
        {u"C:\\", u"c:\\"},
        {u"C:\\\u00C4\u0130B", u"c:\\\u00C4\u0130b"},  // non-ASCII letters keep their case
    };
    for (const auto& [path, key] : cases)
        EXPECT_EQ(NormalizePathForComparison(path), key);
}

TEST(WindowsPath, InsideTestNeedsASeparatorAfterTheRoot)
{
    EXPECT_TRUE(IsStrictlyInsidePath(u"\\\\?\\C:\\Program Files\\ZOTA\\bin\\quenlo.exe", u"C:\\Program Files\\zota"));
    // The root's text is a prefix here, but the next character is "-" and not a separator.
    EXPECT_FALSE(IsStrictlyInsidePath(u"C:\\Program Files\\ZOTA-old\\quenlo.exe", u"C:\\Program Files\\ZOTA"));
    // Both sides have the same key once the trailing separator is gone, and a path is not strictly
    // inside itself.
    EXPECT_FALSE(IsStrictlyInsidePath(u"C:\\Program Files\\ZOTA", u"C:\\Program Files\\ZOTA\\"));
}

TEST(WindowsPath, SameOrInsideTakesTheRootItself)
{
    EXPECT_TRUE(IsSameOrInsidePath(u"C:\\Program Files\\ZOTA\\", u"\\\\?\\c:/program files/zota"));
    EXPECT_TRUE(IsSameOrInsidePath(u"C:\\Program Files\\ZOTA\\bin", u"C:\\Program Files\\ZOTA"));
    EXPECT_FALSE(IsSameOrInsidePath(u"C:\\Program Files\\ZOTA-old", u"C:\\Program Files\\ZOTA"));
    EXPECT_FALSE(IsSameOrInsidePath(u"C:\\Program Files", u"C:\\Program Files\\ZOTA"));
    EXPECT_FALSE(IsSameOrInsidePath(u"", u""));
    EXPECT_FALSE(IsSameOrInsidePath(u"C:\\a", u""));
}

TEST(WindowsPath, LexicalFormsAndParts)
{
    EXPECT_EQ(LexicallyNormalWindowsPath(u"\\\\?\\C:\\a\\.\\b\\..\\c"), u"\\\\?\\C:\\a\\c");
    EXPECT_EQ(LexicallyNormalWindowsPath(u"C:/a//b/"), u"C:\\a\\b");
    // The drive root keeps its separator even behind the prefix.
    EXPECT_EQ(ParentWindowsPath(u"\\\\?\\C:\\quenlo.exe"), u"\\\\?\\C:\\");
    EXPECT_EQ(ParentWindowsPath(u"C:\\a\\quenlo.exe"), u"C:\\a");
    EXPECT_EQ(WindowsFileName(u"C:\\a/QUENLO.exe"), u"QUENLO.exe");
    EXPECT_TRUE(IsAbsoluteWindowsPath(u"\\\\?\\C:\\a"));
    // A drive letter without a separator after the colon depends on the drive's current directory.
    EXPECT_FALSE(IsAbsoluteWindowsPath(u"C:a"));
    EXPECT_FALSE(IsAbsoluteWindowsPath(u"/usr/bin"));
}

}  // namespace
}  // namespace palisor::helper
