#include "install_helper/common/runtime_contract.h"

#include "install_helper/common/strict_utf.h"

namespace palisor::runtime::internal {

namespace {

bool isLowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiAlnum(char c) { return isAsciiLetter(c) || (c >= '0' && c <= '9'); }
bool isIdentifierByte(char c) { return isLowerAlnum(c) || c == '.' || c == '_' || c == '-'; }
bool isSeparator(char c) { return c == '\\' || c == '/'; }

// [a-z0-9] then [a-z0-9._-]* then [a-z0-9]: the shape both identifier patterns share.
bool isIdentifierShape(std::string_view text)
{
    if (text.empty() || !isLowerAlnum(text.front()) || !isLowerAlnum(text.back()))
        return false;
    for (char c : text) {
        if (!isIdentifierByte(c))
            return false;
    }
    return true;
}

bool allLowerHex(std::string_view text)
{
    for (char c : text) {
        if (!isLowerHex(c))
            return false;
    }
    return true;
}

}  // namespace

bool MatchContractIdentifierPattern(std::string_view text)
{
    return text.size() <= 128 && isIdentifierShape(text);
}

bool MatchPolicyIdentifierPattern(std::string_view text)
{
    return text.size() != 2 && text.size() <= 128 && isIdentifierShape(text);
}

bool MatchSha256HexPattern(std::string_view text) { return text.size() == 64 && allLowerHex(text); }

bool MatchUuidV4Pattern(std::string_view text)
{
    if (!IsWireTransactionId(text))
        return false;
    const char variant = text[19];
    return text[14] == '4' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

bool MatchReleaseKeyIdPattern(std::string_view text)
{
    if (text.empty() || text.size() > 128)
        return false;
    for (char c : text) {
        if (!isAsciiAlnum(c) && c != '.' && c != '_' && c != '-')
            return false;
    }
    return true;
}

bool MatchDrivePrefixPattern(std::string_view text)
{
    return text.size() >= 3 && isAsciiLetter(text[0]) && text[1] == ':' && isSeparator(text[2]);
}

bool MatchDriveRootPattern(std::string_view text)
{
    if (text.size() < 2 || text.size() > 3 || !isAsciiLetter(text[0]) || text[1] != ':')
        return false;
    return text.size() == 2 || isSeparator(text[2]);
}

bool IsWireTransactionId(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dashPosition = i == 8 || i == 13 || i == 18 || i == 23;
        if (dashPosition ? text[i] != '-' : !isLowerHex(text[i]))
            return false;
    }
    return true;
}

bool IsContractIdentifier(std::string_view text)
{
    return text.size() >= 3 && text.size() <= 128 && isIdentifierShape(text);
}

bool IsRandomTokenText(std::string_view text)
{
    if (text.size() != 43)
        return false;
    for (char c : text) {
        if (!isAsciiAlnum(c) && c != '-' && c != '_')
            return false;
    }
    return true;
}

bool IsSha256Text(std::string_view text) { return text.size() == 64 && allLowerHex(text); }

bool IsNonBlankText(std::string_view text, std::size_t maximumScalars)
{
    std::size_t count = 0;
    if (CountUtf8Scalars(text, count) != UtfStatus::Ok || count == 0 || count > maximumScalars)
        return false;
    for (char c : text) {
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ')
            return true;
    }
    return false;
}

bool ClosedValueSet::contains(std::string_view text) const
{
    for (std::string_view value : m_values) {
        if (value == text)
            return true;
    }
    return false;
}

const ClosedValueSet* StrategyRelationTable::find(std::string_view strategy) const
{
    for (const StrategyRelationRow& row : m_rows) {
        if (row.strategy == strategy)
            return &row.values;
    }
    return nullptr;
}

bool StrategyRelationTable::allows(std::string_view strategy, std::string_view value) const
{
    const ClosedValueSet* values = find(strategy);
    return values != nullptr && values->contains(value);
}

}  // namespace palisor::runtime::internal
