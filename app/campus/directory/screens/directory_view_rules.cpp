/*
 * Turns directory records into what the screens show, without keeping state between calls. The
 * people rules build on one another: namesOverlap decides within isSameDirectoryPerson, and
 * mergeDirectoryTeachers uses that test to join unit teachers with listed staff. The remaining
 * rules turn sync and source data into short texts, compute grid sizes, classify links and group
 * organisations by tab. Missing or unreadable input yields an empty value, a fallback text or a
 * skipped entry.
 */
#include "app/campus/directory/screens/directory_view_rules.h"

#include "app/base/iso_time.h"

#include <QHostAddress>
#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>

namespace zota {

QString directoryDisplayName(const DirectoryPerson& person) {
  return person.name.isEmpty() ? person.name_en : person.name;
}

QString directorySecondName(const DirectoryPerson& person) {
  if (person.name_en.isEmpty() || person.name_en == directoryDisplayName(person)) return {};
  return person.name_en;
}

QString directoryPersonSubtitle(const DirectoryPerson& person) {
  QStringList parts;
  if (!person.position.isEmpty()) parts.append(person.position);
  if (!person.title.isEmpty()) parts.append(person.title);
  return parts.join(QStringLiteral(" · "));
}

QStringList directoryPersonAddresses(const DirectoryPerson& person) {
  QStringList addresses;
  const auto add = [&addresses](const QString& address) {
    if (!address.isEmpty() && !addresses.contains(address)) addresses.append(address);
  };
  add(person.email);
  for (const QString& address : person.contact_emails) add(address);
  return addresses;
}

namespace {

// Compares crosswise, so a name held in name by one record and in name_en by the other still
// counts. Whole names must be equal, and empty ones are skipped, or two nameless records would
// match.
bool namesOverlap(const DirectoryPerson& a, const DirectoryPerson& b) {
  for (const QString* name : {&a.name, &a.name_en}) {
    if (!name->isEmpty() && (*name == b.name || *name == b.name_en)) return true;
  }
  return false;
}

}  // namespace

// The strongest shared key decides: e-mail, then profile page, and in both cases a name must
// overlap too, since several people can share an office address. A shared e-mail without a common
// name ends the test; the profile is not tried.
bool isSameDirectoryPerson(const DirectoryPerson& loaded, const DirectoryPerson& other) {
  if (!loaded.email.isEmpty() && loaded.email == other.email) return namesOverlap(loaded, other);
  if (!loaded.profile_url.isEmpty() && loaded.profile_url == other.profile_url) return namesOverlap(loaded, other);
  // The loaded person has an e-mail, but neither it nor a profile page is shared, so an equal name
  // is not enough.
  if (!loaded.email.isEmpty()) return false;
  // A name alone counts only when neither record has an e-mail or a profile page that could tell
  // two namesakes apart.
  if (other.email.isEmpty() && loaded.profile_url.isEmpty() && other.profile_url.isEmpty()) {
    return namesOverlap(loaded, other);
  }
  return false;
}

QList<DirectoryPerson> mergeDirectoryTeachers(QList<DirectoryPerson> listed, const QList<DirectoryPerson>& items,
                                              const QList<DirectoryPerson>& staff) {
  for (const DirectoryPerson& item : items) {
    // Replacing in place keeps the entry's position, so a later page that brings a person already
    // shown as staff does not move or double them.
    const auto same = std::find_if(listed.begin(), listed.end(),
                                   [&item](const DirectoryPerson& entry) { return isSameDirectoryPerson(entry, item); });
    if (same != listed.end()) {
      *same = item;
    } else {
      listed.append(item);
    }
  }
  for (const DirectoryPerson& member : staff) {
    // Looks at the growing list, so a person repeated within staff is added once. Running after
    // the items lets the unit's record win over the staff record.
    const bool known = std::any_of(listed.begin(), listed.end(),
                                   [&member](const DirectoryPerson& entry) { return isSameDirectoryPerson(entry, member); });
    if (!known) listed.append(member);
  }
  return listed;
}

DirectorySyncLine directorySyncLine(const DirectorySyncStatus& status, Instant now) {
  DirectorySyncLine line;
  // Strictly more than 36 hours: exactly 36 still counts as recent. Without a success there is no
  // age, so overdue stays false and only the status text can make the line stale.
  const bool overdue = status.last_success_at && now - *status.last_success_at > std::chrono::hours(36);
  if (status.status == u"stale" || overdue) {
    line.statusWord = QStringLiteral("沿用上次资料");
  } else if (!status.last_success_at) {
    line.statusWord = QStringLiteral("尚未核验");
  } else {
    line.statusWord = QStringLiteral("最近核验");
  }
  if (status.last_success_at) line.campusTime = campusMinuteText(*status.last_success_at);
  return line;
}

QList<DirectorySourceLine> directorySourceLines(const QList<QJsonObject>& sources) {
  QList<DirectorySourceLine> lines;
  for (const QJsonObject& source : sources) {
    const QString status = source.value(QStringLiteral("status")).toString();
    QString label;
    if (status == u"restricted") label = QStringLiteral("访问受限");
    if (status == u"historical_reference") label = QStringLiteral("历史资料");
    if (status == u"stale") label = QStringLiteral("沿用上次资料");
    // Other statuses, "ok" among them, leave the label empty and get no line.
    if (label.isEmpty()) continue;
    const QUrl url(source.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    // A missing or malformed url still gives a line, with an empty host, so the label is not lost.
    lines.append({url.isValid() ? url.host() : QString(), label});
  }
  return lines;
}

std::optional<QString> directorySourceVerifiedDate(const QList<QJsonObject>& sources) {
  for (const QJsonObject& source : sources) {
    QJsonValue value = source.value(QStringLiteral("last_success_at"));
    // The fallback applies only to an absent or null value. A last_success_at that is present but
    // does not parse moves on to the next source, not to this one's verified_at.
    if (value.isUndefined() || value.isNull()) value = source.value(QStringLiteral("verified_at"));
    if (!value.isString()) continue;
    const std::optional<Instant> instant = parseIsoInstantTolerant(value.toString());
    if (instant) return formatIsoDate(campusDateOf(*instant));
  }
  return std::nullopt;
}

int directoryGridColumns(int width, int three, int two) {
  if (width >= three) return 3;
  if (width >= two) return 2;
  return 1;
}

int directoryGridCellWidth(int width, int columns, int spacing) {
  // For 1000 px, 3 columns and 12 px spacing: (1000 - 2 * 12) / 3 = 325, rounded down so the row
  // never exceeds the width. The limits avoid a division by zero and a negative width.
  return std::max(0, (width - (columns - 1) * spacing) / std::max(1, columns));
}

QUrl directoryPhoneUrl(const QString& number) {
  static const QRegularExpression other(QStringLiteral("[^0-9+]"));
  QString cleaned = number;
  cleaned.remove(other);
  QUrl url;
  url.setScheme(QStringLiteral("tel"));
  url.setPath(cleaned);
  return url;
}

DirectoryLinkOpening directoryLinkOpening(const QString& url, const QString& schoolDomain) {
  const QUrl parsed(url.trimmed(), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme().toLower() != u"https") return DirectoryLinkOpening::none;
  const QString host = parsed.host().toLower();
  const QString domain = schoolDomain.toLower();
  // The leading dot makes the suffix match at a label boundary, so a host that merely ends in the
  // same letters stays external. With no school domain no link is official.
  if (!domain.isEmpty() && (host == domain || host.endsWith(QLatin1Char('.') + domain))) {
    return DirectoryLinkOpening::officialPage;
  }
  return DirectoryLinkOpening::external;
}

QString directoryLinkHostName(const QString& url) {
  const QString host = QUrl(url, QUrl::StrictMode).host();
  // A bare address names no site a student would know: it reads as the official site, like no host.
  return host.isEmpty() || !QHostAddress(host).isNull() ? QStringLiteral("官网") : host;
}

CampusDirectoryCategory directoryTabOf(CampusDirectoryCategory category) {
  return category == CampusDirectoryCategory::researchInstitute ? CampusDirectoryCategory::college : category;
}

QList<DirectoryOrganization> organizationsOfTab(const QList<DirectoryOrganization>& organizations,
                                                CampusDirectoryCategory tab) {
  QList<DirectoryOrganization> shown;
  for (const DirectoryOrganization& organization : organizations) {
    // Folding both sides lets a caller pass researchInstitute as the tab and get the same list as
    // for college.
    if (directoryTabOf(organization.category) == directoryTabOf(tab)) shown.append(organization);
  }
  return shown;
}

}  // namespace zota
