#pragma once

// Test support: which durable calls of a counted run a crash matrix fails or kills at.

#include <cstdint>
#include <string>
#include <vector>

namespace palisor::helper::testing {

// All of them (1-based), except that of a long run of deletions (one per object of a tree) only
// the first two, the middle one and the last two are taken, as the ones between repeat the same
// step on another file.
inline std::vector<std::uint64_t> RowCalls(const std::vector<std::string>& kinds)
{
    std::vector<std::uint64_t> calls;
    for (std::size_t i = 0; i < kinds.size();) {
        std::size_t end = i;
        while (end < kinds.size() && kinds[end] == kinds[i])
            ++end;
        const std::size_t length = end - i;
        for (std::size_t k = 0; k < length; ++k)
            if (kinds[i] != "delete" || length < 6 || k < 2 || k == length / 2 || k + 2 >= length)
                calls.push_back(i + k + 1);
        i = end;
    }
    return calls;
}

}  // namespace palisor::helper::testing
