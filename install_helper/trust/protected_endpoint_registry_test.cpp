#include "install_helper/trust/protected_endpoint_registry.h"

#include "install_helper/trust/helper_trust_errors.h"
#include "install_helper/trust/trust_test_fixture.h"

namespace palisor::helper {
namespace {

namespace pr = platform::registry;

class EndpointRegistry : public InstalledHelper {
protected:
    // Stores raw bytes as the package endpoint's "Record" value.
    void storeRaw(std::uint32_t type, const std::string& bytes)
    {
        const HelperEndpointRecord record = SampleRecord();
        PlatformHandle key = platform::kInvalidHandleValue;
        std::uint32_t disposition = 0;
        ASSERT_EQ(root.platform().regCreateKeyEx(platform::RegistryHive::LocalMachine,
                      ResolveProtectedEndpointPath(record.packageId, record.helperPath), 0, 0xF003F, kEndpointKeySddl, key,
                      disposition),
            0);
        EndpointKey owned(key);
        ASSERT_EQ(root.platform().regSetValueEx(
                      key, u"Record", type, reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size())),
            0);
    }
    std::string read() { return ErrorOf([] { ReadPackageEndpoint("zota.qx", SampleRecord().helperPath); }); }
};

TEST_F(EndpointRegistry, PathVariantsShareOneKey)
{
    const std::u16string key = ResolveProtectedEndpointPath("zota.qx", u"C:\\Program Files\\Palisor\\quenlo.exe");
    for (const std::u16string variant : {u"\\\\?\\c:\\program files\\palisor\\QUENLO.EXE", u"C:/Program Files/Palisor/quenlo.exe",
             u"C:\\Program Files\\Palisor\\quenlo.exe\\\\"})
        EXPECT_EQ(ResolveProtectedEndpointPath("zota.qx", variant), key);
    EXPECT_EQ(key.substr(0, 27), u"SOFTWARE\\Palisor\\Endpoints\\");
    EXPECT_EQ(ErrorOf([] { ResolveProtectedEndpointPath("Zota", u"C:\\quenlo.exe"); }),
        "protected helper endpoint package ID is invalid");
    EXPECT_EQ(ErrorOf([] { ResolveProtectedEndpointPath("zota", u"quenlo.exe"); }),
        "protected helper endpoint path is not absolute");
}

TEST_F(EndpointRegistry, KeyDescriptorsAreCheckedOnEveryRead)
{
    RegisterProtectedEndpoint(SampleRecord());
    const std::u16string key = ResolveProtectedEndpointPath("zota.qx", SampleRecord().helperPath);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"O:BAG:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;AU)", ""},
        {"O:BAG:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;AU)(A;;0x2;;;BU)",
            "protected helper locator grants untrusted write authority"},
        {"O:BAG:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;AU)(A;;GW;;;BU)",
            "protected helper locator grants untrusted write authority"},
        {"O:BAG:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;AU)(A;CIIO;GW;;;S-1-3-0)", ""},
        {"O:BAG:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)(D;;KA;;;BU)(A;;KR;;;AU)", ""},
        {"O:BAG:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)", "protected helper locator DACL is incomplete"},
        {"O:S-1-22-1-1000G:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;AU)", "protected helper locator owner or DACL is invalid"},
        {"O:BAG:BAD:(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;AU)", "protected helper locator owner or DACL is invalid"},
        {"O:BAG:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)(XA;;KR;;;AU)", "protected helper locator DACL authority is unsupported"},
    };
    for (const auto& [sddl, expected] : cases) {
        SCOPED_TRACE(sddl);
        root.platform().setRegistryKeySecurity(platform::RegistryHive::LocalMachine, key, sddl);
        EXPECT_EQ(read(), expected);
    }
}

TEST_F(EndpointRegistry, RecordValuesOfTheWrongShapeAreRefused)
{
    const std::string good = SerializeEndpointRecord(SampleRecord());
    std::string spaced = good;
    spaced.insert(1, " ");
    std::string v2 = good;
    v2.replace(v2.find("\"schemaVersion\":1"), 17, "\"schemaVersion\":2");
    std::string upper = good;
    upper.replace(upper.find(std::string(64, 'a')), 1, "A");
    std::string renamed = good;
    renamed.replace(renamed.find("quenlo.exe"), 10, "quenlo.com");
    std::string added = good;
    added.insert(1, "\"extra\":1,");
    const std::vector<std::tuple<std::uint32_t, std::string, std::string>> cases = {
        {pr::kRegBinary, good, ""},
        {pr::kRegSz, good, "protected helper locator record is invalid"},
        {pr::kRegBinary, "", "protected helper locator record is invalid"},
        {pr::kRegBinary, std::string(131073, ' '), "protected helper locator record is invalid"},
        {pr::kRegBinary, spaced, "protected helper endpoint record is not canonical JSON"},
        {pr::kRegBinary, added, "protected helper endpoint fields changed"},
        {pr::kRegBinary, v2, "protected helper endpoint record is invalid"},
        {pr::kRegBinary, upper, "protected helper endpoint record is invalid"},
        {pr::kRegBinary, renamed, "protected helper endpoint record is invalid"},
    };
    for (const auto& [type, bytes, expected] : cases) {
        SCOPED_TRACE(bytes.substr(0, 40));
        storeRaw(type, bytes);
        EXPECT_EQ(read(), expected);
    }
}

TEST_F(EndpointRegistry, TransactionEndpointsAreWrittenOnce)
{
    const std::string id = "0123abcd-0000-4000-8000-00000000abcd";
    EXPECT_EQ(ErrorOf([] { TransactionEndpointKeyPath("0123ABCD-0000-4000-8000-00000000ABCD"); }),
        "protected transaction endpoint ID is invalid");
    EXPECT_FALSE(ReadTransactionEndpoint(id));
    RegisterTransactionEndpoint(id, SampleRecord());
    RegisterTransactionEndpoint(id, SampleRecord());
    EXPECT_EQ(root.platform().registryWriteCount(), 1u);
    HelperEndpointRecord other = SampleRecord();
    other.policySha256 = std::string(64, 'c');
    EXPECT_EQ(ErrorOf([&] { RegisterTransactionEndpoint(id, other); }), "protected transaction endpoint binding changed");
    ASSERT_TRUE(ReadTransactionEndpoint(id));
    EXPECT_TRUE(ReadTransactionEndpoint(id)->Equals(SampleRecord()));
}

}  // namespace
}  // namespace palisor::helper
