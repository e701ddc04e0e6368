#include "app/mail/radar/mail_text_heuristics.h"

#include "app/settings/app_language_settings.h"

#include <QRegularExpression>

#include <array>

namespace zota {
namespace {

template <std::size_t N>
bool containsAny(QStringView text, const std::array<QStringView, N>& words) {
  for (QStringView word : words) {
    if (text.contains(word)) return true;
  }
  return false;
}

constexpr std::array<QStringView, 5> kRecallWords{u"发件人已撤回邮件", u"撤回了一封邮件", u"message recall", u"recall:",
                                                   u"recalled message"};
constexpr std::array<QStringView, 13> kMassMailTriggers{
    u"job opportunities", u"career opportunities", u"intern recruitment", u"internship recruitment",
    u"recruitment",       u"招聘",                 u"实习机会",           u"实习生",
    u"宣讲会",            u"newsletter",           u"promotion",          u"优惠",
    u"促销"};
constexpr std::array<QStringView, 5> kMassMailAudiences{u"career@", u"career centre", u"career center", u"职业发展中心",
                                                        u"all students"};
constexpr std::array<QStringView, 5> kImageSuffixes{u".png", u".jpg", u".jpeg", u".webp", u".gif"};

// Without UseUnicodePropertiesOption on purpose: \b and \w stay ASCII, so a code directly followed by a
// Chinese character ("验证码为123456请") still ends at a word boundary, as on the other devices.
QRegularExpression caseInsensitive(const QString& pattern) {
  return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

const QRegularExpression& timeZonePattern() {
  static const QRegularExpression pattern = caseInsensitive(QStringLiteral(
      "(北京时间|中国标准时间|东八区|当地时间|本地时间|香港时间|澳门时间|台湾时间|日本时间|韩国时间|印度时间|英国时间|"
      "美国[^，。；;]*时间|欧洲[^，。；;]*时间|太平洋时间|大西洋时间|中部时间|东部时间|山地时间|"
      "\\b(?:UTC|GMT)(?:\\s*[+-]\\s*\\d{1,2}(?::?\\d{2})?)?\\b|"
      "\\b(?:CST|PST|PDT|EST|EDT|MST|MDT|CET|CEST|BST|IST|HKT|JST|KST|AEST|AEDT)\\b|"
      "[+-]\\d{2}:?\\d{2}|[A-Za-z_]+/[A-Za-z_]+)"));
  return pattern;
}

// PCRE2's \s without Unicode properties misses the ideographic space (U+3000) and the no-break space
// (U+00A0), which mail texts use around codes; the class names them itself.
#define ZOTA_SPACE "[\\s\\x{3000}\\x{00A0}]"
#define ZOTA_NOT_SPACE_OR_ANGLE "[^\\s\\x{3000}\\x{00A0}<>]"
// Letters and digits as mail writes codes, full-width forms included (an input method types them).
#define ZOTA_DIGIT "[0-9\\x{FF10}-\\x{FF19}]"
#define ZOTA_ALNUM "[A-Za-z0-9\\x{FF10}-\\x{FF19}\\x{FF21}-\\x{FF3A}\\x{FF41}-\\x{FF5A}]"
// A typed value: printable ASCII and its full-width forms.
#define ZOTA_VALUE "[\\x{21}-\\x{7E}\\x{FF01}-\\x{FF5E}]"
#define ZOTA_CONNECTOR "(?:是|为|為|is|[:=：])"

// The first four are the radar's original patterns; the rest widen the test to the wordings school and
// service mail really use (a code after "是", full-width digits, password labels, tokens, credential links).
const std::array<QRegularExpression, 9>& secretPatterns() {
  static const std::array<QRegularExpression, 9> patterns{
      caseInsensitive(QStringLiteral("-----BEGIN (?:RSA |EC |OPENSSH )?PRIVATE KEY-----")),
      caseInsensitive(QStringLiteral(
          "(?:验证码|驗證碼|一次性密码|verification code|one.time password|your (?:login |security )?code)" ZOTA_SPACE
          "*(?:is|为|為|:|：)?" ZOTA_SPACE "*[:：]?" ZOTA_SPACE
          "*(?=[A-Z0-9]{4,12}(?:\\b|[。；，\\n]))(?=[A-Z0-9]*[0-9])[A-Z0-9]{4,12}(?:\\b|[。；，\\n])")),
      caseInsensitive(QStringLiteral("(?:api[_ -]?key|access[_ -]?token|临时密码|初始密码|temporary password)" ZOTA_SPACE
                                     "*[:=：]" ZOTA_SPACE "*[A-Za-z0-9_+/=-]{8,}")),
      caseInsensitive(QStringLiteral("https?://" ZOTA_NOT_SPACE_OR_ANGLE "+(?:reset|magic.login|verify)" ZOTA_NOT_SPACE_OR_ANGLE
                                     "*[?&](?:token|code|ticket)=[A-Za-z0-9_%.-]{8,}")),
      // A one-time code of 4 to 12 letters or digits (one a digit) after a code phrase and any connector.
      caseInsensitive(QStringLiteral(
          "(?:验证码|校验码|动态码|一次性密码|驗證碼|校驗碼|動態碼|一次性密碼|verification code|security code|"
          "login code|one.time (?:code|passcode)|\\bOTP\\b|passcode|\\bPIN\\b)" ZOTA_SPACE "*" ZOTA_CONNECTOR "?" ZOTA_SPACE
          "*[:：]?" ZOTA_SPACE "*(?=" ZOTA_ALNUM "{0,11}" ZOTA_DIGIT ")" ZOTA_ALNUM "{4,12}(?!" ZOTA_ALNUM ")")),
      // A password label, a connector and a typed value of at least 4 characters, one a digit: "密码：Zota2026",
      // "您的初始密码为：123456", "Password: a1b2c3". Prose after the label ("password is required",
      // "密码长度为8-16位", "初始密码为身份证后6位") holds no such value.
      caseInsensitive(QStringLiteral("(?:密码|密碼|口令|password|passwd|\\bpwd\\b)" ZOTA_SPACE "*" ZOTA_CONNECTOR
                                     "(?:" ZOTA_SPACE "*[:：])?" ZOTA_SPACE "*(?=" ZOTA_VALUE "*" ZOTA_DIGIT ")" ZOTA_VALUE
                                     "{4,}")),
      // Bearer and API tokens: "Bearer <token>", a JSON web token, or a token or secret key after its label.
      caseInsensitive(QStringLiteral(
          "\\bbearer" ZOTA_SPACE "+(?=[A-Za-z0-9._~+/-]*[0-9])[A-Za-z0-9._~+/-]{16,}|"
          "\\beyJ[A-Za-z0-9_-]{10,}\\.eyJ[A-Za-z0-9_-]{10,}\\.|"
          "(?:api[_ -]?(?:token|secret)|auth[_ -]?token|refresh[_ -]?token|secret[_ -]?key|access[_ -]?key|"
          "client[_ -]?secret|app[_ -]?secret|令牌|密钥|密鑰)" ZOTA_SPACE "*[:=：]" ZOTA_SPACE "*[A-Za-z0-9_+/=.-]{8,}|"
          "\\btoken" ZOTA_SPACE "*[:=：]" ZOTA_SPACE "*(?=[A-Za-z0-9_+/=.-]*[0-9])[A-Za-z0-9_+/=.-]{16,}")),
      // A link whose query or fragment carries a credential: a password of 4 characters or more, or a token,
      // code, ticket, key, signature or auth value of 8 or more ("…/login?ticket=ST-…", "…?pwd=…").
      caseInsensitive(QStringLiteral(
          "https?://" ZOTA_NOT_SPACE_OR_ANGLE "*?[?#&](?:amp;)?(?:[A-Za-z0-9]+[_.-])*"
          "(?:(?:pwd|passwd|password)=[A-Za-z0-9_%.~+=-]{4,}|"
          "(?:[A-Za-z]*token|[A-Za-z]*ticket|code|key|sig|signature|auth)=[A-Za-z0-9_%.~+=-]{8,})")),
      // A reset, verify, activate or magic-login path that carries a token of 16 or more letters and digits
      // (one a digit) in a later path segment or any query value, or a short code (4 or more, one a digit)
      // under a credential name: "…/activate/Ab12…", "…/reset?u=…", "…/activate?code=482913".
      caseInsensitive(QStringLiteral(
          "https?://[^\\s\\x{3000}\\x{00A0}<>/?#]+(?:/[^\\s\\x{3000}\\x{00A0}<>/?#]*)*?/(?:[A-Za-z0-9]+[_.-])*"
          "(?:reset|verify|verification|activate|activation|magic[_.-]?login)(?:[_.-][A-Za-z0-9]+)*"
          "(?:/[^\\s\\x{3000}\\x{00A0}<>/?#]*)*?"
          "(?:/(?=[A-Za-z0-9_-]*[0-9])[A-Za-z0-9_-]{16,}|\\?(?:[^\\s\\x{3000}\\x{00A0}<>#&]*&)*?(?:amp;)?"
          "(?:[A-Za-z0-9_.-]*=(?=[A-Za-z0-9_-]*[0-9])[A-Za-z0-9_-]{16,}|"
          "(?:[A-Za-z0-9]+[_.-])*(?:[A-Za-z]*token|[A-Za-z]*ticket|code|key|sig|signature|auth|pwd|passwd|password)="
          "(?=[A-Za-z0-9_%.~+=-]*[0-9])[A-Za-z0-9_%.~+=-]{4,}))")),
  };
  return patterns;
}

#undef ZOTA_SPACE
#undef ZOTA_NOT_SPACE_OR_ANGLE
#undef ZOTA_DIGIT
#undef ZOTA_ALNUM
#undef ZOTA_VALUE
#undef ZOTA_CONNECTOR

}  // namespace

bool isRecallNotice(QStringView subject) {
  return containsAny(subject.trimmed().toString().toLower(), kRecallWords);
}

bool isMassMail(QStringView summary, QStringView sender, QStringView subject) {
  QString joined = subject.toString();
  joined.append(u'\n').append(sender).append(u'\n').append(summary);
  joined = joined.toLower();
  if (!containsAny(joined, kMassMailTriggers)) return false;
  if (subject.contains(u"【") || subject.contains(u'[')) return true;
  if (containsAny(joined, kMassMailAudiences)) return true;
  return joined.contains(u"群发");
}

QString withTimeZoneNote(QStringView deadlineText) {
  const QString trimmed = deadlineText.trimmed().toString();
  if (trimmed.isEmpty() || timeZonePattern().match(trimmed).hasMatch()) return trimmed;
  return trimmed + QString::fromUtf16(kRadarTimeZoneNote);
}

bool isImageAttachment(QStringView fileName, QStringView mimeType) {
  if (mimeType.trimmed().toString().toLower().startsWith(u"image/")) return true;
  const QString name = fileName.trimmed().toString().toLower();
  for (QStringView suffix : kImageSuffixes) {
    if (name.endsWith(suffix)) return true;
  }
  return false;
}

bool isImageAttachmentNote(QStringView note) {
  const qsizetype colon = note.indexOf(u'：');
  return isImageAttachment(colon < 0 ? note : note.left(colon), {});
}

SecretScan scanSecretLikeText(QStringView text) {
  bool failed = false;
  for (const QRegularExpression& pattern : secretPatterns()) {
    const QRegularExpressionMatch match = pattern.match(text);
    if (match.hasMatch()) return SecretScan::matched;
    // Qt reports a match error (limit reached) only as an invalid match object.
    if (!match.isValid()) failed = true;
  }
  return failed ? SecretScan::matchFailed : SecretScan::clean;
}

bool containsSecretLikeText(QStringView text) { return scanSecretLikeText(text) != SecretScan::clean; }

QStringList secretLikePatternSources() {
  QStringList sources;
  for (const QRegularExpression& pattern : secretPatterns()) sources.append(pattern.pattern());
  return sources;
}

QString normalizeRadarLanguageTag(QStringView tag) {
  const QStringView trimmed = tag.trimmed();
  if (trimmed == u"zh-Hans" || trimmed == u"zh-Hant" || trimmed == u"en") return trimmed.toString();
  return QStringLiteral("zh-Hans");
}

QString radarTargetLanguage(const AppLanguageSettings& language, const std::vector<AppLocale>& deviceLocales) {
  return normalizeRadarLanguageTag(language.languageTagFor(deviceLocales));
}

}  // namespace zota
