// The rules the directory screens apply to what they show, kept apart from the widgets: names and
// subtitles of people, the same-person test that merges a unit's loaded teachers with its listed staff,
// the sync line, the source lines of an organisation, grid columns, link and telephone handling, and the
// browse tabs. Pure functions; UI thread or any.
#pragma once

#include "app/base/campus_minute_text.h"
#include "app/campus/directory/public_directory.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace zota {

// The display name: name, else name_en.
QString directoryDisplayName(const DirectoryPerson& person);
// name_en when it is not empty and differs from the display name, else empty.
QString directorySecondName(const DirectoryPerson& person);
// position and title, the empty ones left out, joined with " · ".
QString directoryPersonSubtitle(const DirectoryPerson& person);
// email followed by contact_emails, without empties or repeats.
QStringList directoryPersonAddresses(const DirectoryPerson& person);

// Whether `loaded` (an entry already listed) is the same person as `other`.
bool isSameDirectoryPerson(const DirectoryPerson& loaded, const DirectoryPerson& other);
// A page of a unit's teachers applied to what is listed: every item replaces the first entry that is the
// same person or is appended, then each listed staff member no entry stands for follows.
QList<DirectoryPerson> mergeDirectoryTeachers(QList<DirectoryPerson> listed, const QList<DirectoryPerson>& items,
                                              const QList<DirectoryPerson>& staff);

// The source texts of the verification line: the status word ("沿用上次资料", "尚未核验", "最近核验") and
// the campus time "yyyy-MM-dd HH:mm" of last_success_at (empty when there is none). 36 hours without a
// success count as stale.
struct DirectorySyncLine {
  QString statusWord;
  QString campusTime;
};
DirectorySyncLine directorySyncLine(const DirectorySyncStatus& status, Instant now);

// The lines of an organisation's official sources: host and label source text, for the sources whose
// "status" the views single out, in order.
struct DirectorySourceLine {
  QString host;
  QString label;
};
QList<DirectorySourceLine> directorySourceLines(const QList<QJsonObject>& sources);
// The campus date (yyyy-MM-dd) of the first source whose "last_success_at" (else "verified_at") reads.
std::optional<QString> directorySourceVerifiedDate(const QList<QJsonObject>& sources);

// Columns of a people grid: 3 from `three` px, 2 from `two` px, else 1.
int directoryGridColumns(int width, int three, int two);
// Width of a cell of that grid.
int directoryGridCellWidth(int width, int columns, int spacing);

// The "tel:" link of a number: everything but digits and "+" removed.
QUrl directoryPhoneUrl(const QString& number);

// How a directory link opens: inside the app (an https page of the school's web domain), in the system
// (other https pages) or not at all.
enum class DirectoryLinkOpening { officialPage, external, none };
DirectoryLinkOpening directoryLinkOpening(const QString& url, const QString& schoolDomain);
// The host a source link is named by: its host, or "官网" when it has none or is a bare address.
QString directoryLinkHostName(const QString& url);

// Research institutes belong to the colleges' tab.
CampusDirectoryCategory directoryTabOf(CampusDirectoryCategory category);
QList<DirectoryOrganization> organizationsOfTab(const QList<DirectoryOrganization>& organizations,
                                                CampusDirectoryCategory tab);

}  // namespace zota
