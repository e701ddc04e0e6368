#include "app/schedule/calendar/academic_calendar.h"

#include "app/base/errors.h"
#include "app/schedule/calendar/official_document_url.h"

#include <QRegularExpression>
#include <QSet>

namespace zota {
namespace {

[[noreturn]] void reject(const char* message) { throw FormatError(QString::fromLatin1(message)); }

const Json& nullJson() {
  static const Json null;
  return null;
}

// Absent and null read alike.
const Json& memberOf(const Json& object, const char* key) {
  if (!object.is_object()) throw FormatError(QStringLiteral("Invalid JSON member: ") + QLatin1String(key));
  const auto found = object.find(key);
  return found == object.end() ? nullJson() : *found;
}

std::optional<QString> textOf(const Json& value, int maximum) {
  if (!value.is_string()) return std::nullopt;
  const std::string& utf8 = value.get_ref<const std::string&>();
  // A character takes at most four UTF-8 bytes: a longer text has too many and is refused undecoded.
  if (utf8.size() > std::size_t(maximum) * 4) return std::nullopt;
  QString text = qStringOf(utf8);
  // Code points, so a character outside the basic plane counts once.
  if (text.toUcs4().size() > maximum) return std::nullopt;
  return text;
}

// Absent or null: empty.
QString optionalCalendarText(const Json& value, int maximum) {
  if (value.is_null()) return {};
  std::optional<QString> text = textOf(value, maximum);
  if (!text) reject("Calendar text");
  return *text;
}

int requireCalendarInt(const Json& object, const char* key) {
  const std::optional<qint64> value = jsonInt64(memberOf(object, key));
  if (!value || *value < INT_MIN || *value > INT_MAX) {
    throw FormatError(QStringLiteral("Invalid JSON member: ") + QLatin1String(key));
  }
  return int(*value);
}

ZotaCalendarEventKind parseEventKind(const Json& value) {
  if (!value.is_string()) throw StateError(QStringLiteral("Unknown calendar event kind"));
  const std::optional<ZotaCalendarEventKind> kind =
      enumFromValueName<ZotaCalendarEventKind>(qStringOf(value.get_ref<const std::string&>()));
  if (!kind) throw StateError(QStringLiteral("Unknown calendar event kind"));
  return *kind;
}

AcademicCalendarEvent parseEvent(const Json& object, const AcademicCalendarSemester& semester) {
  if (!object.is_object()) throw FormatError(QStringLiteral("Invalid JSON member: events"));
  AcademicCalendarEvent event;
  event.kind = parseEventKind(memberOf(object, "kind"));
  event.startsOn = parseCalendarDate(memberOf(object, "starts_on"));
  event.endsOn = parseCalendarDate(memberOf(object, "ends_on"));
  const std::optional<qint64> weekday = optionalInt(object, "source_weekday");

  const QDate earliest(semester.academicYearStart, 1, 1);
  const QDate limit(semester.academicYearStart + 2, 1, 1);
  bool valid = event.startsOn >= earliest && event.endsOn >= event.startsOn && event.endsOn < limit;
  if (event.kind == ZotaCalendarEventKind::makeUpClass) {
    valid = valid && weekday && *weekday >= 1 && *weekday <= 7 && event.startsOn == event.endsOn &&
            event.startsOn >= semester.semesterStartsOn && event.startsOn <= semester.lastClassDay;
    if (valid) event.sourceWeekday = int(*weekday);
  } else {
    valid = valid && !weekday;
  }
  if (!valid) reject("Event range or weekday");

  std::optional<QString> name = textOf(memberOf(object, "name"), 240);
  if (!name || name->trimmed().isEmpty()) reject("Calendar text");
  event.name = *name;
  event.reason = optionalCalendarText(memberOf(object, "reason"), 500);
  event.notice = optionalCalendarText(memberOf(object, "notice"), 120);
  return event;
}

CalendarDocumentRef parseDocument(const Json& documents, AcademicCalendarDocumentKind kind,
                                  const QString& registryHost) {
  const Json& entry = requireObject(documents, utf8Of(documentKindWireName(kind)));
  const std::optional<QString> urlText = textOf(memberOf(entry, "url"), 500);
  if (!urlText || urlText->trimmed().isEmpty()) reject("Calendar text");
  const QUrl url(*urlText, QUrl::StrictMode);
  if (!url.isValid()) throw FormatError(QStringLiteral("Invalid URL"));
  try {
    checkOfficialDocumentUrl(url, true, registryHost);
  } catch (const OfficialDocumentError&) {
    reject("Official PDF origin");
  }
  const std::optional<QString> title = textOf(memberOf(entry, "title"), 240);
  if (!title || title->trimmed().isEmpty()) reject("Calendar text");
  return {*title, url};
}

}  // namespace

bool isClassRule(ZotaCalendarEventKind kind) {
  return kind == ZotaCalendarEventKind::holiday || kind == ZotaCalendarEventKind::readingWeek ||
         kind == ZotaCalendarEventKind::makeUpClass;
}

QString documentKindWireName(AcademicCalendarDocumentKind kind) {
  return kind == AcademicCalendarDocumentKind::academicCalendar ? QStringLiteral("academic_calendar")
                                                                 : QStringLiteral("class_schedule");
}

QString requireCalendarText(const Json& value, int maximum) {
  std::optional<QString> text = textOf(value, maximum);
  if (!text || text->trimmed().isEmpty()) reject("Calendar text");
  return *text;
}

QDate parseCalendarDate(const Json& value) {
  static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
  if (!value.is_string()) reject("Date format");
  const QString text = qStringOf(value.get_ref<const std::string&>());
  // \d would also take other scripts' digits; the form is ASCII.
  bool ascii = true;
  for (const QChar c : text) ascii = ascii && c.unicode() < 0x80;
  if (!ascii || !form.match(text).hasMatch()) reject("Date format");
  const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
  if (!date.isValid() || date.toString(QStringLiteral("yyyy-MM-dd")) != text) reject("Date value");
  return date;
}

AcademicCalendarSemester parseAcademicCalendarSemester(const Json& object, const QString& registryHost) {
  static const QRegularExpression idPattern(QStringLiteral("^[a-z0-9][a-z0-9-]*$"));
  if (!object.is_object()) throw FormatError(QStringLiteral("Invalid JSON member: semesters"));
  const QString host = registryHost.isEmpty() ? academicRegistryHost() : registryHost;
  AcademicCalendarSemester semester;

  semester.id = requireCalendarText(memberOf(object, "id"), 64);
  if (!idPattern.match(semester.id).hasMatch()) reject("Semester id");

  semester.academicYearStart = requireCalendarInt(object, "academic_year_start");
  semester.semester = requireCalendarInt(object, "semester");
  if (semester.academicYearStart < 2000 || semester.academicYearStart > 2198 || semester.semester < 1 ||
      semester.semester > 4) {
    reject("Semester");
  }

  semester.semesterStartsOn = parseCalendarDate(memberOf(object, "semester_starts_on"));
  semester.lastClassDay = parseCalendarDate(memberOf(object, "last_class_day"));
  if (semester.semesterStartsOn < QDate(semester.academicYearStart, 1, 1) ||
      semester.lastClassDay < semester.semesterStartsOn ||
      semester.lastClassDay >= QDate(semester.academicYearStart + 2, 1, 1)) {
    reject("Teaching range");
  }

  const Json& events = requireArray(object, "events");
  if (events.size() > 200) reject("Events size");
  for (const Json& entry : events) {
    AcademicCalendarEvent event = parseEvent(entry, semester);
    if (isClassRule(event.kind)) {
      for (const AcademicCalendarEvent& earlier : semester.events) {
        if (isClassRule(earlier.kind) && earlier.startsOn <= event.endsOn && event.startsOn <= earlier.endsOn) {
          reject("Overlapping class rules");
        }
      }
    }
    semester.events.append(std::move(event));
  }

  const Json& documents = requireObject(object, "documents");
  for (const auto kind : allEnumValues<AcademicCalendarDocumentKind>()) {
    semester.documents.insert(kind, parseDocument(documents, kind, host));
  }

  if (const Json* aliases = optionalArray(object, "semester_ids")) {
    for (const Json& alias : *aliases) semester.aliases.append(requireCalendarText(alias, 160));
    if (semester.aliases.size() > 20) reject("Aliases size");
  }

  semester.title = requireCalendarText(memberOf(object, "semester_title"), 160);
  return semester;
}

AcademicCalendarCatalog parseAcademicCalendarCatalog(const Json& document, const QString& registryHost) {
  if (!document.is_object()) throw FormatError(QStringLiteral("Invalid JSON"));
  const std::optional<qint64> schema = jsonInt64(memberOf(document, "schema_version"));
  const std::optional<qint64> version = jsonInt64(memberOf(document, "version"));
  if (schema != 1 || !version || *version < 0) reject("Calendar version");

  const Json& catalogObject = requireObject(document, "catalog");
  const Json& semesterArray = requireArray(catalogObject, "semesters");
  if (semesterArray.size() > 60) reject("Calendar size");

  AcademicCalendarCatalog catalog;
  catalog.version = *version;
  for (const Json& entry : semesterArray) catalog.semesters.append(parseAcademicCalendarSemester(entry, registryHost));

  QSet<QString> ids;
  QSet<QPair<int, int>> numbers;
  QSet<QString> aliases;
  for (const AcademicCalendarSemester& semester : catalog.semesters) {
    const QPair<int, int> number(semester.academicYearStart, semester.semester);
    if (ids.contains(semester.id) || numbers.contains(number)) reject("Duplicate semester");
    ids.insert(semester.id);
    numbers.insert(number);
    for (const QString& alias : semester.aliases) {
      const QString key = alias.trimmed().toLower();
      if (aliases.contains(key)) reject("Duplicate semester alias");
      aliases.insert(key);
    }
  }

  const Json& defaultId = memberOf(catalogObject, "default_semester_id");
  if (!defaultId.is_string()) reject("Default semester");
  catalog.defaultSemesterId = qStringOf(defaultId.get_ref<const std::string&>());
  if (catalog.semesters.isEmpty() ? !catalog.defaultSemesterId.isEmpty() : !ids.contains(catalog.defaultSemesterId)) {
    reject("Default semester");
  }
  return catalog;
}

}  // namespace zota
