/*
 * Pins the bytes that SerializeCanonicalJson writes in three ways: against literal texts, against
 * accepted inputs that are spelt differently, and against what Python writes for the same values.
 * ParseStrictJson is its partner in all three tests, either to read written text back or to turn
 * an input into a value. The first two tests stay within the process, while the last runs a Python
 * script through a shell and compares its output line by line.
 */
#include "install_helper/json/canonical_json_writer.h"

#include "install_helper/json/strict_json_reader.h"

#include "install_helper/json/testing/json_builders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <limits>

namespace palisor::runtime::internal {
namespace {

using testing::array;
using testing::num;
using testing::object;
using testing::str;

TEST(CanonicalJsonWriterTest, ByteExactVectors)
{
    using namespace std::string_literals;
    // The row that starts with a zero byte needs the s suffix, because a plain literal would end
    // at that byte. The key rows fix the unsigned byte order: B (0x42) comes before a (0x61), a
    // before aa because a prefix sorts first, and 0xC3 after z (0x7A), which a signed char
    // comparison would turn round.
    const std::pair<JsonValue, std::string> vectors[] = {
        {JsonValue::MakeNull(), "null"},
        {JsonValue::MakeBoolean(true), "true"},
        {JsonValue::MakeBoolean(false), "false"},
        {num(0), "0"},
        {num(-42), "-42"},
        {num(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
        {num(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {str(""), "\"\""},
        {str("\"\\/"), "\"\\\"\\\\/\""},
        {str("\b\t\n\f\r"), "\"\\b\\t\\n\\f\\r\""},
        {str("\0\x01\x0B\x1F"s), "\"\\u0000\\u0001\\u000b\\u001f\""},
        {str("\x7F \xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"), "\"\x7F \xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\""},
        {str("\xFF\xC0"), "\"\xFF\xC0\""},
        {JsonValue::MakeArray({}), "[]"},
        {JsonValue::MakeObject({}), "{}"},
        {JsonValue::MakeArray({num(1), str("a"), JsonValue::MakeArray({JsonValue::MakeNull()})}), "[1,\"a\",[null]]"},
        {object({{"b", num(1)}, {"a", num(2)}, {"B", num(3)}, {"aa", num(4)}}), "{\"B\":3,\"a\":2,\"aa\":4,\"b\":1}"},
        {object({{"\xC3\xA9", num(1)}, {"z", num(2)}, {"", num(3)}}), "{\"\":3,\"z\":2,\"\xC3\xA9\":1}"},
        {object({{"k\n", object({{"y", JsonValue::MakeArray({})}, {"x", JsonValue::MakeObject({})}})}}),
            "{\"k\\n\":{\"x\":{},\"y\":[]}}"},
    };
    for (const auto& [value, expected] : vectors) {
        const std::string written = SerializeCanonicalJson(value);
        EXPECT_EQ(written, expected);
        // Reading the canonical text and writing it again gives the same bytes.
        EXPECT_EQ(SerializeCanonicalJson(ParseStrictJson(written)), written);
        // Compares the values as well as the texts: a detail lost in writing would leave both
        // texts equal and show up only here.
        EXPECT_EQ(ParseStrictJson(written), value);
    }
}

TEST(CanonicalJsonWriterTest, AcceptedButNonCanonicalInputsAreRewritten)
{
    const std::pair<std::string, std::string> cases[] = {
        {"\"\\/\"", "\"/\""},
        {"\"\\u0041\"", "\"A\""},
        {"\"\\u00E9\"", "\"\xC3\xA9\""},
        {"\"\\u000B\"", "\"\\u000b\""},
        {"{ \"b\" : 1 , \"a\" : 2 }", "{\"a\":2,\"b\":1}"},
        {"-0", "0"},
    };
    for (const auto& [input, canonical] : cases) {
        const std::string written = SerializeCanonicalJson(ParseStrictJson(input));
        EXPECT_EQ(written, canonical);
        // A row whose input is already canonical fails here, since it would show no rewriting.
        EXPECT_NE(written, input);
    }
}

// Cross-check against Python's json.dumps(sort_keys=True, separators=(",", ":"), ensure_ascii=False).
// Python sorts keys by code point, and so does ordering UTF-8 keys as unsigned bytes, so even keys
// outside the BMP agree (a UTF-16 code unit order would put U+1F600 before U+FFFD). Only valid
// UTF-8 can go through Python; invalid bytes are covered by the vectors above.
TEST(CanonicalJsonWriterTest, AgreesWithPython)
{
#ifndef ZOTA_PYTHON3
    GTEST_FAIL() << "python3 is not installed (Debian package python3): run scripts/setup.sh";
#else
    const char* python = ZOTA_PYTHON3;

    // The third input tests key order beyond the BMP: in UTF-8, U+E000 starts with 0xEE, U+FFFD
    // with 0xEF and U+1F600 with 0xF0, so they are written in that order, after the empty key, Z
    // and U+00E9.
    const std::string inputs[] = {
        "{\"b\":[1,-2,9223372036854775807,-9223372036854775808],\"a\":{\"y\":null,\"x\":true}}",
        "\"\\u0000\\u0001\\b\\t\\n\\u000b\\f\\r\\u001f \\\"\\\\/\\u007f\"",
        "{\"\\uFFFD\":1,\"\\uD83D\\uDE00\":2,\"\\uE000\":3,\"\\u00e9\":4,\"Z\":5,\"\":6}",
        "[\"\xE4\xB8\xAD\xE6\x96\x87\",\"\xF0\x9F\x98\x80\",\"\\u2028\\u2029\",false,[],{}]",
        "{\"aa\":0,\"a\":0,\"a\\u0000\":0,\"B\":0,\"b\":{\"\\u00ff\":[{\"c\":\"d\"}]}}",
        "-0",
    };
    // The process id keeps test processes that run at the same time out of each other's files.
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir())
        / ("quenlo_json_python_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto inputPath = folder / "values.jsonl";
    const auto scriptPath = folder / "canonical.py";
    {
        // The enclosing block closes both streams, and so flushes them, before the interpreter
        // opens the files.
        std::ofstream inputFile(inputPath, std::ios::binary);
        for (const std::string& input : inputs)
            inputFile << input << '\n';  // none of the inputs holds a raw line feed
        std::ofstream script(scriptPath, std::ios::binary);
        script << "import json, sys\n"
                  "for line in sys.stdin.buffer.read().decode('utf-8').split('\\n')[:-1]:\n"
                  "    sys.stdout.buffer.write(json.dumps(json.loads(line), sort_keys=True,\n"
                  "        separators=(',', ':'), ensure_ascii=False).encode('utf-8') + b'\\n')\n";
    }
    const std::string command =
        std::string(python) + " '" + scriptPath.string() + "' < '" + inputPath.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    // A script that raised an error gives a non-zero status and stops the test here, not as a
    // puzzling mismatch below.
    ASSERT_EQ(::pclose(pipe), 0) << output;
    std::filesystem::remove_all(folder);

    std::size_t lineBegin = 0;
    for (const std::string& input : inputs) {
        // Python escapes line feeds inside strings, so a raw one can only end a line, and output
        // lines pair with the inputs by position.
        const std::size_t lineEnd = output.find('\n', lineBegin);
        ASSERT_NE(lineEnd, std::string::npos);
        EXPECT_EQ(SerializeCanonicalJson(ParseStrictJson(input)), output.substr(lineBegin, lineEnd - lineBegin))
            << input;
        lineBegin = lineEnd + 1;
    }
#endif
}

}  // namespace
}  // namespace palisor::runtime::internal
