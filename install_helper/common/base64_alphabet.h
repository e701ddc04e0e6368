#pragma once

// Base64AlphabetValue: the value of one character of the standard base64 alphabet (RFC 4648 table 1),
// -1 for anything else, padding included. The helper's one reading of the alphabet: the signature
// decoder and the policy's key check both go through it.

namespace palisor::runtime::internal {

constexpr int Base64AlphabetValue(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace palisor::runtime::internal
