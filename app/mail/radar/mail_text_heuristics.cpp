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

const std::array<QRegularExpression, 4>& secretPatterns() {
  static const std::array<QRegularExpression, 4> patterns{
      caseInsensitive(QStringLiteral("-----BEGIN (?:RSA |EC |OPENSSH )?PRIVATE KEY-----")),
      caseInsensitive(QStringLiteral(
          "(?:验证码|驗證碼|一次性密码|verification code|one.time password|your (?:login |security )?code)" ZOTA_SPACE
          "*(?:is|为|為|:|：)?" ZOTA_SPACE "*[:：]?" ZOTA_SPACE
          "*(?=[A-Z0-9]{4,12}(?:\\b|[。；，\\n]))(?=[A-Z0-9]*[0-9])[A-Z0-9]{4,12}(?:\\b|[。；，\\n])")),
      caseInsensitive(QStringLiteral("(?:api[_ -]?key|access[_ -]?token|临时密码|初始密码|temporary password)" ZOTA_SPACE
                                     "*[:=：]" ZOTA_SPACE "*[A-Za-z0-9_+/=-]{8,}")),
      caseInsensitive(QStringLiteral("https?://" ZOTA_NOT_SPACE_OR_ANGLE "+(?:reset|magic.login|verify)" ZOTA_NOT_SPACE_OR_ANGLE
                                     "*[?&](?:token|code|ticket)=[A-Za-z0-9_%.-]{8,}")),
  };
  return patterns;
}

#undef ZOTA_SPACE
#undef ZOTA_NOT_SPACE_OR_ANGLE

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
