#include "app/mail/radar/mail_text_heuristics.h"

#include "app/mail/radar/radar_test_texts.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

QString heuristicsText(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(MailTextHeuristicsTest, RecognisesRecallNotices) {
  const struct {
    const char* subject;
    bool recall;
  } cases[] = {
      {"Recall: 期中考试安排", true},
      {"  RECALL: anything at all", true},
      {"recall:", true},
      {"发件人已撤回邮件：课程通知", true},
      {"张三撤回了一封邮件", true},
      {"Message Recall Failed", true},
      {"Recalled message", true},
      {"Re: can you recall the deadline?", false},
      {"撤回申请已通过", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isRecallNotice(heuristicsText(c.subject)), c.recall) << c.subject;
}

TEST(MailTextHeuristicsTest, MassMailNeedsATriggerAndAConfirmingMark) {
  const struct {
    const char* subject;
    const char* sender;
    const char* summary;
    bool massMail;
  } cases[] = {
      {"实习机会", "hr@corp.example", "", false},
      {"【实习机会】暑期项目", "hr@corp.example", "", true},
      {"[Newsletter] October", "news@corp.example", "", true},
      {"Weekly update", "news@corp.example", "newsletter 群发", true},
      {"Internship Recruitment", "career@school.example", "", true},
      {"Internship Recruitment", "office@school.example", "to All Students", true},
      {"Internship recruitment", "office@school.example", "details inside", false},
      {"宣讲会", "职业发展中心", "", true},
      // A mark without a trigger word is not enough.
      {"【通知】期末考试", "career@school.example", "群发", false},
      {"促销", "shop@example.com", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isMassMail(heuristicsText(c.summary), heuristicsText(c.sender), heuristicsText(c.subject)), c.massMail)
        << c.subject;
  }
}

TEST(MailTextHeuristicsTest, TimeZoneNoteOnlyWhereNoZoneIsNamed) {
  const QString note = QString::fromUtf16(kRadarTimeZoneNote);
  const struct {
    const char* text;
    const char* expected;  // null: the trimmed text plus the note
  } cases[] = {
      {"2026年9月30日", nullptr},
      {"  9月30日 18:00  ", nullptr},
      {"2026-09-30", nullptr},
      {"9月30日 18:00 UTC+8", "9月30日 18:00 UTC+8"},
      {"截止UTC+8 18:00", "截止UTC+8 18:00"},
      {"18:00 gmt", "18:00 gmt"},
      {"9月30日 18:00 香港时间", "9月30日 18:00 香港时间"},
      {"2026-09-30T18:00+08:00", "2026-09-30T18:00+08:00"},
      {"18:00 Asia/Shanghai", "18:00 Asia/Shanghai"},
      {"美国东部夏令时间 9:00", "美国东部夏令时间 9:00"},
      {"Sept 30, 5pm EST", "Sept 30, 5pm EST"},
      // A clock-time range: the second time has the shape of an offset.
      {"9月30日 14:00-16:00", "9月30日 14:00-16:00"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    const QString text = heuristicsText(c.text);
    const QString expected = c.expected ? heuristicsText(c.expected) : text.trimmed() + note;
    EXPECT_EQ(withTimeZoneNote(text), expected) << c.text;
  }
}

TEST(MailTextHeuristicsTest, ImageAttachmentsAndNotes) {
  const struct {
    const char* name;
    const char* mimeType;
    bool image;
  } files[] = {
      {"PHOTO.JPG", "", true},
      {"scan.pdf", "image/png", true},
      {"scan.pdf", " IMAGE/jpeg ", true},
      {"a.webp ", "", true},
      {"a.gif", "application/octet-stream", true},
      {"a.jpeg.pdf", "", false},
      {"png", "", false},
      {"report.docx", "application/msword", false},
  };
  for (const auto& f : files) {
    EXPECT_EQ(isImageAttachment(heuristicsText(f.name), heuristicsText(f.mimeType)), f.image) << f.name;
  }
  const struct {
    const char* note;
    bool image;
  } notes[] = {
      {"poster.png：活动海报，报名截止 report.pdf", true},
      {"report.pdf：报名表 poster.png", false},
      {"chart.PNG", true},
      {" 海报.jpg ：", true},
      {"", false},
  };
  for (const auto& n : notes) EXPECT_EQ(isImageAttachmentNote(heuristicsText(n.note)), n.image) << n.note;
}

TEST(MailTextHeuristicsTest, SecretLikeTextsAndNearMisses) {
  const struct {
    const char* text;
    bool secret;
  } cases[] = {
      {"-----BEGIN PRIVATE KEY-----\nMIIE", true},
      {"-----begin openssh private key-----", true},
      {"-----BEGIN PUBLIC KEY-----", false},
      {"您的验证码：482913，5分钟内有效", true},
      {"验证码为123456请勿泄露", true},
      {"验证码　482913", true},       // ideographic space
      {"验证码:\u00a0482913", true},  // no-break space
      {"Your verification code is A1B2C3.", true},
      {"your login code: 9X7Y", true},
      {"One-time password 00000000", true},
      {"验证码：ABCDEF", false},  // no digit
      {"验证码：123", false},     // too short
      {"验证码已发送到您的手机", false},
      {"api_key=abcdefgh", true},
      {"API-KEY: AbC123+/xyz", true},
      {"access token = abcdefgh12", true},
      {"临时密码：Tmp12345", true},
      {"api_key=abc", false},
      {"https://id.example.edu/reset?token=abcdefgh1234", true},
      {"https://id.example.edu/account/verify/step2?x=1&code=AbCdEfGh", true},
      {"https://app.example.com/magic-login?ticket=12345678", true},
      {"https://id.example.edu/reset?token=short", false},
      {"https://id.example.edu/help?token=abcdefgh1234", false},
      {"see https://id.example.edu/reset <b>?token=abcdefgh1234", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(containsSecretLikeText(heuristicsText(c.text)), c.secret) << c.text;
}

// Whatever the engine makes of hostile text, the scan ends, and a scan that could not finish is never clean.
TEST(MailTextHeuristicsTest, HostileTextFinishesAndAFailedMatchIsSecret) {
  const QString nearMisses = radar_test_texts::secretNearMisses();
  const SecretScan scan = scanSecretLikeText(nearMisses);
  EXPECT_NE(scan, SecretScan::matched);
  EXPECT_EQ(containsSecretLikeText(nearMisses), scan == SecretScan::matchFailed);

  // The engine gives up at its match limit: the mail must then stay on the device.
  const QString nested = radar_test_texts::nestedTokenLinks();
  EXPECT_EQ(scanSecretLikeText(nested), SecretScan::matchFailed);
  EXPECT_TRUE(containsSecretLikeText(nested));
}

TEST(MailTextHeuristicsTest, NormalisesLanguageTags) {
  const struct {
    const char* tag;
    const char* expected;
  } cases[] = {
      {" en ", "en"},          {"zh-Hant", "zh-Hant"}, {"zh-Hans", "zh-Hans"}, {"EN", "zh-Hans"},
      {"zh-hant", "zh-Hans"}, {"fr", "zh-Hans"},      {"", "zh-Hans"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeRadarLanguageTag(heuristicsText(c.tag)), heuristicsText(c.expected)) << c.tag;
  }
}

}  // namespace
}  // namespace zota
