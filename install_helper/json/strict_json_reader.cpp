#include "install_helper/json/strict_json_reader.h"

#include "install_helper/common/sha256.h"
#include "install_helper/common/strict_utf.h"

#include <cstdint>
#include <limits>

namespace palisor::runtime::internal {

namespace {

[[noreturn]] void fail(std::string_view message) { throw JsonError(std::string(message)); }

[[noreturn]] void failToken(char expected)
{
    std::string message = "Expected JSON token ";
    message.push_back(expected);
    message.push_back('.');
    throw JsonError(message);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

class StrictReader {
public:
    explicit StrictReader(std::string_view text) : m_text(text) {}

    JsonValue readDocument()
    {
        skipWhiteSpace();
        JsonValue value = readValue();
        skipWhiteSpace();
        if (m_position != m_text.size())
            fail("Unexpected trailing JSON data.");
        return value;
    }

private:
    bool atEnd() const { return m_position >= m_text.size(); }
    char current() const { return m_text[m_position]; }

    void skipWhiteSpace()
    {
        while (!atEnd() && IsJsonWhiteSpace(current()))
            ++m_position;
    }

    JsonValue readValue()
    {
        if (atEnd())
            fail("Unexpected end of JSON input.");
        switch (current()) {
        case '"': {
            JsonValue value = JsonValue::MakeString({});
            readString(value.text);
            return value;
        }
        case '[':
            return readArray();
        case '{':
            return readObject();
        case 't':
            return readLiteral("true", JsonValue::MakeBoolean(true));
        case 'f':
            return readLiteral("false", JsonValue::MakeBoolean(false));
        case 'n':
            return readLiteral("null", JsonValue::MakeNull());
        default:
            return readNumber();
        }
    }

    JsonValue readLiteral(std::string_view word, JsonValue value)
    {
        if (m_text.substr(m_position, word.size()) != word)
            fail("Invalid JSON literal.");
        m_position += word.size();
        return value;
    }

    JsonValue readNumber()
    {
        bool negative = false;
        if (current() == '-') {
            negative = true;
            ++m_position;
            if (atEnd())
                fail("Invalid JSON number.");
        }
        const std::size_t digitsBegin = m_position;
        if (current() == '0') {
            ++m_position;  // a zero stands alone; a digit after it is the caller's problem
        } else if (isDigit(current())) {
            while (!atEnd() && isDigit(current()))
                ++m_position;
        } else {
            fail("Invalid JSON value.");
        }
        if (!atEnd() && (current() == '.' || current() == 'e' || current() == 'E'))
            fail("Runtime contract JSON requires integer numbers.");

        // Accumulate the magnitude unsigned so that -9223372036854775808 fits.
        const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
        std::uint64_t magnitude = 0;
        for (std::size_t i = digitsBegin; i < m_position; ++i) {
            const auto digit = static_cast<std::uint64_t>(m_text[i] - '0');
            if (magnitude > (limit - digit) / 10)
                fail("JSON integer is out of range.");
            magnitude = magnitude * 10 + digit;
        }
        std::int64_t value;
        if (!negative)
            value = static_cast<std::int64_t>(magnitude);
        else if (magnitude == std::uint64_t{1} << 63)
            value = std::numeric_limits<std::int64_t>::min();
        else
            value = -static_cast<std::int64_t>(magnitude);
        return JsonValue::MakeInteger(value);
    }

    unsigned readHexQuad()
    {
        if (m_text.size() - m_position < 4)
            fail("Incomplete JSON Unicode escape.");
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexDigitValue(m_text[m_position + i]);
            if (digit < 0)
                fail("Invalid JSON Unicode escape.");
            value = value * 16 + static_cast<unsigned>(digit);
        }
        m_position += 4;
        return value;
    }

    // At the position just after "\u".
    void readUnicodeEscape(std::string& out)
    {
        const unsigned first = readHexQuad();
        if (first >= 0xDC00 && first <= 0xDFFF)
            fail("Invalid JSON Unicode surrogate pair.");
        char32_t scalar = first;
        if (first >= 0xD800 && first <= 0xDBFF) {
            if (m_text.size() - m_position < 2 || m_text[m_position] != '\\' || m_text[m_position + 1] != 'u')
                fail("Invalid JSON Unicode surrogate pair.");
            m_position += 2;
            const unsigned second = readHexQuad();
            if (second < 0xDC00 || second > 0xDFFF)
                fail("Invalid JSON Unicode surrogate pair.");
            scalar = 0x10000 + (first - 0xD800) * 0x400 + (second - 0xDC00);
        }
        AppendUtf8(out, scalar);
    }

    // At the opening quote.
    void readString(std::string& out)
    {
        ++m_position;
        for (;;) {
            const std::size_t runBegin = m_position;
            while (!atEnd()) {
                const auto byte = static_cast<unsigned char>(current());
                if (byte == '"' || byte == '\\' || byte < 0x20)
                    break;
                ++m_position;
            }
            out.append(m_text.data() + runBegin, m_position - runBegin);
            if (atEnd())
                fail("Unterminated JSON string.");
            const char c = current();
            if (c == '"') {
                ++m_position;
                return;
            }
            if (c != '\\')
                fail("Unescaped control byte in JSON string.");
            if (m_position + 1 >= m_text.size())
                fail("Incomplete JSON escape.");
            const char escape = m_text[m_position + 1];
            m_position += 2;
            switch (escape) {
            case '"': out.push_back('"'); break;
            case '/': out.push_back('/'); break;
            case '\\': out.push_back('\\'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': readUnicodeEscape(out); break;
            default: fail("Unsupported JSON escape.");
            }
        }
    }

    void enterContainer()
    {
        if (++m_depth > kMaxJsonNesting)
            fail(kJsonNestingTooDeep);
    }

    JsonValue readArray()
    {
        enterContainer();
        ++m_position;
        JsonValue array = JsonValue::MakeArray({});
        skipWhiteSpace();
        if (!atEnd() && current() == ']') {
            ++m_position;
            --m_depth;
            return array;
        }
        for (;;) {
            skipWhiteSpace();
            array.items.push_back(readValue());
            skipWhiteSpace();
            if (atEnd())
                failToken(',');
            if (current() == ',') {
                ++m_position;
                continue;
            }
            if (current() == ']') {
                ++m_position;
                --m_depth;
                return array;
            }
            failToken(',');
        }
    }

    JsonValue readObject()
    {
        enterContainer();
        ++m_position;
        JsonValue object = JsonValue::MakeObject({});
        skipWhiteSpace();
        if (!atEnd() && current() == '}') {
            ++m_position;
            --m_depth;
            return object;
        }
        for (;;) {
            skipWhiteSpace();
            if (atEnd() || current() != '"')
                fail("JSON object keys must be strings.");
            std::string key;
            readString(key);
            skipWhiteSpace();
            if (atEnd() || current() != ':')
                failToken(':');
            ++m_position;
            skipWhiteSpace();
            JsonValue value = readValue();
            // Looked up only now: a fault inside the repeated member's value is reported first.
            const auto hint = object.members.lower_bound(key);
            if (hint != object.members.end() && hint->first == key)
                throw JsonError(std::string(kJsonDuplicateKeyPrefix) + key);
            object.members.emplace_hint(hint, std::move(key), std::move(value));
            skipWhiteSpace();
            if (atEnd())
                failToken(',');
            if (current() == ',') {
                ++m_position;
                continue;
            }
            if (current() == '}') {
                ++m_position;
                --m_depth;
                return object;
            }
            failToken(',');
        }
    }

    std::string_view m_text;
    std::size_t m_position = 0;
    int m_depth = 0;
};

}  // namespace

JsonValue ParseStrictJson(std::string_view text) { return StrictReader(text).readDocument(); }

}  // namespace palisor::runtime::internal
