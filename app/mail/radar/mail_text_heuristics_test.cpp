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
      // Any link that carries a token is a credential link, not only a reset one.
      {"https://id.example.edu/help?token=abcdefgh1234", true},
      {"see https://id.example.edu/reset <b>?token=abcdefgh1234", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(containsSecretLikeText(heuristicsText(c.text)), c.secret) << c.text;
}

// The wordings school and service mail use for codes, passwords, tokens and credential links, each family
// beside the near misses that ordinary school mail is full of.
TEST(MailTextHeuristicsTest, SecretFamiliesOfRealMailAndTheirNearMisses) {
  const struct {
    const char* family;
    const char* text;
    bool secret;
  } cases[] = {
      {"code", "您的验证码是 482913，请勿告诉他人", true},
      {"code", "验证码是：482913", true},
      {"code", "校验码为 739201", true},
      {"code", "您的动态码：55821", true},
      {"code", "一次性密码為 90817263", true},
      {"code", "驗證碼是 482913", true},
      {"code", "您的验证码是 ４８２９１３", true},  // full-width digits
      {"code", "验证码：ＡＢ１２", true},
      {"code", "Your security code is 731904", true},
      {"code", "Login code = 7Q2X9A", true},
      {"code", "Your OTP is 118822.", true},
      {"code", "OTP: 118822", true},
      {"code", "Zoom passcode: 4Tg7Yq", true},
      {"code", "Your PIN is 4821", true},
      {"code", "one-time code 663021", true},
      {"code", "您的验证码是 48291", true},
      {"code, near miss", "验证码是必填项", false},
      {"code, near miss", "您的验证码是 ABCDEF", false},  // no digit
      {"code, near miss", "验证码是 482", false},          // too short
      {"code, near miss", "验证码是 4829130000000", false},  // 13 characters: no code
      {"code, near miss", "PIN码请妥善保管", false},
      {"code, near miss", "The OTP lecture is in room B203", false},
      {"password", "您的初始密码为：Zota@2026", true},
      {"password", "初始密码为 20260901", true},
      {"password", "临时密码是 ab12cd", true},
      {"password", "密码：123456", true},
      {"password", "新密码：８８６６２２", true},
      {"password", "会议口令：4827", true},
      {"password", "密碼為 Zx9!qq", true},
      {"password", "Password: a1b2c3", true},
      {"password", "Your password is Spring2026!", true},
      {"password", "passwd=hunter42", true},
      {"password", "pwd: 7788aa", true},
      {"password, near miss", "忘记密码？请登录后修改", false},
      {"password, near miss", "密码长度为8-16位", false},
      {"password, near miss", "初始密码为身份证后6位", false},
      {"password, near miss", "Password is required.", false},
      {"password, near miss", "Your password is 8 characters long", false},
      {"password, near miss", "Your password has been reset", false},
      {"password, near miss", "密码：", false},
      {"token", "Authorization: Bearer 9f8e7d6c5b4a3f2e1d0c", true},
      {"token", "token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.sig", true},
      {"token", "API token: ghp_x1y2z3w4v5u6", true},
      {"token", "client_secret=Qw3rTy8uIoP", true},
      {"token", "访问令牌：a8F3k2L9m0Qx", true},
      {"token", "密钥=Z9y8X7w6V5u4", true},
      {"token", "token: 3f9a1c7e5b2d8f4a6c0e", true},
      {"token, near miss", "Bearer tokens expire after one hour", false},
      {"token, near miss", "token: see the attached guide", false},
      {"token, near miss", "公钥：请见附件", false},
      {"link", "https://sso.zota.edu.cn/login?service=https%3A%2F%2Fportal&ticket=ST-28391-abcDEF", true},
      {"link", "提取码在链接里 https://pan.example.cn/s/1AbCd?pwd=k7q2", true},
      {"link", "https://id.zota.edu.cn/activate?code=A1B2C3D4E5", true},
      {"link", "https://id.zota.edu.cn/activate?code=482913", true},
      {"link", "https://id.zota.edu.cn/account/verify?uid=7&amp;code=5521", true},
      {"link", "https://app.example.com/cb#access_token=ya29AbCdEfGh", true},
      {"link", "https://files.example.com/a.pdf?X-Amz-Signature=3f9a1c7e5b2d", true},
      {"link", "https://maps.example.com/api?key=AIzaSyB1234567", true},
      {"link", "https://x.example.com/d?id=1&amp;auth=QWERTY1234", true},
      {"link", "https://id.zota.edu.cn/password/reset/7f3a9c2e5b1d4f6a8c0e", true},
      {"link", "https://app.example.com/magic-login/AbCdEfGh12345678", true},
      {"link", "https://id.zota.edu.cn/verify-email?u=AbCdEfGh12345678", true},
      {"link", "https://www.example.com/activation/u/Qz81Lm93Xc72Vb45", true},
      {"link, near miss", "https://lernio.zota.edu.cn/mod/assign/view.php?id=12345", false},
      {"link, near miss", "https://id.zota.edu.cn/reset-password", false},
      {"link, near miss", "忘记密码请访问 https://id.zota.edu.cn/reset?service=https%3A%2F%2Fportal.zota.edu.cn", false},
      {"link, near miss", "https://pan.example.cn/s/1AbCd?pwd=k7", false},
      {"link, near miss", "https://id.zota.edu.cn/activate?code=abc", false},
      {"link, near miss", "https://www.zota.edu.cn/news/resetting-the-campus-2026/index.html", false},
      {"link, near miss", "https://www.zota.edu.cn/search?keyword=COMP3003", false},
      {"ordinary", "请于第3周周五前到 A301 教室提交作业", false},
      {"ordinary", "第3周作业", false},
      {"ordinary", "COMP3003 期中考试安排", false},
      {"ordinary", "截止日期：2026-09-30 18:00", false},
      {"ordinary", "2026年9月30日 18:00（北京时间 UTC+8）", false},
      {"ordinary", "会议室：B-203，电话：0755-88123456", false},
      {"ordinary", "学号：20261234 的同学请注意", false},
      {"ordinary", "Room 1203, Building 4; the code of conduct applies", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(containsSecretLikeText(heuristicsText(c.text)), c.secret) << c.family << ": " << c.text;
  }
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
