#include "install_helper/platform/security_descriptor.h"

#include <gtest/gtest.h>

namespace palisor::helper::platform {
namespace {

TEST(SecurityDescriptorText, ParsesTheEndpointKeyDescriptor)
{
    const auto descriptor = ParseSddl("O:BAG:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;CIIO;GW;;;AU)");
    ASSERT_TRUE(descriptor && descriptor->dacl);
    EXPECT_EQ(*descriptor->owner, sid::kAdministrators);
    EXPECT_TRUE(*descriptor->control & kSeDaclProtected);
    ASSERT_EQ(descriptor->dacl->size(), 3u);
    EXPECT_EQ(*(*descriptor->dacl)[2], (AccessControlEntry{ace::kAccessAllowed, ace::kContainerInherit | ace::kInheritOnly,
                                           access::kGenericWrite, sid::kAuthenticatedUsers}));
    EXPECT_EQ(ParseSddl(FormatSddl(*descriptor))->dacl, descriptor->dacl);
    for (const char* bad : {"O:XXG:BA", "D:P(A;;KA;;SY)", "D:(Q;;KA;;;SY)", "O:BAD:P(A;;0xZ;;;SY)"})
        EXPECT_FALSE(ParseSddl(bad)) << bad;
}

TEST(SecurityDescriptorText, MaximumAllowedHonoursDenialsOwnerAndInheritOnly)
{
    const auto descriptor = ParseSddl("O:S-1-22-1-7D:P(D;;0x2;;;WD)(A;;FA;;;WD)(A;OIIO;FA;;;S-1-22-1-8)");
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(EvaluateMaximumAllowed(*descriptor, {sid::kEveryone}, kFileGenericMapping), 0x1F01FFu & ~0x2u);
    EXPECT_EQ(EvaluateMaximumAllowed(*descriptor, {"S-1-22-1-8"}, kFileGenericMapping), 0u);
    EXPECT_EQ(EvaluateMaximumAllowed(*descriptor, {"S-1-22-1-7"}, kFileGenericMapping), access::kReadControl | access::kWriteDac);
    EXPECT_EQ(MapGenericMask(access::kGenericWrite | access::kDelete, kKeyGenericMapping), access::kKeyWrite | access::kDelete);
}

}  // namespace
}  // namespace palisor::helper::platform
