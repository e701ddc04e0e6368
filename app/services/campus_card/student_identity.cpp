/*
 * Builds the campus card's view from the portal profile, the timetable, the course display name
 * and the user id. The small text functions clean or classify one value each, and
 * buildCampusCardView ranks the sources for every field and takes the first that yields something.
 * The student type is read from the profile's words first and from course codes only when the
 * words say nothing. Nothing is kept between calls except constant patterns and empty stand-by
 * sources.
 */
#include "app/services/campus_card/student_identity.h"

#include "app/accounts/school_web/portal_profile.h"
#include "app/schedule/model/timetable_snapshot.h"

#include <QRegularExpression>

#include <initializer_list>

namespace zota {

namespace {

// All matches of the pattern in the text, each trimmed, joined by the separator.
QString joinMatches(const QRegularExpression& pattern, const QString& text, const QString& separator) {
  QStringList runs;
  QRegularExpressionMatchIterator it = pattern.globalMatch(text);
  while (it.hasNext()) {
    const QString run = it.next().captured(0).trimmed();
    if (!run.isEmpty()) runs.append(run);
  }
  return runs.join(separator);
}

bool anyKeyword(const QString& compact, std::initializer_list<const char*> keywords) {
  for (const char* keyword : keywords) {
    // The keyword goes through the same compacting as the text, so both sides are compared in one
    // form.
    if (compact.contains(compactIdentityText(QString::fromUtf8(keyword)))) return true;
  }
  return false;
}

bool isAsciiAlphanumeric(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

// The token stands in the text with the start, the end or a character outside a-z and 0-9 on each side.
bool hasToken(const QString& text, QLatin1StringView token) {
  qsizetype from = 0;
  while ((from = text.indexOf(token, from, Qt::CaseInsensitive)) >= 0) {
    const qsizetype end = from + token.size();
    const bool startOk = from == 0 || !isAsciiAlphanumeric(text.at(from - 1));
    const bool endOk = end == text.size() || !isAsciiAlphanumeric(text.at(end));
    if (startOk && endOk) return true;
    // Moves on by one character after a hit inside a word. In "upgrade pg" the hit at 1 follows a
    // "u" and is refused, and the one at 8 stands between a space and the end, so it counts.
    ++from;
  }
  return false;
}

}  // namespace

bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

QString firstNonBlank(const QStringList& values) {
  for (const QString& value : values) {
    if (!isBlank(value)) return value.trimmed();
  }
  return QString();
}

// Separators are kept only between two Latin runs: "Anna-Li 安娜 Bo" gives "Anna-Li" and "Bo",
// joined as "Anna-Li Bo".
QString extractLatinName(const QString& text) {
  // ’ (U+2019) joins runs as the ASCII apostrophe does: "O’Neil" is one name.
  static const QRegularExpression pattern(QStringLiteral("[A-Za-z]+(?:[ .\u2019'\\-]+[A-Za-z]+)*"));
  return joinMatches(pattern, text, QStringLiteral(" "));
}

// Runs are joined without a separator, so "安 娜" becomes "安娜"; a middle dot or bullet between two
// runs stays.
QString extractChineseName(const QString& text) {
  static const QRegularExpression pattern(
      QStringLiteral("[\\x{3400}-\\x{9fff}]+(?:[\u00b7\u2022][\\x{3400}-\\x{9fff}]+)*"));
  return joinMatches(pattern, text, QString());
}

QString compactIdentityText(const QString& text) { return normalizeProfileKey(text); }

// "2023010001@host" gives "2023010001", and an id without "@" is taken whole. Fewer than 6 or more
// than 20 digits, or any other character, give a null string.
QString studentNumberFromUserId(const QString& userId) {
  static const QRegularExpression digits(QStringLiteral("^\\d{6,20}$"));
  const QString local = userId.section(u'@', 0, 0).trimmed();
  // \d is ASCII here (no Unicode properties), so full-width digits are no student number.
  return digits.match(local).hasMatch() ? local : QString();
}

// Only whole values are recognised, in any letter case; other text comes back trimmed, so an
// already normalized "男/MALE" stays as it is.
QString normalizeCardGender(const QString& sex) {
  const QString trimmed = sex.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("--");
  const QString key = trimmed.toLower();
  if (key == QStringLiteral("男") || key == QLatin1String("male") || key == QLatin1String("m") || key == QLatin1String("0")) {
    return QStringLiteral("男/MALE");
  }
  if (key == QStringLiteral("女") || key == QLatin1String("female") || key == QLatin1String("f") || key == QLatin1String("1")) {
    return QStringLiteral("女/FEMALE");
  }
  return trimmed;
}

// Also accepts the two combined forms that normalizeCardGender returns. Anything else is nullopt,
// not a guess.
std::optional<GenderIdentity> parseGenderIdentity(const QString& sex) {
  const QString key = sex.trimmed().toLower();
  if (key == QStringLiteral("男") || key == QLatin1String("male") || key == QLatin1String("m") || key == QLatin1String("0") ||
      key == QStringLiteral("男/male")) {
    return GenderIdentity::man;
  }
  if (key == QStringLiteral("女") || key == QLatin1String("female") || key == QLatin1String("f") || key == QLatin1String("1") ||
      key == QStringLiteral("女/female")) {
    return GenderIdentity::woman;
  }
  return std::nullopt;
}

// The first digit of the number decides: "comp 4107" is cleaned to "COMP4107" and its 4 means
// undergraduate. Digits 0, 5 and 6 say nothing.
std::optional<StudentLevel> studentLevelFromCourseCodes(const QStringList& courseCodes) {
  static const QRegularExpression shape(QStringLiteral("^[A-Z]{2,10}([0-9])[0-9]{3}[A-Z]?$"));
  bool undergraduate = false;
  for (const QString& code : courseCodes) {
    QString cleaned;
    for (const QChar c : code.trimmed().toUpper()) {
      const char16_t u = c.unicode();
      if ((u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')) cleaned.append(c);
    }
    const QRegularExpressionMatch match = shape.match(cleaned);
    if (!match.hasMatch()) continue;
    const int digit = match.captured(1).at(0).unicode() - u'0';
    // One code from 7 up settles the result whatever came before, while an undergraduate code is
    // only noted until all codes are seen.
    if (digit >= 7) return StudentLevel::postgraduate;
    if (digit >= 1 && digit <= 4) undergraduate = true;
  }
  return undergraduate ? std::optional(StudentLevel::undergraduate) : std::nullopt;
}

QString classifyStudentType(const QString& studentLevel, const QString& jobText, const QStringList& courseCodes) {
  const QString text = (studentLevel + QLatin1Char(' ') + jobText).trimmed().toLower();
  const QString compact = compactIdentityText(text);
  // Research and taught first: their keywords contain the plain postgraduate ones.
  if (anyKeyword(compact, {"researchpostgraduate", "研究型研究生", "rpgstudent", "mphil", "phd", "博士"})) return kStudentTypeRpg;
  // Short tokens are looked up in the text, not in the compact form, because hasToken judges them
  // by their neighbouring characters.
  if (hasToken(text, QLatin1StringView("rpg"))) return kStudentTypeRpg;
  if (anyKeyword(compact, {"taughtpostgraduate", "授课型研究生", "tpgstudent"})) return kStudentTypeTpg;
  if (hasToken(text, QLatin1StringView("tpg"))) return kStudentTypeTpg;
  // Must come before the plain postgraduate keywords, since "undergraduatestudent" contains
  // "graduatestudent".
  if (anyKeyword(compact, {"undergraduate", "本科生", "本科", "ugstudent"})) return kStudentTypeUg;
  if (hasToken(text, QLatin1StringView("ug"))) return kStudentTypeUg;
  if (anyKeyword(compact, {"postgraduate", "graduatestudent", "研究生", "pgstudent"})) return kStudentTypePg;
  if (hasToken(text, QLatin1StringView("pg"))) return kStudentTypePg;
  const std::optional<StudentLevel> level = studentLevelFromCourseCodes(courseCodes);
  if (level == StudentLevel::postgraduate) return kStudentTypePg;
  if (level == StudentLevel::undergraduate) return kStudentTypeUg;
  return kStudentTypePlain;
}

// "2023010001" becomes "U02023010001"; an empty number still gives "U0".
QString cardBarcodePayload(const QString& studentNumber) { return QStringLiteral("U0") + studentNumber; }

CampusCardView buildCampusCardView(const CampusCardSources& sources, const FacultyTable& faculties) {
  static const PortalProfile noProfile;
  static const TimetableSnapshot noTimetable;
  // A missing source is replaced by an empty one, so the rankings below simply pass over its blank
  // fields.
  const PortalProfile& profile = sources.profile ? *sources.profile : noProfile;
  const TimetableSnapshot& timetable = sources.timetable ? *sources.timetable : noTimetable;
  // The portal's "username" is the name the portal shows for the student.
  const QString displayName = profile.username;
  const QString timetableName = timetable.profile.name;

  CampusCardView view;
  // The literal at the end keeps the full name from ever being blank.
  view.fullName = firstNonBlank({displayName, timetableName, sources.courseDisplayName, QStringLiteral("学生")});
  // Each candidate is reduced to its Chinese part before the ranking, so a source with only Latin
  // letters gives way to the next. The English name works the same way.
  view.chineseName = firstNonBlank({extractChineseName(profile.chineseName), extractChineseName(displayName),
                                    extractChineseName(timetableName), extractChineseName(sources.courseDisplayName)});
  view.englishName = firstNonBlank({extractLatinName(profile.englishName), extractLatinName(displayName),
                                    extractLatinName(timetableName), extractLatinName(sources.courseDisplayName)});
  view.studentId = firstNonBlank({timetable.profile.studentId, studentNumberFromUserId(sources.userId)});
  // The ranking comes before the lookup: the first non-blank name is the only one resolved, and a
  // later one is not tried.
  view.department = resolveFacultyCode(
      firstNonBlank({profile.faculty, profile.departmentName, timetable.profile.programme}), faculties);
  QStringList codes;
  for (const TimetableCourse& course : timetable.courses) codes.append(course.code);
  view.identity = classifyStudentType(profile.studentLevel, profile.jobs, codes);
  view.genderText = normalizeCardGender(profile.gender);
  view.genderVisible = true;
  return view;
}

CampusCardView buildCampusCardView(const CampusCardSources& sources) {
  return buildCampusCardView(sources, appFacultyTable());
}

}  // namespace zota
