#include "app/ui/sender_brand/sender_brand.h"

#include "app/base/app_assets_folder.h"
#include "app/base/build_settings.h"
#include "app/base/errors.h"
#include "app/base/json_helpers.h"
#include "app/base/mailbox_text.h"
#include "app/ui/icons/lucide_icons.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>

namespace zota {

namespace {

const QString kInvalidTables = QStringLiteral("Invalid sender brand table");
// A few kilobytes in practice; a much larger asset is broken.
constexpr qint64 kTablesMaxBytes = 256 * 1024;

constexpr std::array<QRgb, 12> kUnitPalette = {0x1D4ED8, 0x6D28D9, 0x0F766E, 0xB45309, 0xBE123C, 0x0E7490,
                                               0x166534, 0x9D174D, 0x334155, 0x7C2D12, 0x5B21B6, 0x1E3A8A};
constexpr std::array<QRgb, 6> kSenderPalette = {0x6D28D9, 0x15803D, 0xBE185D, 0xB45309, 0x0E7490, 0x4338CA};

[[noreturn]] void invalidTables() { throw FormatError(kInvalidTables); }

// "fork-awesome:f09b" (a code point of the logo font's private-use block) or "lucide:<icon name>".
SenderBrandIcon parseIcon(const QString& text) {
  static const QRegularExpression forkAwesome(QStringLiteral("^fork-awesome:(f[0-3][0-9a-f]{2})$"));
  if (const QRegularExpressionMatch match = forkAwesome.match(text); match.hasMatch())
    return {SenderIconSet::forkAwesome, char32_t(match.captured(1).toUInt(nullptr, 16))};
  if (text.startsWith(QLatin1String("lucide:")))
    if (const std::optional<char32_t> codePoint = lucideCodePoint(text.mid(7))) return {SenderIconSet::lucide, *codePoint};
  invalidTables();
}

QString requireMatching(const Json& object, std::string_view key, const QRegularExpression& pattern) {
  const QString text = requireText(object, key);
  if (!pattern.match(text).hasMatch()) invalidTables();
  return text;
}

SenderCompanyMark parseMark(const Json& object) {
  static const QRegularExpression label(QStringLiteral("^[A-Z]{1,3}$"));
  static const QRegularExpression key(QStringLiteral("^[a-z0-9]+$"));
  SenderCompanyMark mark;
  mark.label = requireMatching(object, "label", label);
  if (const std::optional<QString> icon = optionalText(object, "icon")) mark.icon = parseIcon(*icon);
  mark.brandKey = requireMatching(object, "key", key);
  return mark;
}

SenderCompany parseCompany(const Json& item) {
  static const QRegularExpression domain(QStringLiteral("^[a-z0-9-]+(\\.[a-z0-9-]+)+$"));
  static const QRegularExpression color(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
  static const QRegularExpression productName(QStringLiteral("^[a-z0-9]+ [a-z0-9]+$"));
  if (!item.is_object()) invalidTables();
  SenderCompany company;
  for (const Json& entry : requireArray(item, "domains")) {
    if (!entry.is_string()) invalidTables();
    const QString text = qStringOf(entry.get<std::string>());
    if (!domain.match(text).hasMatch()) invalidTables();
    company.domains << text;
  }
  if (company.domains.isEmpty()) invalidTables();
  company.color = QColor(requireMatching(item, "color", color));
  company.mark = parseMark(item);
  if (const Json* product = optionalObject(item, "product")) {
    company.productName = requireMatching(*product, "name", productName);
    company.productMark = parseMark(*product);
  }
  return company;
}

QStringList parseNames(const Json& object, std::string_view key, const QList<SenderUnit>& units) {
  QStringList names;
  for (const Json& entry : requireArray(object, key)) {
    if (!entry.is_string()) invalidTables();
    const QString name = qStringOf(entry.get<std::string>());
    if (std::none_of(units.begin(), units.end(), [&](const SenderUnit& unit) { return unit.name == name; }))
      invalidTables();
    names << name;
  }
  return names;
}

// Each user-perceived character of the text, in order.
QStringList graphemes(const QString& text) {
  QStringList parts;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  while (finder.toNextBoundary() != -1) {
    const qsizetype end = finder.position();
    if (end > start) parts << text.mid(start, end - start);
    start = end;
  }
  return parts;
}

QString firstGrapheme(const QString& text) { return graphemes(text).value(0); }

bool beginsWithNameAndSeparator(const QString& name, const QString& prefix) {
  return name.startsWith(prefix + u'-') || name.startsWith(prefix + u'_');
}

SenderBrand companyBrand(const SenderCompany& company, const MailboxText& mailbox, const QString& localPart) {
  const SenderCompanyMark* mark = &company.mark;
  if (company.productMark) {
    const QString displayName = mailbox.displayName.toLower();
    QString hyphenated = company.productName;
    hyphenated.replace(u' ', u'-');
    QString runTogether = company.productName;
    runTogether.remove(u' ');
    if (displayName.contains(company.productName) || localPart.contains(hyphenated) || localPart.contains(runTogether))
      mark = &*company.productMark;
  }
  return {company.color, mark->label, mark->icon, std::nullopt, mark->brandKey};
}

}  // namespace

QString studentMailHostSetting(const QString& universityDomain) {
  const QString host = buildSettingText(BuildSetting::studentMailHost).trimmed().toLower();
  return host.isEmpty() ? QStringLiteral("mail.") + universityDomain : host;
}

SenderBrandTables parseSenderBrandTables(QByteArrayView json, const QString& universityDomain,
                                         const QString& studentMailHost) {
  static const QRegularExpression unitName(QStringLiteral("^[a-z0-9_-]+$"));
  static const QRegularExpression unitCode(QStringLiteral("^[A-Z]{2,4}$"));
  SenderBrandTables tables;
  tables.universityDomain = universityDomain.trimmed().toLower();
  tables.studentMailHost = studentMailHost.trimmed().toLower();
  try {
    const Json document = parseJson(json);
    if (!document.is_object()) invalidTables();
    for (const Json& item : requireArray(document, "companies")) tables.companies << parseCompany(item);
    for (const Json& item : requireArray(document, "units")) {
      if (!item.is_object()) invalidTables();
      tables.units << SenderUnit{requireMatching(item, "name", unitName), requireMatching(item, "code", unitCode)};
    }
    for (const Json& item : requireArray(document, "unitIcons")) {
      if (!item.is_object()) invalidTables();
      SenderUnitIconGroup group;
      group.names = parseNames(item, "names", tables.units);
      group.icon = parseIcon(requireText(item, "icon"));
      group.matchesPrefixes = optionalBool(item, "prefixes").value_or(false);
      tables.unitIconGroups << group;
    }
    tables.defaultUnitIcon = parseIcon(requireText(document, "defaultUnitIcon"));
    tables.wholeTextUnits = parseNames(document, "wholeTextUnits", tables.units);
  } catch (const FormatError&) {
    invalidTables();
  }
  return tables;
}

const SenderBrandTables& appSenderBrandTables() {
  static const SenderBrandTables tables = [] {
    const QString domain = buildSettingText(BuildSetting::universityMailDomain).trimmed().toLower();
    const QString studentHost = studentMailHostSetting(domain);
    QFile file(QDir(defaultAppAssetsFolder()).filePath(QStringLiteral("mail/sender_brands.json")));
    try {
      if (file.open(QIODevice::ReadOnly) && file.size() <= kTablesMaxBytes)
        return parseSenderBrandTables(file.read(kTablesMaxBytes), domain, studentHost);
    } catch (const Error&) {
    }
    SenderBrandTables empty;
    empty.universityDomain = domain;
    empty.studentMailHost = studentHost;
    if (const std::optional<char32_t> building = lucideCodePoint(QStringLiteral("building")))
      empty.defaultUnitIcon = {SenderIconSet::lucide, *building};
    return empty;
  }();
  return tables;
}

quint32 senderTextHash(const QString& text) {
  quint64 hash = 0;
  for (const QChar unit : text) hash = (31 * hash + unit.unicode()) % (quint64(1) << 31);
  return quint32(hash);
}

QColor unitPaletteColor(const QString& code) { return QColor(kUnitPalette[senderTextHash(code) % kUnitPalette.size()]); }

QColor senderPaletteColor(const QString& text) {
  return QColor(kSenderPalette[senderTextHash(text) % kSenderPalette.size()]);
}

bool matchesMailDomain(const QString& domain, const QStringList& set) {
  for (const QString& entry : set)
    if (!entry.isEmpty() && (domain == entry || domain.endsWith(u'.' + entry))) return true;
  return false;
}

SenderBrand resolveSenderBrand(const QString& text, const SenderBrandTables& tables) {
  const MailboxText mailbox = parseMailbox(text);
  const qsizetype at = mailbox.address.indexOf(u'@');
  const QString localPart = at < 0 ? QString() : mailbox.address.left(at);
  const QString domain = at < 0 ? QString() : mailbox.address.mid(at + 1);
  if (!domain.isEmpty()) {
    for (const SenderCompany& company : tables.companies)
      if (matchesMailDomain(domain, company.domains)) return companyBrand(company, mailbox, localPart);
    if (domain != tables.studentMailHost && matchesMailDomain(domain, {tables.universityDomain}))
      return createSenderBrand(localPart, tables);
  }
  const QString whole = text.trimmed().toLower();
  if (tables.wholeTextUnits.contains(whole)) {
    const QString label = whole.toUpper();
    return {unitPaletteColor(label), label, unitIconFor(whole, tables), label, std::nullopt};
  }
  return {senderPaletteColor(whole), senderInitials(text), std::nullopt, std::nullopt, std::nullopt};
}

SenderBrand createSenderBrand(const QString& name, const SenderBrandTables& tables) {
  const QString normalised = name.trimmed().toLower();
  const QString code = unitShortCode(normalised, tables);
  return {unitPaletteColor(code), code, unitIconFor(normalised, tables), code, std::nullopt};
}

QString unitShortCode(const QString& name, const SenderBrandTables& tables) {
  for (const SenderUnit& unit : tables.units)
    if (unit.name == name) return unit.code;
  for (const SenderUnit& unit : tables.units)
    if (beginsWithNameAndSeparator(name, unit.name)) return unit.code;
  static const QRegularExpression separators(QStringLiteral("[^A-Z0-9]+"));
  const QStringList parts = name.toUpper().split(separators, Qt::SkipEmptyParts);
  if (parts.size() >= 2) {
    QString code;
    for (const QString& part : parts.mid(0, 3)) code += part.front();
    return code;
  }
  if (parts.size() == 1) return parts.first().left(3);
  return QStringLiteral("QZT");
}

SenderBrandIcon unitIconFor(const QString& name, const SenderBrandTables& tables) {
  for (const SenderUnitIconGroup& group : tables.unitIconGroups) {
    if (group.names.contains(name)) return group.icon;
    if (group.matchesPrefixes &&
        std::any_of(group.names.begin(), group.names.end(),
                    [&](const QString& prefix) { return beginsWithNameAndSeparator(name, prefix); }))
      return group.icon;
  }
  return tables.defaultUnitIcon;
}

QString senderInitials(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("邮");
  const QString upper = trimmed.toUpper();
  const QStringList characters = graphemes(upper);
  if (characters.size() == 1) return upper;
  static const QRegularExpression separators(QStringLiteral("[^A-Z0-9\\x{4E00}-\\x{9FFF}]+"));
  const QStringList parts = upper.split(separators, Qt::SkipEmptyParts);
  if (parts.size() >= 2) return firstGrapheme(parts[0]) + firstGrapheme(parts[1]);
  return characters.mid(0, 2).join(QString());
}

}  // namespace zota
