// The campus card's identity rules: how the school's differing descriptions of a student (the portal
// profile, the timetable's profile and course codes, the course platform's display name, the login name)
// become one CampusCardView. Every function here is pure: no I/O, no state.
#pragma once

#include "app/services/campus_card/faculty_table.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zota {

struct PortalProfile;
struct TimetableSnapshot;

// The card identity the page shows; replaced as a whole.
struct CampusCardView {
  QString fullName;     // shown when neither an English nor a Chinese name is known
  QString chineseName;  // Chinese name runs, possibly empty
  QString englishName;  // Latin name runs, possibly empty
  QString studentId;    // possibly empty
  QString department;   // a faculty code, or "--"
  QString identity;     // one of the five student type texts
  QString genderText;
  bool genderVisible = false;

  friend bool operator==(const CampusCardView&, const CampusCardView&) = default;
};

// The values the card is built from; any of them may be absent.
struct CampusCardSources {
  const PortalProfile* profile = nullptr;
  const TimetableSnapshot* timetable = nullptr;
  QString courseDisplayName;  // the course platform login's display name
  QString userId;             // the school login name
};

enum class GenderIdentity { man, woman, nonBinary, transWoman, transMan, selfDescribe };
enum class StudentLevel { undergraduate, postgraduate };

inline const QString kStudentTypeRpg = QStringLiteral("ZOTA Student RPG/STUDENT");
inline const QString kStudentTypeTpg = QStringLiteral("ZOTA Student TPG/STUDENT");
inline const QString kStudentTypeUg = QStringLiteral("ZOTA Student UG/STUDENT");
inline const QString kStudentTypePg = QStringLiteral("ZOTA Student PG/STUDENT");
inline const QString kStudentTypePlain = QStringLiteral("ZOTA Student/STUDENT");

bool isBlank(const QString& text);
// The first value that is not blank, trimmed; empty when all are.
QString firstNonBlank(const QStringList& values);
// Every Latin name run (letters joined by spaces, dots, apostrophes and hyphens), joined by one space.
QString extractLatinName(const QString& text);
// Every Chinese name run (a middle dot may join two runs), joined without a separator.
QString extractChineseName(const QString& text);
// Lower-cased, only a-z, 0-9 and U+4E00..U+9FFF kept.
QString compactIdentityText(const QString& text);

// The part before the first "@", trimmed, when it is 6 to 20 digits; else empty.
QString studentNumberFromUserId(const QString& userId);
// "男/MALE", "女/FEMALE", the trimmed text itself, or "--" when blank.
QString normalizeCardGender(const QString& sex);
std::optional<GenderIdentity> parseGenderIdentity(const QString& sex);
// The level digit of each course code in order: 7 or more decides postgraduate at once, 1 to 4 remembers
// undergraduate; codes of another shape and the digits 0, 5, 6 decide nothing.
std::optional<StudentLevel> studentLevelFromCourseCodes(const QStringList& courseCodes);
// The five student type texts, the first hit of the ordered keyword and token tests deciding.
QString classifyStudentType(const QString& studentLevel, const QString& jobText, const QStringList& courseCodes);
// "U0" + the student number: the barcode's text.
QString cardBarcodePayload(const QString& studentNumber);

// The field rules over the given sources; the faculty code from the given table.
CampusCardView buildCampusCardView(const CampusCardSources& sources, const FacultyTable& faculties);
// The same with the app's faculty table.
CampusCardView buildCampusCardView(const CampusCardSources& sources);

}  // namespace zota
