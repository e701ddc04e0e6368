/*
 * Turns directory JSON, from the server or the asset, into the record types the app uses. The
 * top-level parsers check the document and then build nested records through one list reader, down
 * to plain texts. A single member that is missing or of the wrong type becomes an empty value, but
 * a wrong element inside a list, or an unknown category, throws and so rejects the whole document.
 * The client relies on these exceptions to switch from a served organisation list to the asset.
 */
#include "app/campus/directory/directory_readers.h"

#include "app/base/errors.h"
#include "app/base/iso_time.h"

#include <QJsonDocument>

namespace zota {
namespace {

// Gives null for a missing key and also when the value is not an object, so callers need no check
// of their own. A member whose value is JSON null still gives a pointer. The pointer leads into
// the object and is valid only while that lives unchanged.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

[[noreturn]] void listTypeError(std::string_view key) {
  throw FormatError(QStringLiteral("Invalid directory list: ") + QString::fromUtf8(key.data(), qsizetype(key.size())));
}

// A missing or non-array value reads as an empty list, so callers that must tell the two apart
// check first.
template <typename Record, typename Reader>
QList<Record> readRecordList(const Json& object, std::string_view key, Reader reader) {
  QList<Record> records;
  const Json* value = member(object, key);
  if (!value || !value->is_array()) return records;
  records.reserve(qsizetype(value->size()));
  for (const Json& element : *value) {
    // Stops at the first element that is not an object: {"items": [1]} throws "Invalid directory
    // list: items" and does not give a shorter list.
    if (!element.is_object()) listTypeError(key);
    records.append(reader(element));
  }
  return records;
}

// A result of 0 can mean a real zero, a missing member or a value that is no 64-bit integer.
qint64 readInteger(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return 0;
  return jsonInt64(*value).value_or(0);
}

// An empty object still gives a link, with both texts empty; only a missing or non-object value
// gives none.
std::optional<DirectoryLink> readOptionalLink(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_object()) return std::nullopt;
  return parseDirectoryLink(*value);
}

// Sources are kept as whole JSON objects and not as a record, so members unknown to these readers
// survive. The conversion goes through the serialised bytes because the two JSON libraries have no
// common type.
QList<QJsonObject> readSources(const Json& object) {
  QList<QJsonObject> sources;
  const Json* value = member(object, "sources");
  if (!value || !value->is_array()) return sources;
  for (const Json& element : *value) {
    if (!element.is_object()) listTypeError("sources");
    sources.append(QJsonDocument::fromJson(toJsonBytes(element)).object());
  }
  return sources;
}

// The comparison is exact after trimming. A missing category reads as empty text and throws too,
// since a unit has no default category.
CampusDirectoryCategory readCategory(const Json& object) {
  const QString text = readDirectoryText(object, "category");
  if (text == QLatin1String("college")) return CampusDirectoryCategory::college;
  if (text == QLatin1String("research_institute")) return CampusDirectoryCategory::researchInstitute;
  if (text == QLatin1String("administration")) return CampusDirectoryCategory::administration;
  throw FormatError(QStringLiteral("未知目录分类：") + text);
}

}  // namespace

// Does not convert other types: the number 853 gives an empty text, not "853". Callers cannot tell
// a missing member from a blank one.
QString readDirectoryText(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return {};
  return qStringOf(value->get_ref<const std::string&>()).trimmed();
}

// Stricter inside the list than readDirectoryText is for one value: [853] throws. Blank texts are
// dropped, so ["a", " ", "b"] gives two entries and positions may differ from those in the JSON.
QStringList readTextList(const Json& object, std::string_view key) {
  QStringList texts;
  const Json* value = member(object, key);
  if (!value || !value->is_array()) return texts;
  for (const Json& element : *value) {
    if (!element.is_string()) listTypeError(key);
    QString text = qStringOf(element.get_ref<const std::string&>()).trimmed();
    if (!text.isEmpty()) texts.append(std::move(text));
  }
  return texts;
}

DirectoryLink parseDirectoryLink(const Json& object) {
  return DirectoryLink{readDirectoryText(object, "name"), readDirectoryText(object, "url")};
}

// The texts are assigned by position, so their order here must follow the order of the fields in
// the struct.
DirectorySectionItem parseDirectorySectionItem(const Json& object) {
  return DirectorySectionItem{readDirectoryText(object, "title"), readDirectoryText(object, "content"),
                              readDirectoryText(object, "link")};
}

DirectorySection parseDirectorySection(const Json& object) {
  return DirectorySection{readDirectoryText(object, "name"),
                          readRecordList<DirectorySectionItem>(object, "items", parseDirectorySectionItem)};
}

// Anything but an object, JSON null included, means no status. An empty object does give a status,
// with empty texts, so a caller should not take its presence as proof of a version.
std::optional<DirectorySyncStatus> parseDirectorySyncStatus(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  DirectorySyncStatus status;
  status.version = readDirectoryText(value, "version");
  status.last_success_at = parseIsoInstantTolerant(readDirectoryText(value, "last_success_at"));
  status.status = readDirectoryText(value, "status");
  return status;
}

DirectoryPerson parseDirectoryPerson(const Json& object) {
  DirectoryPerson person;
  person.name = readDirectoryText(object, "name");
  person.person_kind = readDirectoryText(object, "person_kind");
  // Entries without a kind count as teachers, so other kinds of people must be named in the data.
  if (person.person_kind.isEmpty()) person.person_kind = QStringLiteral("teacher");
  person.contact_emails = readTextList(object, "contact_emails");
  person.responsibilities = readTextList(object, "responsibilities");
  person.service_group = readDirectoryText(object, "service_group");
  person.source_urls = readTextList(object, "source_urls");
  person.name_en = readDirectoryText(object, "name_en");
  person.email = readDirectoryText(object, "email");
  person.title = readDirectoryText(object, "title");
  person.title_en = readDirectoryText(object, "title_en");
  person.position = readDirectoryText(object, "position");
  person.office = readDirectoryText(object, "office");
  person.telephone = readDirectoryText(object, "telephone");
  person.academic_cn = readDirectoryText(object, "academic_cn");
  person.academic_en = readDirectoryText(object, "academic_en");
  person.education_cn = readDirectoryText(object, "education_cn");
  person.education_en = readDirectoryText(object, "education_en");
  person.unit_names = readTextList(object, "unit_names");
  person.primary_appointments = readRecordList<DirectoryLink>(object, "primary_appointments", parseDirectoryLink);
  person.cross_appointments = readRecordList<DirectoryLink>(object, "cross_appointments", parseDirectoryLink);
  person.photo_url = readDirectoryText(object, "photo_url");
  person.profile_url = readDirectoryText(object, "profile_url");
  person.timetable = readOptionalLink(object, "timetable");
  person.profile_links = readRecordList<DirectoryLink>(object, "profile_links", parseDirectoryLink);
  person.sections = readRecordList<DirectorySection>(object, "sections", parseDirectorySection);
  // Only the text "exact" gives an exact match; a missing or unknown value falls to the weaker
  // candidate.
  person.match_type = readDirectoryText(object, "match_type") == QLatin1String("exact")
                          ? OfficialTeacherMatchType::exact
                          : OfficialTeacherMatchType::candidate;
  person.review_key = readDirectoryText(object, "review_key");
  return person;
}

DirectoryContact parseDirectoryContact(const Json& object) {
  DirectoryContact contact;
  contact.name_cn = readDirectoryText(object, "name_cn");
  contact.name_en = readDirectoryText(object, "name_en");
  contact.office = readDirectoryText(object, "office");
  contact.phones = readTextList(object, "phones");
  contact.emails = readTextList(object, "emails");
  contact.responsibilities = readTextList(object, "responsibilities");
  contact.service_hours = readDirectoryText(object, "service_hours");
  return contact;
}

DirectoryOrganization parseDirectoryOrganization(const Json& object) {
  DirectoryOrganization organization;
  // Read first, so a unit with an unknown category throws before any other work is done on it.
  organization.category = readCategory(object);
  organization.id = readDirectoryText(object, "id");
  organization.name_cn = readDirectoryText(object, "name_cn");
  organization.name_en = readDirectoryText(object, "name_en");
  organization.short_name = readDirectoryText(object, "short_name");
  organization.website_url = readDirectoryText(object, "website_url");
  organization.teacher_unit = readDirectoryText(object, "teacher_unit");
  organization.office = readDirectoryText(object, "office");
  organization.phones = readTextList(object, "phones");
  organization.emails = readTextList(object, "emails");
  organization.responsibilities = readTextList(object, "responsibilities");
  organization.contacts = readRecordList<DirectoryContact>(object, "contacts", parseDirectoryContact);
  organization.staff = readRecordList<DirectoryPerson>(object, "staff", parseDirectoryPerson);
  const Json* sync = member(object, "sync");
  if (sync) organization.sync = parseDirectorySyncStatus(*sync);
  // Services have the same shape as contacts and share their reader.
  organization.services = readRecordList<DirectoryContact>(object, "services", parseDirectoryContact);
  organization.sources = readSources(object);
  return organization;
}

// Lenient at the top: an object without items gives an empty page with total and offset 0. One bad
// person in the items still throws.
DirectoryTeacherPage parseDirectoryTeacherPage(const Json& object) {
  DirectoryTeacherPage page;
  page.items = readRecordList<DirectoryPerson>(object, "items", parseDirectoryPerson);
  page.total = readInteger(object, "total");
  page.offset = readInteger(object, "offset");
  const Json* sync = member(object, "sync");
  if (sync) page.sync = parseDirectorySyncStatus(*sync);
  return page;
}

QList<DirectoryOrganization> parseOrganizationsJson(const Json& document) {
  if (!document.is_object()) throw PublicDirectoryException(QStringLiteral("政教目录格式无效。"));
  // The list is checked here because readRecordList would turn a missing one into an empty
  // directory. The exception lets the client use the asset instead of showing no units.
  const Json* organizations = member(document, "organizations");
  if (!organizations || !organizations->is_array())
    throw PublicDirectoryException(QStringLiteral("政教目录缺少机构列表。"));
  return readRecordList<DirectoryOrganization>(document, "organizations", parseDirectoryOrganization);
}

QList<DirectoryOrganization> parseOrganizationsDocument(QByteArrayView text) {
  return parseOrganizationsJson(parseJson(text));
}

// Unlike parseDirectoryTeacherPage, this insists on an items array. A document that is not an
// object fails in the same way, as member gives null for it.
QList<DirectoryPerson> parseDirectoryPeople(const Json& document) {
  const Json* items = member(document, "items");
  if (!items || !items->is_array()) throw FormatError(QStringLiteral("Invalid directory list: items"));
  return readRecordList<DirectoryPerson>(document, "items", parseDirectoryPerson);
}

}  // namespace zota
