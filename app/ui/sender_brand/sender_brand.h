// How a mail party is recognised for its round mark: a well-known outside company (its logo and brand
// colour), a unit of the university (a short unit code, a unit icon, a colour chosen by the code) or
// anyone else (one or two initials on a colour chosen from the text).
//
// The company rows, the unit table, the unit icon groups and the whole-text unit names are data:
// "mail/sender_brands.json" in the app's assets, read once per process (appSenderBrandTables); the
// university mail domain and the student mail host come from the build settings. Every function takes
// the tables so that tests can pass rows of their own. Pure apart from that first read; any thread.
#pragma once

#include <QByteArrayView>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zota {

enum class SenderIconSet { forkAwesome, lucide };

// A glyph of the brand-logo font (Fork Awesome) or of the interface icons (Lucide).
struct SenderBrandIcon {
  SenderIconSet set = SenderIconSet::lucide;
  char32_t codePoint = 0;
  friend bool operator==(const SenderBrandIcon&, const SenderBrandIcon&) = default;
};

struct SenderBrand {
  QColor color;
  QString label;  // drawn when there is no icon
  std::optional<SenderBrandIcon> icon;
  std::optional<QString> unitCode;  // university units only; drawn as the badge
  std::optional<QString> brandKey;  // outside companies only; the logo's key is "mail-brand-" + it
  friend bool operator==(const SenderBrand&, const SenderBrand&) = default;
};

struct SenderCompanyMark {
  QString label;
  std::optional<SenderBrandIcon> icon;
  QString brandKey;
  friend bool operator==(const SenderCompanyMark&, const SenderCompanyMark&) = default;
};

struct SenderCompany {
  QStringList domains;  // lower case
  QColor color;
  SenderCompanyMark mark;
  // A second mark for one product of the company, chosen by the product's name ("two words").
  std::optional<SenderCompanyMark> productMark;
  QString productName;  // lower case, words separated by one space
  friend bool operator==(const SenderCompany&, const SenderCompany&) = default;
};

struct SenderUnit {
  QString name;  // the unit mailbox, lower case
  QString code;  // two to four capital letters
  friend bool operator==(const SenderUnit&, const SenderUnit&) = default;
};

struct SenderUnitIconGroup {
  QStringList names;
  SenderBrandIcon icon;
  // The faculty group: a name also belongs when it begins with a group name followed by "-" or "_".
  bool matchesPrefixes = false;
  friend bool operator==(const SenderUnitIconGroup&, const SenderUnitIconGroup&) = default;
};

struct SenderBrandTables {
  QList<SenderCompany> companies;  // in the order of recognition
  QList<SenderUnit> units;         // in table order
  QList<SenderUnitIconGroup> unitIconGroups;
  SenderBrandIcon defaultUnitIcon;
  QStringList wholeTextUnits;  // unit names recognised when the whole sender text equals them
  QString universityDomain;    // lower case
  QString studentMailHost;     // lower case
  friend bool operator==(const SenderBrandTables&, const SenderBrandTables&) = default;
};

// The rows of a sender_brands.json document with the given domains; FormatError "Invalid sender brand
// table" for anything malformed (an unknown icon, a bad colour or code, a group naming an unknown unit).
SenderBrandTables parseSenderBrandTables(QByteArrayView json, const QString& universityDomain,
                                         const QString& studentMailHost);
// The app's tables with the build's domains, read once; without companies and units (every sender gets
// initials) when the asset is missing or invalid.
const SenderBrandTables& appSenderBrandTables();
// The build's host of the students' own mailboxes: its setting, else "mail." followed by the university domain.
QString studentMailHostSetting(const QString& universityDomain);

// h = (31 × h + c) mod 2^31 over the UTF-16 code units.
quint32 senderTextHash(const QString& text);
QColor unitPaletteColor(const QString& code);
QColor senderPaletteColor(const QString& text);

// The domain equals an entry of the set or ends with "." followed by one.
bool matchesMailDomain(const QString& domain, const QStringList& set);
SenderBrand resolveSenderBrand(const QString& text, const SenderBrandTables& tables = appSenderBrandTables());
// The unit brand of a unit mailbox name or any other short text.
SenderBrand createSenderBrand(const QString& name, const SenderBrandTables& tables = appSenderBrandTables());
// N is trimmed and lower-cased by the caller.
QString unitShortCode(const QString& name, const SenderBrandTables& tables = appSenderBrandTables());
SenderBrandIcon unitIconFor(const QString& name, const SenderBrandTables& tables = appSenderBrandTables());
// One or two user-perceived characters; "邮" for a blank text.
QString senderInitials(const QString& text);

}  // namespace zota
