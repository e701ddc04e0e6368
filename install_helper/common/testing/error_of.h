#pragma once

// Tests compare refusals by their messages: the text of the exception `action` throws, "" when it
// returns.

#include <exception>
#include <string>

namespace palisor::helper::testing {

template <typename Action>
std::string ErrorOf(Action&& action)
{
    try {
        action();
        return "";
    } catch (const std::exception& error) {
        return error.what();
    }
}

}  // namespace palisor::helper::testing
