#include "install_helper/transaction/transaction_journal_record.h"

#include "install_helper/files/testing/expect_journal_error.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/transaction/testing/journal_fixture.h"
#include "install_helper/transaction/transaction_file_set.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace palisor::helper {
namespace {

using palisor::runtime::internal::JsonValue;
using palisor::runtime::internal::ParseStrictJson;
using palisor::runtime::internal::SerializeCanonicalJson;
using testing::ExpectJournalError;
using testing::SampleJournalRecord;

constexpr char kAuthority[] = "journal authority fields do not match derived values";
constexpr char kCorrupt[] = "journal JSON is corrupt or torn";

// The sample document with one change made to its JSON value, written canonically again.
std::string Edited(const std::function<void(JsonValue&)>& edit)
{
    JsonValue document = ParseStrictJson(SerializeTransactionJournal(SampleJournalRecord()));
    edit(document);
    return SerializeCanonicalJson(document);
}

std::function<void(JsonValue&)> Set(std::string key, JsonValue value)
{
    return [key, value](JsonValue& document) { document.members[key] = value; };
}

std::function<void(JsonValue&)> SetIn(std::string object, std::string key, JsonValue value)
{
    return [object, key, value](JsonValue& document) { document.members[object].members[key] = value; };
}

JsonValue Text(const std::string& text)
{
    return JsonValue::MakeString(text);
}

JsonValue Number(std::int64_t value)
{
    return JsonValue::MakeInteger(value);
}

TEST(TransactionFileSet, NamesDeriveFromTargetAndTransaction)
{
    const TransactionFileSet files = DeriveTransactionFileSet(u"App", testing::kJournalTransactionId);
    const std::u16string stem = u".App.palisor-0f8fad5b-d9cb-469f-a165-70867728950e";
    EXPECT_EQ(files.preparedName, stem + u".prepared");
    EXPECT_EQ(files.backupName, stem + u".backup");
    EXPECT_EQ(files.journalName, stem + u".journal.json");
    EXPECT_EQ(files.journalNextName, stem + u".journal.json.next");
    EXPECT_EQ(files.lockNextName, stem + u".lock.next");
    EXPECT_EQ(files.lockName, u".App.palisor.lock");
    ExpectJournalError([] { DeriveTransactionFileSet(u"App", "0F8FAD5B-D9CB-469F-A165-70867728950E"); },
        {JournalErrorKind::Invalid, "transaction ID must be a lowercase UUIDv4"});
    ExpectJournalError([] { DeriveTransactionFileSet(u"App:x", testing::kJournalTransactionId); },
        {JournalErrorKind::Invalid, "alternateDataStreamRejected: expected one Windows path component"});
}

TEST(TransactionJournalRecord, RoundTripsThroughItsOneCanonicalDocument)
{
    for (JournalState state : {JournalState::Prepared, JournalState::BackupCreated, JournalState::TargetActivated,
             JournalState::Completed, JournalState::ManualActionRequired}) {
        const std::string document = SerializeTransactionJournal(SampleJournalRecord(state));
        const TransactionJournalRecord parsed = ParseTransactionJournal(document);
        EXPECT_EQ(parsed.state, state);
        EXPECT_EQ(SerializeTransactionJournal(parsed), document);
        EXPECT_TRUE(parsed.expectedPayloadIdentity.Equals(SampleJournalRecord().expectedPayloadIdentity));
    }
    const std::string document = SerializeTransactionJournal(SampleJournalRecord());
    EXPECT_EQ(document.rfind("{\"backupName\":\".App.palisor-", 0), 0u);
    EXPECT_NE(document.find("\"parentIdentity\":{\"attributes\":16,\"directory\":true,\"fileId\":"
                            "\"101112131415161718191a1b1c1d1e1f\",\"numberOfLinks\":1,\"volumeSerial\":"
                            "1311768467294899695}"),
        std::string::npos);
    EXPECT_TRUE(document.ends_with(",\"targetName\":\"App\",\"transactionId\":\"0f8fad5b-d9cb-469f-a165-70867728950e\"}"));

    // A volume serial above 2^63 is written as the signed value and read back whole.
    TransactionJournalRecord record = SampleJournalRecord();
    record.parentIdentity.volumeSerial = 0xFEDCBA9876543210ull;
    EXPECT_EQ(ParseTransactionJournal(SerializeTransactionJournal(record)).parentIdentity.volumeSerial, 0xFEDCBA9876543210ull);

    record.originalStageName = std::u16string(1, u'\xD800');
    ExpectJournalError([&] { SerializeTransactionJournal(record); }, {JournalErrorKind::Invalid, "invalid Windows Unicode path"});
}

TEST(TransactionJournalRecord, RefusesEveryDocumentOutsideTheRules)
{
    const std::string sample = SerializeTransactionJournal(SampleJournalRecord());
    std::string spaced = sample;
    spaced.insert(spaced.find(':') + 1, " ");
    struct Case {
        const char* name;
        std::string document;
        const char* message;  // nullptr: accepted
    };
    const std::vector<Case> cases = {
        {"empty", "", "journal length rejected"},
        {"one space after a colon", spaced, "journal is not canonical JSON"},
        {"truncated", sample.substr(0, sample.size() - 1), kCorrupt},
        {"a member missing", Edited([](JsonValue& d) { d.members.erase("lockName"); }), "journal has unknown or missing fields"},
        {"an extra member", Edited(Set("comment", Text("x"))), "journal has unknown or missing fields"},
        {"an extra identity member", Edited(SetIn("targetIdentity", "x", Number(1))), "journal has unknown or missing fields"},
        {"schema as text", Edited(Set("schemaVersion", Text("2"))), kCorrupt},
        {"schema 3", Edited(Set("schemaVersion", Number(3))), kAuthority},
        {"upper-case transaction ID", Edited(Set("transactionId", Text("0F8FAD5B-D9CB-469F-A165-70867728950E"))),
            "transaction ID must be a lowercase UUIDv4"},
        {"version-1 transaction ID", Edited(Set("transactionId", Text("0f8fad5b-d9cb-169f-a165-70867728950e"))),
            "transaction ID must be a lowercase UUIDv4"},
        {"prepared name of another transaction",
            Edited(Set("preparedName", Text(".App.palisor-7c9e6679-7425-40de-944b-e07fc1f90ae7.prepared"))), kAuthority},
        {"lock name in another case", Edited(Set("lockName", Text(".app.palisor.lock"))), kAuthority},
        {"owner process 0", Edited(Set("ownerProcessId", Number(0))), kAuthority},
        {"owner process beyond 32 bits", Edited(Set("ownerProcessId", Number(0x100000000ll + 4242))), kCorrupt},
        {"owner start identity 0", Edited(Set("ownerProcessStartIdentity", Number(0))), kAuthority},
        {"attributes beyond 32 bits", Edited(SetIn("stageIdentity", "attributes", Number(0x100000010ll))), kCorrupt},
        {"negative link count", Edited(SetIn("stageIdentity", "numberOfLinks", Number(-1))), kCorrupt},
        {"stage parent not a folder", Edited(SetIn("stageParentIdentity", "directory", JsonValue::MakeBoolean(false))), kAuthority},
        {"file ID of 31 digits", Edited(SetIn("targetIdentity", "fileId", Text(std::string(31, 'a')))), "invalid journal file ID"},
        {"stage parent with ..", Edited(Set("originalStageParentPath", Text("C:\\Apps\\x\\..\\Apps"))), kAuthority},
        {"stage parent with .", Edited(Set("originalStageParentPath", Text("C:\\.\\Apps"))), kAuthority},
        {"stage parent with a doubled separator", Edited(Set("originalStageParentPath", Text("C:\\\\Apps"))), kAuthority},
        {"relative stage parent", Edited(Set("originalStageParentPath", Text("Apps"))), kAuthority},
        {"drive-relative stage parent", Edited(Set("originalStageParentPath", Text("C:Apps"))), kAuthority},
        {"stage parent written with /", Edited(Set("originalStageParentPath", Text("C:/Apps"))), nullptr},
        {"stage parent with one trailing separator", Edited(Set("originalStageParentPath", Text("C:\\Apps\\"))), nullptr},
        {"stage parent on a share", Edited(Set("originalStageParentPath", Text("\\\\server\\share\\Apps"))), nullptr},
        {"stage name equal to the target", Edited(Set("originalStageName", Text("App"))), kAuthority},
        {"stage name with a colon", Edited(Set("originalStageName", Text("stage:x"))),
            "alternateDataStreamRejected: expected one Windows path component"},
        {"target name not UTF-8", Edited(Set("targetName", Text("\xC0\xAF"))), "invalid journal UTF-8"},
        {"empty target name", Edited(Set("targetName", Text(""))), "invalid journal UTF-8"},
        {"upper-case digest digit",
            Edited(SetIn("expectedPayloadIdentity", "artifactSha256", Text("C" + std::string(63, 'c')))),
            "invalid journal SHA-256"},
        {"empty publisher", Edited(SetIn("expectedPayloadIdentity", "authenticodePublisher", Text(""))),
            "empty payload identity field"},
        {"empty executable path", Edited(SetIn("expectedPayloadIdentity", "executableRelativePath", Text(""))),
            "invalid journal UTF-8"},
        {"state Completed", Edited(Set("state", Text("Completed"))), "unknown journal state"},
        {"state manualActionRequired", Edited(Set("state", Text("manualActionRequired"))), nullptr},
        {"a list instead of the document", "[]", kCorrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.message) {
            EXPECT_NO_THROW(ParseTransactionJournal(c.document));
        } else {
            ExpectJournalError([&] { ParseTransactionJournal(c.document); }, {JournalErrorKind::Invalid, c.message});
        }
    }
}

TEST(TransactionJournalRecord, AcceptsExactlyUpTo65536Bytes)
{
    TransactionJournalRecord record = SampleJournalRecord();
    const std::size_t base = SerializeTransactionJournal(record).size();
    record.expectedPayloadIdentity.authenticodePublisher += std::string(kMaxJournalBytes - base, 'p');
    const std::string largest = SerializeTransactionJournal(record);
    ASSERT_EQ(largest.size(), kMaxJournalBytes);
    EXPECT_EQ(ParseTransactionJournal(largest).expectedPayloadIdentity.authenticodePublisher,
        record.expectedPayloadIdentity.authenticodePublisher);
    record.expectedPayloadIdentity.authenticodePublisher += "p";
    const std::string tooLarge = SerializeTransactionJournal(record);
    ASSERT_EQ(tooLarge.size(), kMaxJournalBytes + 1);
    ExpectJournalError([&] { ParseTransactionJournal(tooLarge); }, {JournalErrorKind::Invalid, "journal length rejected"});
}

}  // namespace
}  // namespace palisor::helper
