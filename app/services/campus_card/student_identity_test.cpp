// The card's identity rules on small inputs: names, student numbers, gender, student types, course-code
// levels, the faculty lookup and the whole view.
#include "app/services/campus_card/student_identity.h"

#include "app/accounts/school_web/portal_profile.h"
#include "app/base/errors.h"
#include "app/schedule/model/timetable_snapshot.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

// A row of the table tests. The texts are UTF-8 literals; the loops convert both with fromUtf8 and
// stream the raw input on failure, since the rows of one table share a single source line.
struct TextCase {
  const char* input;
  const char* expected;
};

// Both extractors read the same mixed text and each takes only its own script, so "张三 Zhang San"
// gives "Zhang San" to one and "张三" to the other.
TEST(StudentIdentityTest, NameRunsAreFoundAndJoined) {
  // Outer blanks are cut but inner ones stay: "  Mary  Ann   Lee " keeps its double and triple
  // spaces. Full-width letters do not count as Latin, so that row gives an empty name.
  const TextCase latin[] = {
      {"张三 Zhang San", "Zhang San"},
      // The comma joins nothing: two runs, one space between them; ’ joins like '.
      {"O’Neil-Smith, Mary", "O’Neil-Smith Mary"},
      {"  Mary  Ann   Lee ", "Mary  Ann   Lee"},
      {"J. R. R. Tolkien", "J. R. R. Tolkien"},
      {"李明", ""},
      {"Ｆｕｌｌｗｉｄｔｈ", ""},
  };
  for (const TextCase& c : latin) EXPECT_EQ(extractLatinName(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;

  // Two different dot characters can join runs, and each stays in the result as it was written.
  const TextCase chinese[] = {
      {"张三 Zhang San", "张三"},
      {"阿依古丽·买买提", "阿依古丽·买买提"},
      {"阿依古丽•买买提", "阿依古丽•买买提"},
      {"张 三", "张三"},          // a space between characters is lost
      {"㐀字", "㐀字"},           // U+3400 opens the range
      {"李·", "李"},              // a dot with nothing after it joins nothing
      {"Mary", ""},
  };
  for (const TextCase& c : chinese) EXPECT_EQ(extractChineseName(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;

  // The blank and the null string are skipped. The third value wins, losing its outer spaces but
  // keeping the one inside, and "c" has no effect.
  EXPECT_EQ(firstNonBlank({QStringLiteral(" "), QString(), QStringLiteral("  a b  "), QStringLiteral("c")}), "a b");
  EXPECT_EQ(firstNonBlank({QStringLiteral("\t"), QString()}), "");
  // Spaces, the hyphen and the brackets vanish without leaving a gap, so different spellings of
  // one subject compare equal.
  EXPECT_EQ(compactIdentityText(QStringLiteral(" Computer-Science 计算机 (BSc) ")), QStringLiteral("computerscience计算机bsc"));
}

TEST(StudentIdentityTest, StudentNumberComesOnlyFromSixToTwentyDigits) {
  // The rows sit on both sides of the limits: 6 digits pass, 5 and 21 do not. A single letter
  // spoils the whole part before the "@", and digits after the "@" are not looked at.
  const TextCase cases[] = {
      {"2023010001@mail.zota.edu", "2023010001"},
      {" 2023010001 ", "2023010001"},
      {"123456", "123456"},
      {"12345", ""},
      {"123456789012345678901", ""},
      {"lm2023@mail.zota.edu", ""},
      {"2023a10001", ""},
      {"２０２３０１０００１", ""},  // full-width digits are no student number
      {"", ""},
      {"@2023010001", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(studentNumberFromUserId(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
  EXPECT_EQ(cardBarcodePayload(QStringLiteral("2023010001")), "U02023010001");
}

// The raw values come in as letters, words, Chinese characters or the digits 0 (male) and 1
// (female). Unrecognised text passes through the normaliser trimmed, with its own letter case.
TEST(StudentIdentityTest, GenderIsNormalisedAndParsedBack) {
  const TextCase normalised[] = {
      {"M", "男/MALE"},      {" male ", "男/MALE"}, {"男", "男/MALE"},   {"0", "男/MALE"},
      {"1", "女/FEMALE"},    {"F", "女/FEMALE"},    {"Female", "女/FEMALE"}, {"女", "女/FEMALE"},
      {"Unknown", "Unknown"}, {" x ", "x"},         {"", "--"},          {"  ", "--"},
  };
  for (const TextCase& c : normalised) EXPECT_EQ(normalizeCardGender(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;

  // The parser takes raw values as well as the normalised card texts, so what the card shows can
  // be read back. The placeholder "--" and unknown words give nullopt, not a default.
  const struct {
    const char* input;
    std::optional<GenderIdentity> expected;
  } parsed[] = {
      {"男/MALE", GenderIdentity::man}, {"m", GenderIdentity::man},     {"0", GenderIdentity::man},
      {"女/FEMALE", GenderIdentity::woman}, {" F ", GenderIdentity::woman}, {"1", GenderIdentity::woman},
      {"--", std::nullopt},            {"Unknown", std::nullopt},     {"", std::nullopt},
  };
  for (const auto& c : parsed) EXPECT_EQ(parseGenderIdentity(QString::fromUtf8(c.input)), c.expected) << c.input;
}

TEST(StudentIdentityTest, CourseCodeLevels) {
  // The first row needs the whole list to be read: 1013 remembers undergraduate, then the 7 of
  // 7001 overrules it. The second gives the same level with the order reversed. COMP6001 before
  // ENGL4001 shows that an undecided code does not stop the search.
  const struct {
    QStringList codes;
    std::optional<StudentLevel> expected;
  } cases[] = {
      {{QStringLiteral("COMP 1013"), QStringLiteral("MATH7001")}, StudentLevel::postgraduate},  // 7 decides at once
      {{QStringLiteral("MATH7001"), QStringLiteral("COMP1013")}, StudentLevel::postgraduate},
      {{QStringLiteral("comp-2011a")}, StudentLevel::undergraduate},
      {{QStringLiteral("COMP0001"), QStringLiteral("COMP5001"), QStringLiteral("COMP6001")}, std::nullopt},
      {{QStringLiteral("COMP6001"), QStringLiteral("ENGL4001")}, StudentLevel::undergraduate},
      {{QStringLiteral("C1013"), QStringLiteral("COMP10134"), QStringLiteral("COMP1013AB")}, std::nullopt},
      {{QStringLiteral("ABCDEFGHIJ9000")}, StudentLevel::postgraduate},
      {{QStringLiteral("ABCDEFGHIJK9000")}, std::nullopt},  // eleven letters
      {{}, std::nullopt},
  };
  // Compares the optionals themselves, so a level where nullopt is expected fails as well; the
  // codes are joined only for the message.
  for (const auto& c : cases) EXPECT_EQ(studentLevelFromCourseCodes(c.codes), c.expected) << c.codes.join(',').toStdString();
}

TEST(StudentIdentityTest, StudentTypesInOrderWithTokenBoundaries) {
  // The order of the tests matters because the texts overlap: "Undergraduate" contains "graduate",
  // and 研究型研究生 contains 研究生. The expected member is a reference, so each row must name a constant
  // that outlives the table, as the inline ones in the header do.
  const struct {
    const char* level;
    const char* job;
    QStringList codes;
    const QString& expected;
  } cases[] = {
      {"Undergraduate", "Student", {}, kStudentTypeUg},
      {"", "", {QStringLiteral("COMP 1013"), QStringLiteral("MATH7001")}, kStudentTypePg},
      {"", "", {QStringLiteral("COMP 1013")}, kStudentTypeUg},
      {"", "", {QStringLiteral("COMP 5013")}, kStudentTypePlain},
      {"mphil programme", "", {}, kStudentTypeRpg},
      {"研究型研究生", "", {}, kStudentTypeRpg},             // not claimed by 研究生
      {"Research Postgraduate", "", {}, kStudentTypeRpg},  // not claimed by postgraduate
      {"PhD", "", {QStringLiteral("COMP1013")}, kStudentTypeRpg},
      {"", "RPG", {}, kStudentTypeRpg},
      {"授课型研究生", "", {}, kStudentTypeTpg},
      {"Taught Postgraduate", "", {}, kStudentTypeTpg},
      {"tpg-2024", "", {}, kStudentTypeTpg},
      {"本科", "", {QStringLiteral("MATH7001")}, kStudentTypeUg},  // the texts decide before the codes
      {"UG Student", "", {}, kStudentTypeUg},
      {"ugly", "", {}, kStudentTypePlain},  // "ug" is no token inside a word
      {"Programme: PG", "", {}, kStudentTypePg},
      {"研究生", "", {}, kStudentTypePg},
      {"graduate student", "", {}, kStudentTypePg},
      {"pgce", "", {}, kStudentTypePlain},
      {"", "", {}, kStudentTypePlain},
  };
  // The codes are a last resort: "PhD" with COMP1013 stays RPG, while COMP 1013 with two empty
  // texts gives UG. COMP 5013 decides nothing, which leaves the plain type.
  for (const auto& c : cases) {
    EXPECT_EQ(classifyStudentType(QString::fromUtf8(c.level), QString::fromUtf8(c.job), c.codes), c.expected)
        << c.level << " / " << c.job;
  }
}

// A table built in code, so that the lookup rows do not depend on the asset file. The overlap is
// needed: FST's long name contains SCI's keywords, and only the entry order makes FST win.
FacultyTable smallTable() {
  return {
      {QStringLiteral("FST"), {QStringLiteral("fst"), QStringLiteral("Faculty of Science and Technology"), QStringLiteral("科技学院"),
                               QStringLiteral("Computer Science"), QStringLiteral("计算机科学")}},
      {QStringLiteral("FBA"), {QStringLiteral("fba"), QStringLiteral("Business Administration"), QStringLiteral("工商管理学院")}},
      {QStringLiteral("SCI"), {QStringLiteral("sci"), QStringLiteral("Science")}},
  };
}

TEST(FacultyTableTest, LookupWalksEntriesAndKeywordsInOrder) {
  const FacultyTable table = smallTable();
  // Traced for "Dept. (Fba)": its compact form is "deptfba", which contains no FST keyword but
  // does contain "fba", so the walk stops at FBA. Blank text gives "--".
  const TextCase cases[] = {
      {"", "--"},
      {"  ", "--"},
      {"计算机科学与技术系", "FST"},              // a keyword contained in the text
      {"Department of Computer Science", "FST"},
      {"computer-science", "FST"},               // compact forms: case and punctuation do not count
      {"Science", "SCI"},                        // FST's keywords are longer than the text; SCI's "sci" is in it
      {"Faculty of Science and Technology", "FST"},  // also holds SCI's keywords, but FST comes first
      {"工商管理学院", "FBA"},
      {"Dept. (Fba)", "FBA"},
      {"Faculty of Law", "--"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(resolveFacultyCode(QString::fromUtf8(c.input), table), QString::fromUtf8(c.expected)) << c.input;
  }
  // The second walk: a code standing as a word in a text whose compact form holds no keyword.
  const FacultyTable codesOnly{{QStringLiteral("FLL"), {QStringLiteral("faculty of law")}},
                               {QStringLiteral("FED"), {QStringLiteral("faculty of education")}}};
  // The compact text "collegefed教育" contains neither "facultyoflaw" nor "facultyofeducation", so
  // the first walk finds nothing and the separate word "fed" decides, whatever its letter case.
  EXPECT_EQ(resolveFacultyCode(QStringLiteral("College fed / 教育"), codesOnly), "FED");
  EXPECT_EQ(resolveFacultyCode(QStringLiteral("fed-fll"), codesOnly), "FLL");  // table order decides
  EXPECT_EQ(resolveFacultyCode(QStringLiteral("federal"), codesOnly), "--");   // not a whole word
  // A Chinese character next to the code counts as a word boundary, while the Latin letters after
  // "fed" in "federal" do not.
  EXPECT_EQ(resolveFacultyCode(QStringLiteral("法学院FLL"), codesOnly), "FLL");
}

TEST(FacultyTableTest, TheAssetTableParsesAndBadTablesAreRefused) {
  // The macro is a string literal that the preprocessor joins with "/assets", so this reads the
  // table in the source tree.
  const FacultyTable table = readFacultyTable(QStringLiteral(ZOTA_SOURCE_DIR "/assets"));
  // An ASSERT ends the test here when the count differs. Adding or removing a faculty means
  // changing this number too.
  ASSERT_EQ(table.size(), 6);
  for (const FacultyEntry& entry : table) {
    // With its own code among its keywords, an entry is already found in the first walk by a text
    // that contains the code.
    EXPECT_TRUE(entry.keywords.contains(entry.code.toLower())) << entry.code.toStdString();
    // No keyword of one entry may claim the names of a later one (the walk is a containment test).
    for (const FacultyEntry& later : table) {
      // Comparing addresses stands for comparing positions, which needs a container that stores
      // its entries side by side. The first entry is never a later one and needs no check, since
      // the walk reaches it before the others.
      if (&later <= &entry) continue;
      for (const QString& name : later.keywords) {
        // For example, if an earlier entry had the keyword "science", a later entry's "computer
        // science" would resolve to the earlier code and fail here.
        EXPECT_EQ(resolveFacultyCode(name, table), later.code) << name.toStdString();
      }
    }
  }
  // Each row breaks the format in one way: the root must be an object, the code written like
  // "FST", and the keywords a present, non-empty list of strings.
  const char* bad[] = {
      "[]",
      R"({"faculties": [{"code": "fst", "keywords": ["x"]}]})",
      R"({"faculties": [{"code": "ABCDE", "keywords": ["x"]}]})",
      R"({"faculties": [{"code": "FST", "keywords": []}]})",
      R"({"faculties": [{"code": "FST", "keywords": [1]}]})",
      R"({"faculties": [{"code": "FST"}]})",
      "not json",
  };
  for (const char* text : bad) {
    // The view takes its length from the terminating null and copies nothing, which is fine for
    // literals.
    EXPECT_THROW(parseFacultyTable(QByteArrayView(text)), FormatError) << text;
  }
  // A folder that cannot be read raises the same exception type as a malformed table, so a caller
  // has one type to handle.
  EXPECT_THROW(readFacultyTable(QStringLiteral("/nonexistent")), FormatError);
}

// Each block fills fewer or more sources and checks which one wins for each field. The small table
// is passed in, so the expected codes do not depend on the assets.
TEST(CampusCardViewTest, FieldsFallBackSourceBySource) {
  const FacultyTable table = smallTable();
  {
    // Nothing at all.
    const CampusCardView view = buildCampusCardView({}, table);
    EXPECT_EQ(view.fullName, "学生");
    EXPECT_EQ(view.chineseName, "");
    EXPECT_EQ(view.englishName, "");
    EXPECT_EQ(view.studentId, "");
    EXPECT_EQ(view.department, "--");
    EXPECT_EQ(view.identity, kStudentTypePlain);
    EXPECT_EQ(view.genderText, "--");
    // The member defaults to false in the struct, so the builder sets it, even when the text is
    // only "--".
    EXPECT_TRUE(view.genderVisible);
  }
  {
    // A display name made of both names, empty name fields.
    PortalProfile profile;
    profile.username = QStringLiteral("张三 Zhang San");
    profile.gender = QStringLiteral("M");
    profile.departmentName = QStringLiteral("计算机科学与技术系");
    profile.studentLevel = QStringLiteral("Undergraduate");
    profile.jobs = QStringLiteral("Student");
    CampusCardSources sources;
    // The sources hold plain pointers, so the profile must stay alive until the view is built; the
    // view's own texts are QString values.
    sources.profile = &profile;
    sources.userId = QStringLiteral("2023010001@mail.zota.edu");
    const CampusCardView view = buildCampusCardView(sources, table);
    EXPECT_EQ(view.fullName, "张三 Zhang San");
    EXPECT_EQ(view.chineseName, "张三");
    EXPECT_EQ(view.englishName, "Zhang San");
    // With no timetable the number comes from the login name, cut at the "@" and checked for
    // digits.
    EXPECT_EQ(view.studentId, "2023010001");
    EXPECT_EQ(view.department, "FST");
    EXPECT_EQ(view.identity, kStudentTypeUg);
    EXPECT_EQ(view.genderText, "男/MALE");
  }
  {
    // The portal's fields first, the timetable next, the course platform last; the college before the
    // department.
    PortalProfile profile;
    profile.chineseName = QStringLiteral("王芳");
    profile.englishName = QStringLiteral("Wang Fang");
    profile.faculty = QStringLiteral("工商管理学院");
    profile.departmentName = QStringLiteral("计算机科学");
    TimetableSnapshot timetable;
    timetable.profile.studentId = QStringLiteral("db2023x");
    timetable.profile.name = QStringLiteral("Timetable Name");
    timetable.profile.programme = QStringLiteral("Computer Science");
    TimetableCourse course;
    // The profile carries no level or job text, so this code alone decides: its 7 gives the
    // postgraduate type.
    course.code = QStringLiteral("MATH7001");
    timetable.courses.append(course);
    CampusCardSources sources;
    sources.profile = &profile;
    sources.timetable = &timetable;
    sources.courseDisplayName = QStringLiteral("Course Name");
    sources.userId = QStringLiteral("2023010001");
    const CampusCardView view = buildCampusCardView(sources, table);
    // The profile's username is empty, so the timetable's name comes next, ahead of the course
    // platform's. The portal's separate Chinese and English names do not fill this field.
    EXPECT_EQ(view.fullName, "Timetable Name");
    EXPECT_EQ(view.chineseName, "王芳");
    EXPECT_EQ(view.englishName, "Wang Fang");
    // The timetable's id is taken as it stands, without the digit rule, and wins over the valid
    // number in userId.
    EXPECT_EQ(view.studentId, "db2023x");  // lower-case letters kept: the barcode cannot draw them
    EXPECT_EQ(view.department, "FBA");
    EXPECT_EQ(view.identity, kStudentTypePg);
  }
  {
    // Only the course platform's display name and a user id with letters.
    CampusCardSources sources;
    sources.courseDisplayName = QStringLiteral("Li Ming 李明");
    sources.userId = QStringLiteral("liming@mail.zota.edu");
    const CampusCardView view = buildCampusCardView(sources, table);
    EXPECT_EQ(view.fullName, "Li Ming 李明");
    EXPECT_EQ(view.chineseName, "李明");
    EXPECT_EQ(view.englishName, "Li Ming");
    // "liming" is not made of digits, so the id stays empty; the login name is not shown in its
    // place.
    EXPECT_EQ(view.studentId, "");
  }
}

}  // namespace
}  // namespace zota
