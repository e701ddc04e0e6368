// What the directory search shows for a query: organisations scored locally against their names, contacts,
// services and staff; the teachers found, narrowed to those the query names; and the groups they are shown
// in (an organisation with its people, or a unit name). Pure functions over the loaded directory; the
// scoring rests on the memoised match keys of the name matcher, so running them on every keystroke is
// cheap. UI thread or any.
#pragma once

#include "app/campus/directory/name_matching.h"
#include "app/campus/directory/public_directory.h"

#include <QList>
#include <QString>

namespace zota {

inline constexpr int kDirectorySearchPageSize = 60;
inline constexpr int kDirectorySearchMinimumLength = 2;

// Below 1000 matches; lower is better. The organisation's own names count as texts (no word rotations).
int organizationSearchScore(const DirectoryOrganization& organization, const QString& query);

// The match keys of every name and text organizationSearchScore reads, worked out at once: a worker does
// it when a list arrives, so the first keystroke finds them ready (nameMatchKeys works out the same).
NameMatchKeySet directorySearchKeys(const QList<DirectoryOrganization>& organizations);

// The dedup key of a found person: teacherKeyOf, "|", name.
QString directorySearchKeyOf(const DirectoryPerson& person);

struct DirectorySearchView {
  QList<DirectoryOrganization> organizations;  // in view, best first
  QList<DirectoryPerson> people;               // in view, best first
};
// Without a query: the tab's organisations in loaded order. With one: every matching organisation and the
// people by score; when some people are named by the query, only they stay, with the organisations whose
// own name is the query.
DirectorySearchView directorySearchView(const QList<DirectoryOrganization>& organizations,
                                        CampusDirectoryCategory tab, const QString& query,
                                        const QList<DirectoryPerson>& results);

struct DirectoryOrganizationResults {
  DirectoryOrganization organization;
  QList<DirectoryPerson> people;
};
struct DirectoryUnitResults {
  QString unitName;
  QList<DirectoryPerson> people;
};
struct DirectorySearchGroups {
  QList<DirectoryOrganizationResults> organizations;
  QList<DirectoryUnitResults> units;
};
// Each person joins the first organisation of the whole directory a unit name of theirs names (names
// compared after normalizeNameKey), else the group of their first unit name, else "其他师资".
DirectorySearchGroups groupDirectorySearch(const QList<DirectoryOrganization>& allOrganizations,
                                           const QList<DirectoryOrganization>& organizationsInView,
                                           const QList<DirectoryPerson>& people);

inline const QString kOtherFacultyGroup = QStringLiteral("其他师资");

}  // namespace zota
