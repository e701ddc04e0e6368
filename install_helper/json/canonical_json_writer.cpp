#include "install_helper/json/canonical_json_writer.h"

#include <charconv>

namespace palisor::runtime::internal {

namespace {

void appendString(std::string& out, const std::string& text)
{
    static constexpr char kHexDigits[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t runBegin = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        out.append(text, runBegin, i - runBegin);
        runBegin = i + 1;
        switch (byte) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case 0x08: out.append("\\b"); break;
        case 0x09: out.append("\\t"); break;
        case 0x0A: out.append("\\n"); break;
        case 0x0C: out.append("\\f"); break;
        case 0x0D: out.append("\\r"); break;
        default:
            out.append("\\u00");
            out.push_back(kHexDigits[byte >> 4]);
            out.push_back(kHexDigits[byte & 0x0F]);
        }
    }
    out.append(text, runBegin, std::string::npos);
    out.push_back('"');
}

}  // namespace

void AppendCanonicalJson(std::string& out, const JsonValue& value)
{
    switch (value.kind) {
    case JsonKind::Null:
        out.append("null");
        return;
    case JsonKind::Boolean:
        out.append(value.boolean ? "true" : "false");
        return;
    case JsonKind::Integer: {
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, value.integer);
        out.append(digits, result.ptr);
        return;
    }
    case JsonKind::String:
        appendString(out, value.text);
        return;
    case JsonKind::Array: {
        out.push_back('[');
        bool first = true;
        for (const JsonValue& item : value.items) {
            if (!first)
                out.push_back(',');
            first = false;
            AppendCanonicalJson(out, item);
        }
        out.push_back(']');
        return;
    }
    case JsonKind::Object: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : value.members) {
            if (!first)
                out.push_back(',');
            first = false;
            appendString(out, key);
            out.push_back(':');
            AppendCanonicalJson(out, member);
        }
        out.push_back('}');
        return;
    }
    }
}

std::string SerializeCanonicalJson(const JsonValue& value)
{
    std::string out;
    AppendCanonicalJson(out, value);
    return out;
}

}  // namespace palisor::runtime::internal
