/*
 * Checks the link rules and the sender rules as two tables of input and expected answer, run
 * against one made-up trust value. Many rows differ from an accepted input in a single point, so a
 * failing row points to the rule that broke. The functions under test only look at text, so no row
 * touches the network.
 */
#include "app/mail/prefetch/staff_photo_links.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

// Filled in by hand, so the expected answers do not depend on build settings. The mail domain lies
// under the web domain, which lets the student row show that the exclusion wins over the suffix
// rule. The fields go by position and must follow the order of the struct.
StaffPhotoTrust trust() {
  return StaffPhotoTrust{QStringLiteral("faculty.school.test"),
                         {QStringLiteral("www.school.test"), QStringLiteral("gs.school.test")},
                         QStringLiteral("school.test"),
                         QStringLiteral("mail.school.test")};
}

// The accepted rows also fix what may vary: key order, the case of .PNG and of the host, an
// explicit port 443, and oid and e left out. The profile host takes a path outside the attachment
// list.
TEST(StaffPhotoLinksTest, TrustedPhotoLinks) {
  const QString attachment = QStringLiteral("https://www.school.test/virtual_attach_file.vsb?afc=Xy12&oid=1042&e=.jpg");
  struct Row {
    QString link;
    bool trusted;
  } rows[] = {
      {attachment, true},
      {QStringLiteral("https://gs.school.test/graduate/virtual_attach_file.vsb?afc=a&oid=7&e=.PNG"), true},
      {QStringLiteral("https://www.school.test/lc/virtual_attach_file.vsb?e=.jpeg&oid=7&afc=a"), true},
      {QStringLiteral("https://www.school.test:443/virtual_attach_file.vsb?afc=Xy12&oid=1042&e=.jpg"), true},
      {QStringLiteral("https://www.school.test/virtual_attach_file.vsb?afc=Xy12"), true},
      {attachment + QStringLiteral("&x=1"), false},                                              // extra key
      {QStringLiteral("https://www.school.test/virtual_attach_file.vsb?afc=Xy12&oid=10a2"), false},  // letter
      {QStringLiteral("https://www.school.test/virtual_attach_file.vsb?afc=Xy12&oid="), false},
      {QStringLiteral("https://www.school.test/virtual_attach_file.vsb?afc=Xy12&e=.gif"), false},
      {QStringLiteral("https://www.school.test/virtual_attach_file.vsb?afc=&oid=1"), false},      // empty afc
      {QStringLiteral("https://www.school.test/virtual_attach_file.vsb?oid=1"), false},
      {attachment + QStringLiteral("#top"), false},
      {QStringLiteral("https://someone@www.school.test/virtual_attach_file.vsb?afc=X"), false},
      {QStringLiteral("https://www.school.test:8443/virtual_attach_file.vsb?afc=X"), false},
      {QStringLiteral("http://www.school.test/virtual_attach_file.vsb?afc=X"), false},
      {QStringLiteral("https://www.school.test/other/virtual_attach_file.vsb?afc=X"), false},
      {QStringLiteral("https://evil.test/virtual_attach_file.vsb?afc=X"), false},
      {QStringLiteral("https://faculty.school.test/people/li.jpg"), true},
      {QStringLiteral("https://faculty.school.test/people/li.jpg?size=big"), false},
      {QStringLiteral("https://FACULTY.school.test/people/li.jpg"), true},
      {QString(), false},
      {QStringLiteral("not a link"), false},
  };
  for (const Row& row : rows) {
    // The link is printed because the rows share this one expectation.
    EXPECT_EQ(isStaffPhotoLink(row.link, trust()), row.trusted) << row.link.toStdString();
  }
}

TEST(StaffPhotoLinksTest, SchoolSenderAddresses) {
  struct Row {
    QString sender;
    std::optional<QString> address;
  } rows[] = {
      {QStringLiteral("王老师 <Wang.Li@school.test>"), QStringLiteral("wang.li@school.test")},
      {QStringLiteral("jwc@cs.school.test"), QStringLiteral("jwc@cs.school.test")},  // a subdomain
      {QStringLiteral("\"Office\" <office@gs.school.test>"), QStringLiteral("office@gs.school.test")},
      {QStringLiteral("2023010001@mail.school.test"), std::nullopt},                 // a student's own box
      {QStringLiteral("Li <li@notschool.test>"), std::nullopt},
      {QStringLiteral("li@school.test.evil.test"), std::nullopt},
      // A display name naming a staff address does not make outside mail staff mail.
      {QStringLiteral("wang.li@school.test <phisher@evil.test>"), std::nullopt},
      {QStringLiteral("\"<wang.li@school.test>\" <phisher@evil.test>"), std::nullopt},
      {QStringLiteral("no address here"), std::nullopt},
      {QString(), std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(schoolSenderAddress(row.sender, trust()), row.address) << row.sender.toStdString();
  }
}

}  // namespace
}  // namespace zota
