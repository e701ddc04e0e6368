/*
 * Runs the store against a scripted storage whose entries, failing operations and lock the tests
 * set directly. Harness joins one such storage to one store and turns each call into an Outcome,
 * so results and errors can be compared as plain values. A large table crosses record states with
 * read, save and sign-out; the other tests cover recovery after a failed clean-up, a locked
 * keyring, the JSON forms and refused input. Many checks compare the remaining entries too,
 * because a step that fails halfway must leave a state the next read can handle.
 */
#include "app/accounts/session/school_credential_store.h"

#include "app/accounts/session/credential_storage_test_support.h"
#include "testing/coroutine_runner.h"

#include <gtest/gtest.h>

#include <functional>

namespace zota {
namespace {

using testing::runTask;
using testing::ScriptedSecureStorage;
using Operation = ScriptedSecureStorage::Operation;
using Entries = std::map<QString, QString>;

const QString kPrimary = SchoolCredentialStore::primaryKey;
const QString kUserName = SchoolCredentialStore::legacyUserNameKey;
const QString kPassword = SchoolCredentialStore::legacyPasswordKey;
const QString kTombstone = SchoolCredentialStore::logoutTombstoneKey;

// Also the text the leak checks search for in error messages. A failure case tests for leaks only
// if its stored record contains this password.
const QString kSecret = QStringLiteral("s3cret pass");
// The stored form of kSaved, written out by hand; the two must be changed together.
const QString kSavedRecord = QStringLiteral(R"({"username":"2023010001","password":"s3cret pass","mail":{"skipped":true,"needs_password":false}})");
const SchoolCredentials kSaved{"2023010001", kSecret, {std::nullopt, true, false}};
const SchoolCredentials kLegacy{"2019000007", "old pass", {}};
const SchoolCredentials kNew{"2024000123", "new pass", {}};

// The five states of the records.
const Entries kEmpty{};
const Entries kSavedState{{kPrimary, kSavedRecord}};
// The spaces around the user name are deliberate input: migration trims them, while an entry whose
// removal fails keeps them, as some expected end states show.
const Entries kLegacyState{{kUserName, " 2019000007 "}, {kPassword, "old pass"}};
const Entries kSignedOut{{kTombstone, "true"}};
// What a partly failed sign-out can leave: the tombstone, the primary record and half of the
// legacy pair. Without the tombstone check the primary record would be returned.
const Entries kCleanupIncomplete{{kTombstone, "true"}, {kPrimary, kSavedRecord}, {kUserName, "2019000007"}};

struct Outcome {
  std::optional<SchoolCredentials> read;
  QString errorCode;  // CredentialStoreException code, "storage" for the storage's own error, "" for none
  QString errorText;
};

// Runs the task to its end and sorts the exception by type. Other types, CredentialArgumentError
// among them, are not caught and reach the test itself. An empty errorCode means that nothing was
// thrown.
Outcome outcomeOf(const std::function<QCoro::Task<std::optional<SchoolCredentials>>()>& run) {
  Outcome outcome;
  try {
    outcome.read = runTask(run());
  } catch (const CredentialStoreException& error) {
    outcome.errorCode = error.code();
    outcome.errorText = error.text();
  } catch (const plugins::SecureStorageError& error) {
    outcome.errorCode = QStringLiteral("storage");
    outcome.errorText = error.message();
  }
  return outcome;
}

// A store over its own scripted storage.
struct Harness {
  Outcome read() {
    return outcomeOf([this] { return store.readCredentials(); });
  }
  Outcome save(SchoolCredentials credentials) {
    // The captures belong to the closure and not to the coroutine frame. The closure lives in
    // outcomeOf's function argument, which outlasts the run, so store and credentials stay valid
    // across each co_await.
    return outcomeOf([this, credentials]() -> QCoro::Task<std::optional<SchoolCredentials>> {
      co_await store.saveCredentials(credentials);
      // Save and sign-out have no value to report, so their Outcome has an empty read and only the
      // error fields tell success from failure.
      co_return std::nullopt;
    });
  }
  Outcome signOut() {
    return outcomeOf([this]() -> QCoro::Task<std::optional<SchoolCredentials>> {
      co_await store.signOutCredentials();
      co_return std::nullopt;
    });
  }

  // Declared before store, which is built on it and must be destroyed first.
  ScriptedSecureStorage storage;
  SchoolCredentialStore store{storage};
};

// Inheriting Harness lets a test call read(), save() and signOut() and reach storage directly,
// with a new pair for each test.
class SchoolCredentialStoreTest : public ::testing::Test, public Harness {};

TEST_F(SchoolCredentialStoreTest, StatesTimesOperations) {
  struct Case {
    const char* name;
    Entries before;
    // The operation and key pairs that must fail. Naming the key lets a case break one step of a
    // sequence while the steps around it work.
    std::set<std::pair<Operation, QString>> failing;
    std::function<Outcome(Harness&)> operation;
    std::optional<SchoolCredentials> read;
    QString errorCode;
    // The complete contents afterwards, so an entry left behind or written by mistake fails the
    // case too.
    Entries after;
  };
  const auto doRead = [](Harness& t) { return t.read(); };
  const auto doSave = [](Harness& t) { return t.save(kNew); };
  const auto doSignOut = [](Harness& t) { return t.signOut(); };
  // No "mail" member, because kNew has the default mail state.
  const QString newRecord = R"({"username":"2024000123","password":"new pass"})";
  const QString legacyMigrated = R"({"username":"2019000007","password":"old pass"})";
  // The end states follow from the order of steps. In "legacy read whose clean-up fails", the
  // primary record is written, the user name is removed, the password's removal fails and the read
  // raises; the new record and the old password remain. In "sign-out without tombstone", the
  // tombstone write fails but the deletes still run, so the store ends up empty and the call
  // raises nevertheless.
  const Case cases[] = {
      {"empty read", kEmpty, {}, doRead, std::nullopt, "", kEmpty},
      {"saved read", kSavedState, {}, doRead, kSaved, "", kSavedState},
      {"legacy read migrates", kLegacyState, {}, doRead, kLegacy, "", {{kPrimary, legacyMigrated}}},
      {"signed out read", kSignedOut, {}, doRead, std::nullopt, "", kSignedOut},
      {"incomplete read clears again", kCleanupIncomplete, {}, doRead, std::nullopt, "", kSignedOut},
      {"saved read ignores legacy clean-up", {{kPrimary, kSavedRecord}, {kUserName, "x"}},
       {{Operation::remove, kUserName}}, doRead, kSaved, "", {{kPrimary, kSavedRecord}, {kUserName, "x"}}},
      {"legacy read whose clean-up fails keeps the new record", kLegacyState, {{Operation::remove, kPassword}}, doRead,
       std::nullopt, "legacy_credential_cleanup_failed", {{kPrimary, legacyMigrated}, {kPassword, "old pass"}}},
      {"legacy read whose migration write fails", kLegacyState, {{Operation::write, kPrimary}}, doRead, std::nullopt,
       "storage", kLegacyState},
      {"legacy user name alone", {{kUserName, "2019000007"}}, {}, doRead, std::nullopt,
       "legacy_credential_record_corrupt", {{kUserName, "2019000007"}}},
      {"legacy password alone", {{kPassword, "old pass"}}, {}, doRead, std::nullopt,
       "legacy_credential_record_corrupt", {{kPassword, "old pass"}}},
      {"incomplete read whose delete fails", kCleanupIncomplete, {{Operation::remove, kPrimary}}, doRead, std::nullopt,
       "credential_clear_failed", {{kTombstone, "true"}, {kPrimary, kSavedRecord}}},
      {"a tombstone that cannot be read", kSavedState, {{Operation::read, kTombstone}}, doRead, std::nullopt, "storage",
       kSavedState},

      {"empty save", kEmpty, {}, doSave, std::nullopt, "", {{kPrimary, newRecord}}},
      {"saved save replaces", kSavedState, {}, doSave, std::nullopt, "", {{kPrimary, newRecord}}},
      {"legacy save removes the pair", kLegacyState, {}, doSave, std::nullopt, "", {{kPrimary, newRecord}}},
      {"signed out save lifts the tombstone", kSignedOut, {}, doSave, std::nullopt, "", {{kPrimary, newRecord}}},
      {"incomplete save", kCleanupIncomplete, {}, doSave, std::nullopt, "", {{kPrimary, newRecord}}},
      {"save whose write fails keeps the old state", kSavedState, {{Operation::write, kPrimary}}, doSave, std::nullopt,
       "storage", kSavedState},
      {"save whose tombstone stays", kSignedOut, {{Operation::remove, kTombstone}}, doSave, std::nullopt, "storage",
       {{kPrimary, newRecord}, {kTombstone, "true"}}},
      {"save whose legacy clean-up fails", kLegacyState, {{Operation::remove, kUserName}}, doSave, std::nullopt,
       "legacy_credential_cleanup_failed", {{kPrimary, newRecord}, {kUserName, " 2019000007 "}}},

      {"empty sign-out", kEmpty, {}, doSignOut, std::nullopt, "", kSignedOut},
      {"saved sign-out", kSavedState, {}, doSignOut, std::nullopt, "", kSignedOut},
      {"legacy sign-out", kLegacyState, {}, doSignOut, std::nullopt, "", kSignedOut},
      {"signed out sign-out", kSignedOut, {}, doSignOut, std::nullopt, "", kSignedOut},
      {"incomplete sign-out", kCleanupIncomplete, {}, doSignOut, std::nullopt, "", kSignedOut},
      {"sign-out without tombstone still deletes", kSavedState, {{Operation::write, kTombstone}}, doSignOut,
       std::nullopt, "credential_clear_failed", kEmpty},
      {"sign-out whose delete fails leaves the record under the tombstone", kSavedState, {{Operation::remove, kPrimary}},
       doSignOut, std::nullopt, "credential_clear_failed", {{kTombstone, "true"}, {kPrimary, kSavedRecord}}},
      {"sign-out whose legacy deletes fail runs every step", kLegacyState,
       {{Operation::remove, kUserName}, {Operation::remove, kPassword}}, doSignOut, std::nullopt,
       "credential_clear_failed", {{kTombstone, "true"}, {kUserName, " 2019000007 "}, {kPassword, "old pass"}}},
      {"sign-out failing both ways", kSavedState, {{Operation::write, kTombstone}, {Operation::remove, kPrimary}},
       doSignOut, std::nullopt, "credential_clear_failed", kSavedState},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness for each case, so neither entries nor scripted failures carry over to the next
    // one.
    Harness test;
    test.storage.entries = c.before;
    test.storage.failing = c.failing;
    const Outcome outcome = c.operation(test);
    EXPECT_EQ(outcome.read, c.read);
    EXPECT_EQ(outcome.errorCode, c.errorCode) << outcome.errorText.toStdString();
    EXPECT_EQ(test.storage.entries, c.after);
    EXPECT_FALSE(outcome.errorText.contains(kSecret));
  }
}

TEST_F(SchoolCredentialStoreTest, WhatSurvivesAFailedCleanUpIsClearedByTheNextRead) {
  storage.entries = kSavedState;
  storage.fail(Operation::remove, kPrimary);
  // The tombstone was written before the delete failed, so the store now holds both the tombstone
  // and the saved record.
  EXPECT_EQ(signOut().errorCode, "credential_clear_failed");
  EXPECT_EQ(read().errorCode, "credential_clear_failed");  // still refused: never handed out
  // With the failure lifted, the next read completes the clean-up by itself; no second sign-out is
  // needed.
  storage.failing.clear();
  const Outcome again = read();
  EXPECT_EQ(again.errorCode, "");
  EXPECT_EQ(again.read, std::nullopt);
  // The record is gone but the tombstone stays, so a finished clean-up does not count as a new
  // sign-in.
  EXPECT_EQ(storage.entries, kSignedOut);
  // Only a save lifts the tombstone.
  EXPECT_EQ(save(kNew).errorCode, "");
  EXPECT_EQ(read().read, kNew);
}

TEST_F(SchoolCredentialStoreTest, ALockedKeyringIsAnErrorNeverNoRecord) {
  // The empty state matters most here: nothing is stored, yet the read must report the error and
  // not an empty result.
  for (const Entries& state : {kEmpty, kSavedState, kLegacyState}) {
    storage.entries = state;
    storage.locked = true;
    EXPECT_EQ(read().errorCode, "storage");
    // A save does not read the tombstone, so its first step, the primary write, is what raises the
    // storage error.
    EXPECT_EQ(save(kNew).errorCode, "storage");
    // Sign-out catches the storage errors of both its parts and raises its own, hence a different
    // code from the two calls above.
    EXPECT_EQ(signOut().errorCode, "credential_clear_failed");
    EXPECT_EQ(storage.entries, state);
  }
}

TEST_F(SchoolCredentialStoreTest, RecordForms) {
  struct Case {
    const char* record;
    // An empty optional differs from MailPasswordState{}: the first expects the read to fail, the
    // second expects it to succeed with the default mail state.
    std::optional<MailPasswordState> mail;  // none: the read fails
    const char* message;                    // for a failure
  };
  // The cases fall into two groups. Faults in the text, the user id or the password fail the read
  // with a fixed message. Faults in "mail" leave the read successful and change only the mail
  // state: "mail":5 gives passwordNeeded(), "mail":null gives the default. A null password inside
  // "mail" is not the same as an absent one: the null gives passwordNeeded(), while the absent one
  // leaves the two flags to be read.
  const Case cases[] = {
      {"   ", std::nullopt, "The primary credential record is empty."},
      {"", std::nullopt, "The primary credential record is empty."},
      {R"({"username":"u","password":"s3cret pass")", std::nullopt,
       "The primary credential record is invalid: not JSON"},
      {"\"s3cret pass\"", std::nullopt, "The primary credential record is invalid: not an object"},
      {R"([{"username":"u","password":"s3cret pass"}])", std::nullopt,
       "The primary credential record is invalid: not an object"},
      {R"({"username":"u"})", std::nullopt, "The primary credential record is invalid: fields incomplete"},
      {R"({"username":"   ","password":"s3cret pass"})", std::nullopt,
       "The primary credential record is invalid: fields incomplete"},
      {R"({"username":"u","password":""})", std::nullopt, "The primary credential record is invalid: fields incomplete"},
      {R"({"username":7,"password":"s3cret pass"})", std::nullopt,
       "The primary credential record is invalid: fields incomplete"},
      {R"({"username":"u","password":"p"})", MailPasswordState{}, ""},
      {R"({"username":"u","password":"p","mail":null})", MailPasswordState{}, ""},
      {R"({"username":"u","password":"p","mail":5})", MailPasswordState::passwordNeeded(), ""},
      {R"({"username":"u","password":"p","mail":"x"})", MailPasswordState::passwordNeeded(), ""},
      {R"({"username":"u","password":"p","mail":{"skipped":true}})", MailPasswordState::passwordNeeded(), ""},
      {R"({"username":"u","password":"p","mail":{"skipped":true,"needs_password":"no"}})",
       MailPasswordState::passwordNeeded(), ""},
      {R"({"username":"u","password":"p","mail":{"password":5,"skipped":false,"needs_password":false}})",
       MailPasswordState::passwordNeeded(), ""},
      {R"({"username":"u","password":"p","mail":{"password":null,"skipped":false,"needs_password":false}})",
       MailPasswordState::passwordNeeded(), ""},
      {R"({"username":"u","password":"p","mail":{"skipped":true,"needs_password":false}})",
       MailPasswordState{std::nullopt, true, false}, ""},
      {R"({"username":"u","password":"p","mail":{"password":"m","skipped":false,"needs_password":true,"x":1}})",
       MailPasswordState{QStringLiteral("m"), false, true}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    // Replaces all entries, so there is no tombstone or legacy pair and the read depends on this
    // record alone.
    storage.entries = {{kPrimary, QString::fromUtf8(c.record)}};
    const Outcome outcome = read();
    if (c.mail) {
      // Has to be an ASSERT, because the next line dereferences the optional.
      ASSERT_TRUE(outcome.read) << outcome.errorText.toStdString();
      EXPECT_EQ(outcome.read->mailState, *c.mail);
    } else {
      EXPECT_EQ(outcome.errorCode, "credential_record_corrupt");
      EXPECT_EQ(outcome.errorText, QString::fromUtf8(c.message));
      EXPECT_FALSE(outcome.errorText.contains(kSecret));
    }
  }
}

// Checks the written text and then reads it back, so a change to only one direction of the JSON
// conversion shows up.
TEST_F(SchoolCredentialStoreTest, SavedFormTrimsTheUserIdOnlyAndWritesMailOnlyWhenNotDefault) {
  struct Case {
    SchoolCredentials credentials;
    const char* stored;
  };
  // The first case turns " u1 " into "u1" but keeps " p 1 " as it is. In the second, both flags
  // are false, yet the mail password alone makes the state non-default and "mail" is written. In
  // the third there is no mail password, so that member is left out instead of being written as
  // null, which the reader would not accept as a valid state.
  const Case cases[] = {
      {{" u1 ", " p 1 ", {}}, R"({"username":"u1","password":" p 1 "})"},
      {{"u1", "p", {QStringLiteral("mail pw"), false, false}},
       R"({"username":"u1","password":"p","mail":{"password":"mail pw","skipped":false,"needs_password":false}})"},
      {{"u1", "p", {std::nullopt, false, true}},
       R"({"username":"u1","password":"p","mail":{"skipped":false,"needs_password":true}})"},
      {{"中文用户", "密码", {}}, R"({"username":"中文用户","password":"密码"})"},
  };
  for (const Case& c : cases) {
    storage.entries.clear();
    EXPECT_EQ(save(c.credentials).errorCode, "");
    EXPECT_EQ(storage.entries.at(kPrimary), QString::fromUtf8(c.stored));
    SchoolCredentials expected = c.credentials;
    // The read returns the user id as stored, so the expectation needs the same trimming.
    expected.userId = expected.userId.trimmed();
    EXPECT_EQ(read().read, expected);
  }
}

TEST_F(SchoolCredentialStoreTest, EmptyUserIdOrPasswordIsRefusedAndNothingIsWritten) {
  for (const SchoolCredentials& bad : {SchoolCredentials{"  ", "p", {}}, SchoolCredentials{"u", "", {}}}) {
    // Starting signed out shows that a refused save does not lift the tombstone either.
    storage.entries = kSignedOut;
    try {
      // Calls runTask directly because outcomeOf does not catch CredentialArgumentError.
      runTask(store.saveCredentials(bad));
      ADD_FAILURE() << "accepted";
    } catch (const CredentialArgumentError& error) {
      EXPECT_EQ(error.text(), "Username and password must not be empty.");
    }
    EXPECT_EQ(storage.entries, kSignedOut);
    // Equal entries could hide a write that put back the same value. The empty log shows that the
    // refusal came before the storage was used.
    EXPECT_TRUE(storage.log.isEmpty());
  }
}

}  // namespace
}  // namespace zota
