/*
 * Checks the control record's names, parsing, writing and reading, together with the security,
 * stream and digest helpers the restage relies on. The fixture supplies the parent folder, the
 * authority, the caller and objects that carry the restage descriptor. Host calls such as chmod
 * and setxattr then change files without going through the helper, to see whether its checks
 * notice. Most failures are compared by message through FailureText, which gives an empty text
 * when nothing was thrown, so a case also proves which check refused.
 */
#include "install_helper/restage/restage_control.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/files/transaction_journal_error.h"
#include "install_helper/json/json_value.h"
#include "install_helper/restage/archive_restage_error.h"
#include "install_helper/restage/restage_support.h"
#include "install_helper/restage/testing/restage_fixture.h"

#include <sys/xattr.h>

#include <fstream>

namespace palisor::helper {
namespace {

using testing::FailureText;
using testing::SampleRecord;

class RestageControl : public testing::RestageFixture {};

TEST_F(RestageControl, NamesAndNonce)
{
    EXPECT_EQ(RestageControlName(testing::kTransactionId), u".palisor-6f1c2a4e-8b3d-4c5e-9f70-1a2b3c4d5e6f.restage.json");
    EXPECT_EQ(RetainedArchiveName(testing::kNonce), u".palisor-restage-0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d.zip");
    EXPECT_EQ(RestageRootName(testing::kNonce), u"palisor_stage_0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d");
    const std::string first = NewRestageNonce();
    const std::string second = NewRestageNonce();
    // 32 hex digits and four hyphens, with the braces of the platform's GUID text gone.
    EXPECT_EQ(first.size(), 36u);
    EXPECT_TRUE(runtime::internal::MatchUuidV4Pattern(first)) << first;
    EXPECT_NE(first, second);
}

TEST_F(RestageControl, RecordIsCanonicalSchemaV1Only)
{
    const std::string canonical = SerializeRestageControl(SampleRecord());
    // The text is spelled out in full, so a change of member order, spacing or number form fails
    // here. The parser accepts nothing but this form, so such a change would also make it refuse
    // records written earlier.
    EXPECT_EQ(canonical,
        "{\"artifactSha256\":\"2222222222222222222222222222222222222222222222222222222222222222\",\"authority\":"
        "\"installerProtected\",\"descriptorSha256\":\"1111111111111111111111111111111111111111111111111111111111111111\","
        "\"nonce\":\"0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d\",\"packageId\":\"palisor.desktop\",\"schemaVersion\":1,"
        "\"transactionId\":\"6f1c2a4e-8b3d-4c5e-9f70-1a2b3c4d5e6f\"}");
    EXPECT_EQ(ParseRestageControl(canonical), SampleRecord());

    // Changes the first occurrence only, and `from` must occur in the text, since replace throws
    // when find returns npos. Each row built this way differs from the valid record in one place.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = canonical;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string notCanonical = "restage control record is not canonical schema v1";
    const std::string binding = "restage control authority binding is invalid";
    // Rows with the first message break the text's form, its member set or its version. The others
    // remain canonical JSON with seven members and fail in the field checks that follow. "-3a6b"
    // turns the nonce's version digit from 4 to 3, and "111111111x" keeps the digest at 64
    // characters but makes one of them no hex digit.
    const std::pair<std::string, std::string> rows[] = {
        {canonical + "\n", notCanonical},
        {" " + canonical, notCanonical},
        {replaced("{", "{\"extra\":1,"), notCanonical},
        {replaced("\"schemaVersion\":1", "\"schemaVersion\":2"), notCanonical},
        {replaced(",\"schemaVersion\":1", ""), notCanonical},
        {replaced("installerProtected", "InstallerProtected"), binding},
        {replaced("0a1b2c3d-4e5f", "0A1B2C3D-4E5F"), binding},
        {replaced("6f1c2a4e", "6F1C2A4E"), binding},
        {replaced("palisor.desktop", ""), binding},
        {replaced("1111111111", "111111111x"), binding},
        {replaced("-4e5f-4a6b", "-4e5f-3a6b"), binding},
    };
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FailureText([&] { ParseRestageControl(text); }), expected);
    }
    // A value of the wrong JSON type is reported by the JSON layer, not as a restage error. The
    // quoted version is canonical and has all seven names, so it gets as far as AsInteger before
    // it fails.
    EXPECT_THROW(ParseRestageControl("[1]"), runtime::internal::JsonError);
    EXPECT_THROW(ParseRestageControl(replaced("\"schemaVersion\":1", "\"schemaVersion\":\"1\"")),
        runtime::internal::JsonError);
}

TEST_F(RestageControl, WriteLeavesTheRecordHeldWithoutSharing)
{
    const RestageSecurityDescriptor descriptor = CreateRestageSecurityDescriptor(authority(), caller());
    const RestageControlRecord record = SampleRecord(authority());
    OwnedHandle held = WriteRestageControl(parent.PeekOwnedHandle(), record, authority(), caller(), descriptor, nullptr);
    ASSERT_TRUE(held.IsValidHandle());
    const std::string name = ".palisor-" + std::string(testing::kTransactionId) + ".restage.json";
    // One name in the folder also proves that the ".next" candidate became the record and was not
    // left beside it.
    EXPECT_EQ(ParentNames(), std::vector<std::string>{name});
    EXPECT_EQ(testing::ReadWholeFileForTest(root.host("apps/" + name)), SerializeRestageControl(record));

    // Held without sharing: nobody opens it, not even a second reader.
    try {
        // The file is still found by the existence test, so it is the open that fails. The caller
        // must see Busy here; an empty result would wrongly say that the transaction has no
        // record.
        ReadRestageControl(parent.PeekOwnedHandle(), testing::kTransactionId, authority(), caller());
        ADD_FAILURE() << "read while held";
    } catch (const WindowsTransactionJournalError& error) {
        EXPECT_EQ(error.kind(), JournalErrorKind::Busy);
    }
    held.CloseOwnedHandle();
    auto reading = ReadRestageControl(parent.PeekOwnedHandle(), testing::kTransactionId, authority(), caller());
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->record, record);
    // This id differs from the written one in its first digit only. Absence is an ordinary answer,
    // not an exception.
    EXPECT_FALSE(ReadRestageControl(parent.PeekOwnedHandle(), "7f1c2a4e-8b3d-4c5e-9f70-1a2b3c4d5e6f", authority(), caller()));
    // A second write of the same transaction meets the committed name.
    reading.reset();
    // The reading had to be dropped first, because its handle also holds the record without
    // sharing; now the existing name alone can stop the write.
    EXPECT_ANY_THROW(WriteRestageControl(parent.PeekOwnedHandle(), record, authority(), caller(), descriptor, nullptr));
    // The failed second write removed its own candidate and left the first record in place.
    EXPECT_EQ(ParentNames(), std::vector<std::string>{name});
}

// Throws at one chosen fault point and lets the others pass. The number in the message lets a test
// tell this exception from the helper's own errors.
class ThrowAt final : public WindowsTransactionFaultInjector {
public:
    explicit ThrowAt(int point) : m_point(point) {}
    void OnFaultPoint(int point) override
    {
        if (point == m_point)
            throw std::runtime_error("fault point " + std::to_string(point));
    }

private:
    int m_point;
};

TEST_F(RestageControl, FailedWriteLeavesNeitherCandidateNorRecord)
{
    const RestageSecurityDescriptor descriptor = CreateRestageSecurityDescriptor(authority(), caller());
    // The three points catch the file in different states: empty under the ".next" name, complete
    // under that name, and already renamed. The same cleanup by handle has to remove it in each.
    for (int point : {restage_control_point::kCandidateCreated, restage_control_point::kCandidateFlushed,
             restage_control_point::kRecordRenamed}) {
        SCOPED_TRACE(point);
        ThrowAt hook(point);
        // The injected message must arrive unchanged, which shows that the cleanup did not replace
        // the exception on its way out.
        EXPECT_EQ(FailureText([&] {
            WriteRestageControl(parent.PeekOwnedHandle(), SampleRecord(authority()), authority(), caller(), descriptor, &hook);
        }),
            "fault point " + std::to_string(point));
        // The next pass depends on this too: the candidate is created exclusively, so a leftover
        // would make that write fail before its fault point.
        EXPECT_TRUE(ParentNames().empty());
    }
}

TEST_F(RestageControl, ReadIsBoundedAndChecked)
{
    const std::u16string name = RestageControlName(testing::kTransactionId);
    // A record padded through its package name to exactly the bound still parses; one byte more does not.
    RestageControlRecord record = SampleRecord(authority());
    // Each added 'p' needs no escape and lengthens the text by one byte. If the base were 400
    // bytes, the padding would be 65536 - 400 = 65136.
    const std::size_t base = SerializeRestageControl(record).size();
    record.packageId += std::string(kRestageControlSizeLimit - base, 'p');
    ASSERT_EQ(SerializeRestageControl(record).size(), kRestageControlSizeLimit);
    // The handle Create returns is a temporary that ends with this statement, so the read below
    // can open the file.
    Create(name, false, SerializeRestageControl(record));
    EXPECT_EQ(ReadRestageControl(parent.PeekOwnedHandle(), testing::kTransactionId, authority(), caller())->record, record);

    // The trailing "x" would also break the JSON. Getting the size message shows that the limit
    // acts while the file is read, before the parser sees the text.
    const std::string over = SerializeRestageControl(record) + "x";
    std::filesystem::remove(root.host("apps/.palisor-" + std::string(testing::kTransactionId) + ".restage.json"));
    Create(name, false, over);
    EXPECT_EQ(FailureText([&] { ReadRestageControl(parent.PeekOwnedHandle(), testing::kTransactionId, authority(), caller()); }),
        "restage control exceeds size limit");

    // A record without the restage descriptor is not read.
    std::filesystem::remove(root.host("apps/.palisor-" + std::string(testing::kTransactionId) + ".restage.json"));
    // The contents are a valid record, so the missing descriptor is the one reason left to refuse
    // it.
    root.writeFile("apps/.palisor-" + std::string(testing::kTransactionId) + ".restage.json",
        SerializeRestageControl(SampleRecord(authority())));
    EXPECT_THROW(ReadRestageControl(parent.PeekOwnedHandle(), testing::kTransactionId, authority(), caller()),
        WindowsArchiveRestageError);
}

// The readback is exact and positional; the emulated backend also reports what the host's mode bits
// and POSIX ACL give beyond the stored descriptor.
TEST_F(RestageControl, SecurityReadbackIsExact)
{
    // Objects under this authority must be owned as the installer requires, which a run without
    // root cannot set up.
    if (!CanUseInstallerAuthority())
        GTEST_SKIP() << "the installer authority's owner is root";
    const RestageAuthority installer = RestageAuthority::InstallerProtected;
    const std::u16string exact = Sddl(installer);
    const std::string changed = "restage owner, group, or exact DACL changed";
    const std::string maskOrSid = "restage DACL ACE mask or SID changed";
    const std::string typeOrFlags = "restage DACL ACE type, flags, or size changed";
    // Each row changes one thing in the descriptor and names the check that must object. Swapping
    // the first two entries grants the same access yet fails, so order counts. ID adds the
    // inherited flag, D turns an allow entry into a deny, GA widens a mask, and dropping P leaves
    // the DACL open to inheritance.
    const std::pair<std::u16string, std::string> rows[] = {
        {exact, ""},
        {u"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;BU)(A;OICI;FR;;;WD)", changed},
        {u"O:BAG:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;GRGX;;;BU)", maskOrSid},
        {u"O:BAG:BAD:P(A;OICIID;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;BU)", typeOrFlags},
        {u"O:BAG:BAD:P(D;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;BU)", typeOrFlags},
        {u"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GA;;;BU)", maskOrSid},
        {u"O:BAG:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;BU)", "restage DACL is not protected"},
        {u"O:SYG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;BU)", changed},
        {u"O:BAG:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;BU)", changed},
        {u"O:S-1-22-1-4242G:S-1-22-1-4242D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-22-1-4242)", changed},
    };
    int index = 0;
    for (const auto& [sddl, expected] : rows) {
        SCOPED_TRACE(index);
        // Files and folders go through the same rows, so neither kind may be judged more loosely.
        for (bool directory : {false, true}) {
            // Row 0 gives "objectaf" and "objectad": the letter follows the row and the suffix the
            // kind, so no two objects share a name in the parent.
            const std::u16string name = u"object" + std::u16string(1, static_cast<char16_t>(u'a' + index)) + (directory ? u"d" : u"f");
            OwnedHandle object = Create(parent.PeekOwnedHandle(), name, directory, sddl);
            EXPECT_EQ(FailureText([&] { CheckRestageSecurity(object.PeekOwnedHandle(), installer, caller()); }), expected);
        }
        ++index;
    }

    // Another user's portable descriptor is not the caller's.
    OwnedHandle foreign = Create(parent.PeekOwnedHandle(), u"foreign", false,
        u"O:S-1-22-1-4242G:S-1-22-1-4242D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-22-1-4242)");
    EXPECT_EQ(FailureText([&] { CheckRestageSecurity(foreign.PeekOwnedHandle(), RestageAuthority::PortableExactCaller, caller()); }),
        changed);
    OwnedHandle own = Create(parent.PeekOwnedHandle(), u"own", false, Sddl(RestageAuthority::PortableExactCaller));
    EXPECT_EQ(FailureText([&] { CheckRestageSecurity(own.PeekOwnedHandle(), RestageAuthority::PortableExactCaller, caller()); }), "");
    // The same object passed a moment ago under the portable authority. The check therefore
    // depends on the authority asked for, and a descriptor valid for one does not serve the other.
    EXPECT_EQ(FailureText([&] { CheckRestageSecurity(own.PeekOwnedHandle(), installer, caller()); }), changed);
}

TEST_F(RestageControl, HostAccessBeyondTheDescriptorFailsTheReadback)
{
    OwnedHandle widened = Create(u"widened", false);
    OwnedHandle acl = Create(u"acl", true);
    OwnedHandle untouched = Create(u"untouched", false);
    EXPECT_EQ(FailureText([&] { CheckRestageSecurity(widened.PeekOwnedHandle(), authority(), caller()); }), "");

    struct stat st {};
    // The present mode is fetched first so that the chmod adds write access for others and keeps
    // the remaining bits.
    ASSERT_EQ(stat(root.host("apps/widened").c_str(), &st), 0);
    chmod(root.host("apps/widened").c_str(), st.st_mode | S_IWOTH);
    // user::rwx, user:4242:rwx, group::---, mask::rwx, other::---
    const std::uint8_t entries[] = {2, 0, 0, 0, 1, 0, 7, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 7, 0, 0x92, 0x10, 0, 0,
        4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0, 7, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(setxattr(root.host("apps/acl").c_str(), "system.posix_acl_access", entries, sizeof entries, 0), 0);

    const std::string changed = "restage owner, group, or exact DACL changed";
    // The handle and the stored descriptor are the ones that passed above; only the host's mode
    // bits have changed since.
    EXPECT_EQ(FailureText([&] { CheckRestageSecurity(widened.PeekOwnedHandle(), authority(), caller()); }), changed);
    EXPECT_EQ(FailureText([&] { CheckRestageSecurity(acl.PeekOwnedHandle(), authority(), caller()); }), changed);
    // The object nobody changed still passes, so the two refusals come from their own changes and
    // not from something the folder shares.
    EXPECT_EQ(FailureText([&] { CheckRestageSecurity(untouched.PeekOwnedHandle(), authority(), caller()); }), "");
}

TEST_F(RestageControl, NamedStreamsAreRefused)
{
    OwnedHandle file = Create(u"plain.txt", false, "data");
    OwnedHandle folder = Create(u"folder", true);
    // The same handles pass here and are refused below, which pins the refusal on the attribute
    // added in between. On the emulated platform a "user." attribute on the host file plays the
    // part of a named stream.
    EXPECT_NO_THROW(RejectAlternateDataStreams(file.PeekOwnedHandle()));
    EXPECT_NO_THROW(RejectAlternateDataStreams(folder.PeekOwnedHandle()));
    ASSERT_EQ(setxattr(root.host("apps/plain.txt").c_str(), "user.zone", "3", 1, 0), 0);
    ASSERT_EQ(setxattr(root.host("apps/folder").c_str(), "user.zone", "3", 1, 0), 0);
    EXPECT_EQ(FailureText([&] { RejectAlternateDataStreams(file.PeekOwnedHandle()); }), "alternate data stream rejected");
    EXPECT_EQ(FailureText([&] { RejectAlternateDataStreams(folder.PeekOwnedHandle()); }), "alternate data stream rejected");
}

TEST_F(RestageControl, DigestsAndLengths)
{
    // Longer than 64 KiB (65536 bytes), so a digest that took in a single block of that size would
    // not match the digest of the whole text.
    OwnedHandle file = Create(u"content.bin", false, std::string(70000, 'q'));
    EXPECT_EQ(QueryFileLength(file.PeekOwnedHandle()), 70000u);
    const std::string digest = Sha256HexOfFile(file.PeekOwnedHandle());
    EXPECT_EQ(digest, Sha256HexOfText(std::string(70000, 'q')));
    // The known SHA-256 values of the empty text and of "abc" anchor the comparison above, which
    // would also hold if both routes were wrong in the same way.
    EXPECT_EQ(Sha256HexOfText(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Sha256Stream stream;
    stream.Update(reinterpret_cast<const std::uint8_t*>("abc"), 3);
    EXPECT_EQ(stream.FinishHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Finishing ends the stream's state, so a second call has to throw and may not return another
    // digest.
    EXPECT_EQ(FailureText([&] { stream.FinishHex(); }), "SHA-256 state was finalized twice");
}

}  // namespace
}  // namespace palisor::helper
