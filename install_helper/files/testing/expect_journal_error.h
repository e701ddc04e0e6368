#pragma once

// Test support: expects an action to throw WindowsTransactionJournalError of one kind and message.

#include "install_helper/files/transaction_journal_error.h"

#include <gtest/gtest.h>

#include <functional>

namespace palisor::helper::testing {

struct ExpectedJournalError {
    JournalErrorKind kind;
    const char* message;
};

inline void ExpectJournalError(const std::function<void()>& action, ExpectedJournalError expected)
{
    try {
        action();
        ADD_FAILURE() << "no error, expected " << expected.message;
    } catch (const WindowsTransactionJournalError& error) {
        EXPECT_EQ(error.kind(), expected.kind) << error.what();
        EXPECT_STREQ(error.what(), expected.message);
    }
}

}  // namespace palisor::helper::testing
