#include "install_helper/platform/security_descriptor.h"

#include <algorithm>
#include <cstdio>

namespace palisor::helper::platform {
namespace {

struct Alias {
    std::string_view name;
    const char* sid;
};
constexpr Alias kSidAliases[] = {{"SY", sid::kLocalSystem}, {"BA", sid::kAdministrators}, {"BU", sid::kUsers},
    {"AU", sid::kAuthenticatedUsers}, {"WD", sid::kEveryone}};

struct RightAlias {
    std::string_view name;
    std::uint32_t mask;
};
constexpr RightAlias kRightAliases[] = {{"GA", access::kGenericAll}, {"GR", access::kGenericRead},
    {"GW", access::kGenericWrite}, {"GX", access::kGenericExecute}, {"FA", 0x1F01FF}, {"FR", 0x120089},
    {"FW", 0x120116}, {"FX", 0x1200A0}, {"KA", access::kKeyAllAccess}, {"KR", access::kKeyRead},
    {"KW", access::kKeyWrite}, {"KX", access::kKeyRead}};

std::optional<std::string> ParseSid(std::string_view text)
{
    for (const Alias& alias : kSidAliases)
        if (text == alias.name)
            return std::string(alias.sid);
    if (text.size() < 5 || text.substr(0, 4) != "S-1-")
        return std::nullopt;
    for (char c : text.substr(4))
        if (!(c == '-' || (c >= '0' && c <= '9')))
            return std::nullopt;
    return std::string(text);
}

std::string FormatSid(const std::string& sidText)
{
    for (const Alias& alias : kSidAliases)
        if (sidText == alias.sid)
            return std::string(alias.name);
    return sidText;
}

std::optional<std::uint32_t> ParseRights(std::string_view text)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint64_t value = 0;
        for (char c : text.substr(2)) {
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return std::nullopt;
            value = value * 16 + static_cast<std::uint64_t>(digit);
            if (value > 0xFFFFFFFFu)
                return std::nullopt;
        }
        return static_cast<std::uint32_t>(value);
    }
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const std::string_view part = text.substr(i, 2);
        const auto it = std::find_if(
            std::begin(kRightAliases), std::end(kRightAliases), [&](const RightAlias& a) { return a.name == part; });
        if (it == std::end(kRightAliases))
            return std::nullopt;
        mask |= it->mask;
    }
    return mask;
}

std::optional<AccessControlEntry> ParseAce(std::string_view body)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= body.size(); ++i) {
        if (i == body.size() || body[i] == ';') {
            fields.push_back(body.substr(start, i - start));
            start = i + 1;
        }
    }
    if (fields.size() != 6)
        return std::nullopt;
    AccessControlEntry entry;
    if (fields[0] == "A")
        entry.type = ace::kAccessAllowed;
    else if (fields[0] == "D")
        entry.type = ace::kAccessDenied;
    else if (fields[0] == "XA")
        entry.type = ace::kAccessAllowedCallback;
    else if (fields[0] == "OA")
        entry.type = ace::kAccessAllowedObject;
    else
        return std::nullopt;
    const std::string_view flags = fields[1];
    if (flags.size() % 2 != 0)
        return std::nullopt;
    for (std::size_t i = 0; i < flags.size(); i += 2) {
        const std::string_view f = flags.substr(i, 2);
        if (f == "OI")
            entry.flags |= ace::kObjectInherit;
        else if (f == "CI")
            entry.flags |= ace::kContainerInherit;
        else if (f == "NP")
            entry.flags |= ace::kNoPropagateInherit;
        else if (f == "IO")
            entry.flags |= ace::kInheritOnly;
        else if (f == "ID")
            entry.flags |= ace::kInherited;
        else
            return std::nullopt;
    }
    const auto rights = ParseRights(fields[2]);
    const auto sidText = ParseSid(fields[5]);
    if (!rights || !sidText)
        return std::nullopt;
    entry.mask = *rights;
    entry.sid = *sidText;
    return entry;
}

}  // namespace

std::optional<SecurityDescriptor> ParseSddl(std::string_view sddl)
{
    SecurityDescriptor descriptor;
    descriptor.control = kSeSelfRelative;
    std::size_t position = 0;
    auto readSidUntilTag = [&]() -> std::optional<std::string> {
        std::size_t end = position;
        while (end < sddl.size() && !(end + 1 < sddl.size() && sddl[end + 1] == ':' &&
                                        (sddl[end] == 'O' || sddl[end] == 'G' || sddl[end] == 'D' || sddl[end] == 'S')))
            ++end;
        auto result = ParseSid(sddl.substr(position, end - position));
        position = end;
        return result;
    };
    while (position < sddl.size()) {
        if (position + 1 >= sddl.size() || sddl[position + 1] != ':')
            return std::nullopt;
        const char tag = sddl[position];
        position += 2;
        if (tag == 'O' || tag == 'G') {
            auto sidText = readSidUntilTag();
            if (!sidText)
                return std::nullopt;
            (tag == 'O' ? descriptor.owner : descriptor.group) = *sidText;
        } else if (tag == 'D') {
            std::uint16_t control = *descriptor.control | kSeDaclPresent;
            while (position < sddl.size() && sddl[position] != '(') {
                const std::string_view rest = sddl.substr(position);
                if (rest.substr(0, 2) == "AI") {
                    control |= kSeDaclAutoInherited;
                    position += 2;
                } else if (rest.substr(0, 2) == "AR") {
                    position += 2;
                } else if (rest[0] == 'P') {
                    control |= kSeDaclProtected;
                    position += 1;
                } else {
                    break;
                }
            }
            descriptor.control = control;
            std::vector<std::optional<AccessControlEntry>> entries;
            while (position < sddl.size() && sddl[position] == '(') {
                const std::size_t close = sddl.find(')', position);
                if (close == std::string_view::npos)
                    return std::nullopt;
                auto entry = ParseAce(sddl.substr(position + 1, close - position - 1));
                if (!entry)
                    return std::nullopt;
                entries.push_back(*entry);
                position = close + 1;
            }
            descriptor.dacl = std::move(entries);
        } else {
            return std::nullopt;
        }
    }
    return descriptor;
}

std::string FormatSddl(const SecurityDescriptor& descriptor)
{
    std::string out;
    if (descriptor.owner)
        out += "O:" + FormatSid(*descriptor.owner);
    if (descriptor.group)
        out += "G:" + FormatSid(*descriptor.group);
    if (descriptor.dacl) {
        out += "D:";
        const std::uint16_t control = descriptor.control.value_or(0);
        if (control & kSeDaclProtected)
            out += "P";
        if (control & kSeDaclAutoInherited)
            out += "AI";
        for (const auto& entry : *descriptor.dacl) {
            if (!entry)
                continue;
            const char* type = entry->type == ace::kAccessAllowed ? "A"
                : entry->type == ace::kAccessDenied               ? "D"
                : entry->type == ace::kAccessAllowedCallback      ? "XA"
                                                                  : "OA";
            std::string flags;
            if (entry->flags & ace::kObjectInherit)
                flags += "OI";
            if (entry->flags & ace::kContainerInherit)
                flags += "CI";
            if (entry->flags & ace::kNoPropagateInherit)
                flags += "NP";
            if (entry->flags & ace::kInheritOnly)
                flags += "IO";
            if (entry->flags & ace::kInherited)
                flags += "ID";
            char mask[16];
            std::snprintf(mask, sizeof mask, "0x%x", entry->mask);
            out += "(" + std::string(type) + ";" + flags + ";" + mask + ";;;" + FormatSid(entry->sid) + ")";
        }
    }
    return out;
}

std::uint32_t MapGenericMask(std::uint32_t mask, const GenericMapping& mapping)
{
    std::uint32_t result = mask & ~(access::kGenericRead | access::kGenericWrite | access::kGenericExecute | access::kGenericAll);
    if (mask & access::kGenericRead)
        result |= mapping.read;
    if (mask & access::kGenericWrite)
        result |= mapping.write;
    if (mask & access::kGenericExecute)
        result |= mapping.execute;
    if (mask & access::kGenericAll)
        result |= mapping.all;
    return result;
}

std::uint32_t EvaluateMaximumAllowed(
    const SecurityDescriptor& descriptor, const std::vector<std::string>& tokenSids, const GenericMapping& mapping)
{
    auto holds = [&](const std::string& sidText) {
        return std::find(tokenSids.begin(), tokenSids.end(), sidText) != tokenSids.end();
    };
    if (!descriptor.dacl)
        return mapping.all;
    std::uint32_t granted = 0;
    std::uint32_t denied = 0;
    if (descriptor.owner && holds(*descriptor.owner))
        granted |= access::kReadControl | access::kWriteDac;
    for (const auto& entry : *descriptor.dacl) {
        if (!entry || (entry->flags & ace::kInheritOnly) || !holds(entry->sid))
            continue;
        const std::uint32_t mask = MapGenericMask(entry->mask, mapping);
        if (entry->type == ace::kAccessAllowed)
            granted |= mask & ~denied;
        else if (entry->type == ace::kAccessDenied)
            denied |= mask & ~granted;
    }
    return granted;
}

}  // namespace palisor::helper::platform
