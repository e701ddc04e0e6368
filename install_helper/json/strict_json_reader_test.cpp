#include "install_helper/json/strict_json_reader.h"

#include "install_helper/json/canonical_json_writer.h"

#include <gtest/gtest.h>

namespace palisor::runtime::internal {
namespace {

// Either the reader fails with `error`, or it succeeds and the value is written as `canonical`.
struct ReaderCase {
    const char* label;
    std::string input;
    std::string error;
    std::string canonical;
};

ReaderCase accepts(const char* label, std::string input, std::string canonical)
{
    return {label, std::move(input), {}, std::move(canonical)};
}

ReaderCase refuses(const char* label, std::string input, std::string error)
{
    return {label, std::move(input), std::move(error), {}};
}

const std::string kTokenComma = "Expected JSON token ,.";
const std::string kTokenColon = "Expected JSON token :.";

std::vector<ReaderCase> readerCases()
{
    using namespace std::string_literals;
    return {
        // White space and document boundaries
        refuses("empty text", "", "Unexpected end of JSON input."),
        refuses("white space only", " \t\r\n", "Unexpected end of JSON input."),
        accepts("object inside tab, VT and FF", "\t\v\f{}\f\v\t", "{}"),
        refuses("NBSP after the value", "{}\xC2\xA0", "Unexpected trailing JSON data."),
        refuses("NBSP before the value", "\xC2\xA0{}", "Invalid JSON value."),
        refuses("NUL after the value", "1\0"s, "Unexpected trailing JSON data."),
        refuses("two values", "1 2", "Unexpected trailing JSON data."),
        accepts("scalar document", " 7 ", "7"),

        // Numbers
        refuses("zero then one", "01", "Unexpected trailing JSON data."),
        refuses("zero then one in an array", "[01]", kTokenComma),
        accepts("minus zero", "-0", "0"),
        refuses("lone minus", "-", "Invalid JSON number."),
        refuses("minus then bracket", "[-]", "Invalid JSON value."),
        refuses("minus then letter", "-a", "Invalid JSON value."),
        refuses("plus sign", "+1", "Invalid JSON value."),
        refuses("leading point", ".5", "Invalid JSON value."),
        refuses("NaN", "NaN", "Invalid JSON value."),
        refuses("Infinity", "Infinity", "Invalid JSON value."),
        refuses("one point zero", "1.0", "Runtime contract JSON requires integer numbers."),
        refuses("exponent", "1e3", "Runtime contract JSON requires integer numbers."),
        refuses("zero capital exponent", "0E0", "Runtime contract JSON requires integer numbers."),
        refuses("fraction beats range", "99999999999999999999.5", "Runtime contract JSON requires integer numbers."),
        accepts("largest integer", "9223372036854775807", "9223372036854775807"),
        accepts("smallest integer", "-9223372036854775808", "-9223372036854775808"),
        refuses("one above the largest", "9223372036854775808", "JSON integer is out of range."),
        refuses("one below the smallest", "-9223372036854775809", "JSON integer is out of range."),
        refuses("far out of range", "123456789012345678901234567890", "JSON integer is out of range."),

        // Literals
        accepts("literals", "[true,false,null]", "[true,false,null]"),
        refuses("short null", "nul", "Invalid JSON literal."),
        refuses("capital literal", "True", "Invalid JSON value."),
        refuses("wrong literal", "tru", "Invalid JSON literal."),
        refuses("null then s", "nulls", "Unexpected trailing JSON data."),
        refuses("lower-case word", "nan", "Invalid JSON literal."),

        // Arrays and objects
        accepts("nested white space", "[ 1 , [ ] , { } ]", "[1,[],{}]"),
        refuses("trailing comma in array", "[1,]", "Invalid JSON value."),
        refuses("missing array separator", "[1 2]", kTokenComma),
        refuses("unclosed array", "[1", kTokenComma),
        refuses("array cut after comma", "[1,", "Unexpected end of JSON input."),
        refuses("open bracket only", "[", "Unexpected end of JSON input."),
        refuses("trailing comma in object", "{\"a\":1,}", "JSON object keys must be strings."),
        refuses("missing colon", "{\"a\" 1}", kTokenColon),
        refuses("key at end", "{\"a\"", kTokenColon),
        refuses("numeric key", "{1:2}", "JSON object keys must be strings."),
        refuses("open brace only", "{", "JSON object keys must be strings."),
        refuses("missing member separator", "{\"a\":1 \"b\":2}", kTokenComma),
        refuses("unclosed object", "{\"a\":1", kTokenComma),
        refuses("repeated key", "{\"a\":1,\"a\":2}", "Duplicate JSON object key: a"),
        refuses("fault inside the repeated member wins", "{\"a\":1,\"a\":[1 2]}", kTokenComma),
        refuses("repeated key after unescaping", "{\"a\":1,\"\\u0061\":2}", "Duplicate JSON object key: a"),
        refuses("repeated key in a nested object", "[{\"k\":{},\"k\":0}]", "Duplicate JSON object key: k"),
        accepts("keys sorted as unsigned bytes", "{\"b\":1,\"a\":2,\"B\":3,\"aa\":4,\"\xC3\xA9\":5}",
            "{\"B\":3,\"a\":2,\"aa\":4,\"b\":1,\"\xC3\xA9\":5}"),

        // Strings and escapes
        refuses("unterminated string", "\"abc", "Unterminated JSON string."),
        refuses("raw line feed", "\"a\nb\"", "Unescaped control byte in JSON string."),
        refuses("raw NUL", "\"a\0b\""s, "Unescaped control byte in JSON string."),
        accepts("raw DEL and high bytes", "\"\x7F\xC3\xA9\"", "\"\x7F\xC3\xA9\""),
        accepts("invalid UTF-8 kept", "\"\xC0\xFF\xED\xA0\x80\"", "\"\xC0\xFF\xED\xA0\x80\""),
        refuses("backslash at the end", "\"\\", "Incomplete JSON escape."),
        refuses("unknown escape", "\"\\x\"", "Unsupported JSON escape."),
        refuses("escaped apostrophe", "\"\\'\"", "Unsupported JSON escape."),
        accepts("short escapes", "\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"", "\"\\\"/\\\\\\b\\f\\n\\r\\t\""),
        accepts("escape of NUL", "\"\\u0000\"", "\"\\u0000\""),
        accepts("escape of A", "\"\\u0041\"", "\"A\""),
        accepts("escape of DEL", "\"\\u007F\"", "\"\x7F\""),
        accepts("mixed-case hex", "\"\\u00e9\\u00E9\"", "\"\xC3\xA9\xC3\xA9\""),
        accepts("VT and US escapes", "\"\\u000b\\u001F\"", "\"\\u000b\\u001f\""),
        accepts("surrogate pair", "\"\\uD83D\\uDE00\"", "\"\xF0\x9F\x98\x80\""),
        accepts("last BMP unit", "\"\\uFFFF\"", "\"\xEF\xBF\xBF\""),
        refuses("three digits at the end", "\"\\u12", "Incomplete JSON Unicode escape."),
        refuses("three digits then quote", "\"\\u123\"", "Invalid JSON Unicode escape."),
        refuses("bad hex digit", "\"\\u12G4\"", "Invalid JSON Unicode escape."),
        refuses("high then plain character", "\"\\uD83Dx\"", "Invalid JSON Unicode surrogate pair."),
        refuses("high at end of text", "\"\\uD83D", "Invalid JSON Unicode surrogate pair."),
        refuses("high then escape of a letter", "\"\\uD83D\\u0041\"", "Invalid JSON Unicode surrogate pair."),
        refuses("high then high", "\"\\uD83D\\uD83D\"", "Invalid JSON Unicode surrogate pair."),
        refuses("lone low", "\"\\uDE00\"", "Invalid JSON Unicode surrogate pair."),
        refuses("high then short escape", "\"\\uD83D\\n\"", "Invalid JSON Unicode surrogate pair."),
        refuses("second escape cut short", "\"\\uD83D\\uDE0", "Incomplete JSON Unicode escape."),
        refuses("second escape bad digit", "\"\\uD83D\\uDE0Z\"", "Invalid JSON Unicode escape."),
    };
}

TEST(StrictJsonReaderTest, Table)
{
    for (const ReaderCase& c : readerCases()) {
        SCOPED_TRACE(c.label);
        if (c.error.empty()) {
            JsonValue value;
            ASSERT_NO_THROW(value = ParseStrictJson(c.input));
            EXPECT_EQ(SerializeCanonicalJson(value), c.canonical);
        } else {
            try {
                ParseStrictJson(c.input);
                ADD_FAILURE() << "accepted";
            } catch (const JsonError& error) {
                EXPECT_EQ(error.what(), c.error);
            }
        }
    }
}

TEST(StrictJsonReaderTest, NulEscapeAndSurrogatePairGiveTheirBytes)
{
    EXPECT_EQ(ParseStrictJson("\"a\\u0000b\"").AsString(), std::string("a\0b", 3));
    EXPECT_EQ(ParseStrictJson("\"\\uDBFF\\uDFFF\"").AsString(), "\xF4\x8F\xBF\xBF");
}

std::string nested(int depth, char open, char close)
{
    return std::string(depth, open) + std::string(depth, close);
}

TEST(StrictJsonReaderTest, NestingBound)
{
    EXPECT_NO_THROW(ParseStrictJson(nested(kMaxJsonNesting, '[', ']')));
    std::string objects;
    for (int i = 0; i < kMaxJsonNesting; ++i)
        objects += "{\"k\":";
    objects += "0" + std::string(kMaxJsonNesting, '}');
    EXPECT_NO_THROW(ParseStrictJson(objects));

    for (const std::string& tooDeep : {nested(kMaxJsonNesting + 1, '[', ']'), std::string(1 << 20, '['),
             [] {
                 std::string text;
                 while (text.size() < (1 << 20))
                     text += "{\"a\":[";
                 return text;
             }()}) {
        try {
            ParseStrictJson(tooDeep);
            ADD_FAILURE() << "accepted";
        } catch (const JsonError& error) {
            EXPECT_EQ(error.what(), kJsonNestingTooDeep);
            EXPECT_NE(std::string_view(error.what()).substr(0, kJsonDuplicateKeyPrefix.size()),
                kJsonDuplicateKeyPrefix);
        }
    }
}

TEST(StrictJsonReaderTest, DepthIsCountedPerPathNotPerDocument)
{
    // Many siblings at the bound are fine: the bound is on nesting, not on the number of containers.
    std::string text = "[";
    for (int i = 0; i < 100; ++i)
        text += (i ? "," : "") + nested(kMaxJsonNesting - 1, '[', ']');
    text += "]";
    EXPECT_NO_THROW(ParseStrictJson(text));
}

}  // namespace
}  // namespace palisor::runtime::internal
