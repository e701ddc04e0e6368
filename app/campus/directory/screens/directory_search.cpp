#include "app/campus/directory/screens/directory_search.h"

#include "app/campus/directory/name_matching.h"
#include "app/campus/directory/screens/directory_view_rules.h"

#include <QMap>

#include <algorithm>

namespace zota {

namespace {

// The names (scored with word rotations) and texts an organisation is searched by.
std::pair<QStringList, QStringList> organizationSearchTerms(const DirectoryOrganization& organization) {
  QStringList names;
  QStringList texts{organization.name_cn, organization.name_en, organization.short_name, organization.teacher_unit,
                    organization.office};
  texts += organization.phones;
  texts += organization.emails;
  texts += organization.responsibilities;
  for (const QList<DirectoryContact>* list : {&organization.contacts, &organization.services}) {
    for (const DirectoryContact& contact : *list) names << contact.name_cn << contact.name_en;
  }
  for (const DirectoryPerson& person : organization.staff) names << person.name << person.name_en;
  for (const QList<DirectoryContact>* list : {&organization.contacts, &organization.services}) {
    for (const DirectoryContact& contact : *list) {
      texts << contact.name_cn << contact.name_en << contact.office << contact.service_hours;
      texts += contact.phones;
      texts += contact.emails;
      texts += contact.responsibilities;
    }
  }
  for (const DirectoryPerson& person : organization.staff) texts += personSearchTexts(person);
  names.removeAll(QString());
  texts.removeAll(QString());
  return {names, texts};
}

}  // namespace

int organizationSearchScore(const DirectoryOrganization& organization, const QString& query) {
  const auto [names, texts] = organizationSearchTerms(organization);
  return nameSearchIndex(query, names, texts);
}

NameMatchKeySet directorySearchKeys(const QList<DirectoryOrganization>& organizations) {
  NameMatchKeySet keys;
  for (const DirectoryOrganization& organization : organizations) {
    const auto [names, texts] = organizationSearchTerms(organization);
    addNameMatchKeys(keys, names, texts);
  }
  return keys;
}

QString directorySearchKeyOf(const DirectoryPerson& person) {
  return teacherKeyOf(person) + QLatin1Char('|') + person.name;
}

namespace {

QString normalizedName(const QString& text) { return normalizeNameKey(text.toLower()); }

}  // namespace

DirectorySearchView directorySearchView(const QList<DirectoryOrganization>& organizations,
                                        CampusDirectoryCategory tab, const QString& query,
                                        const QList<DirectoryPerson>& results) {
  DirectorySearchView view;
  if (query.trimmed().isEmpty()) {
    view.organizations = organizationsOfTab(organizations, tab);
    return view;
  }
  QList<std::pair<int, int>> scored;  // score, index
  for (int index = 0; index < organizations.size(); ++index) {
    const int score = organizationSearchScore(organizations[index], query);
    if (score < 1000) scored.append({score, index});
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [score, index] : scored) view.organizations.append(organizations[index]);

  QList<std::pair<int, DirectoryPerson>> people;
  for (const DirectoryPerson& person : results) people.append({teacherNameScore(person, query), person});
  std::stable_sort(people.begin(), people.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<DirectoryPerson> primary;
  for (const auto& [score, person] : people) {
    view.people.append(person);
    if (person.match_type == OfficialTeacherMatchType::exact || teacherNameMatches(person, query)) primary.append(person);
  }
  if (!primary.isEmpty()) {
    view.people = primary;
    const QString wanted = normalizedName(query);
    QList<DirectoryOrganization> named;
    for (const DirectoryOrganization& organization : view.organizations) {
      const bool same = !wanted.isEmpty() && (normalizedName(organization.name_cn) == wanted ||
                                              normalizedName(organization.name_en) == wanted ||
                                              normalizedName(organization.short_name) == wanted);
      if (same) named.append(organization);
    }
    view.organizations = named;
  }
  return view;
}

namespace {

bool belongsTo(const QStringList& units, const DirectoryOrganization& organization) {
  QStringList keys{organization.name_cn, organization.name_en, organization.teacher_unit};
  for (const DirectoryContact& contact : organization.contacts) keys << contact.name_cn << contact.name_en;
  for (const QString& unit : units) {
    for (const QString& key : keys) {
      const QString normalizedKey = normalizedName(key);
      if (!normalizedKey.isEmpty() && normalizedKey == unit) return true;
    }
  }
  return false;
}

int categoryOrder(CampusDirectoryCategory category) {
  switch (category) {
    case CampusDirectoryCategory::college:
      return 0;
    case CampusDirectoryCategory::researchInstitute:
      return 1;
    case CampusDirectoryCategory::administration:
      return 2;
  }
  return 3;
}

}  // namespace

DirectorySearchGroups groupDirectorySearch(const QList<DirectoryOrganization>& allOrganizations,
                                           const QList<DirectoryOrganization>& organizationsInView,
                                           const QList<DirectoryPerson>& people) {
  QList<DirectoryOrganizationResults> organizations;
  const auto groupOf = [&organizations](const DirectoryOrganization& organization) -> DirectoryOrganizationResults& {
    for (DirectoryOrganizationResults& group : organizations) {
      if (group.organization.id == organization.id) return group;
    }
    organizations.append({organization, {}});
    return organizations.last();
  };
  for (const DirectoryOrganization& organization : organizationsInView) groupOf(organization);
  QMap<QString, QList<DirectoryPerson>> units;
  for (const DirectoryPerson& person : people) {
    QStringList normalized;
    for (const QString& unit : person.unit_names) {
      const QString key = normalizedName(unit);
      if (!key.isEmpty()) normalized.append(key);
    }
    const DirectoryOrganization* home = nullptr;
    if (!normalized.isEmpty()) {
      for (const DirectoryOrganization& organization : allOrganizations) {
        if (belongsTo(normalized, organization)) {
          home = &organization;
          break;
        }
      }
    }
    if (home) {
      groupOf(*home).people.append(person);
    } else {
      units[person.unit_names.isEmpty() ? kOtherFacultyGroup : person.unit_names.first()].append(person);
    }
  }
  std::stable_sort(organizations.begin(), organizations.end(), [](const auto& a, const auto& b) {
    const int ca = categoryOrder(a.organization.category);
    const int cb = categoryOrder(b.organization.category);
    if (ca != cb) return ca < cb;
    return a.organization.name_cn < b.organization.name_cn;
  });
  DirectorySearchGroups groups;
  groups.organizations = organizations;
  for (auto it = units.cbegin(); it != units.cend(); ++it) groups.units.append({it.key(), it.value()});
  return groups;
}

}  // namespace zota
