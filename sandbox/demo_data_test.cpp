// The demo data's time marks and mbox files, and the address table's refusals.
#include "app/base/enum_text.h"
#include "app/base/instant.h"
#include "app/base/iso_time.h"
#include "app/documents/attachment_texts.h"
#include "app/mail/reading/mime_header_decoding.h"
#include "app/mail/radar/mail_radar_item.h"
#include "app/schedule/model/timetable_snapshot.h"
#include "app/services/checkin/client/qvs_reply_decoding.h"
#include "app/settings/fixed_schedule_entry.h"
#include "sandbox/address_table.h"
#include "sandbox/campus_sandbox.h"
#include "sandbox/demo_data.h"
#include "testing/campus/fake_mis.h"
#include "testing/campus/fake_single_sign_on.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zota::sandbox {
namespace {

constexpr qint64 kStart = 1'800'000'000;  // 2027-01-15 16:00 in campus time (UTC+8)

TEST(DemoDataTest, TimeMarksResolveAgainstTheStart) {
  const struct {
    const char* text;
    std::optional<qint64> seconds;
  } cases[] = {
      {"{{start}}", kStart},
      {"{{start+1d}}", kStart + 86400},
      {"{{start-3d4h}}", kStart - 3 * 86400 - 4 * 3600},  // the sign holds for the parts after it
      {"{{start-100d+44000s}}", kStart - 100 * 86400 + 44000},
      {"{{start+90m}}", kStart + 90 * 60},
      {"{{today}}", kStart - 16 * 3600},  // the campus midnight before the start
      {"{{today-1d+19h30m}}", kStart - 16 * 3600 - 86400 + 19 * 3600 + 30 * 60},
      {"due {{start+1d}}", std::nullopt},  // not a whole mark
      {"{{start+1w}}", std::nullopt},
      {"{{now+1d}}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveTimeMark(QString::fromUtf8(c.text), kStart), c.seconds) << c.text;

  EXPECT_EQ(resolveTimeMarksInText(QStringLiteral("截止 {{start+1d}}，补交 {{start+2d}}"), kStart),
            QStringLiteral("截止 2027-01-16 16:00，补交 2027-01-17 16:00"));
  EXPECT_EQ(resolveTimeMarksInText(QStringLiteral("{{today-2d+19h}}:00"), kStart), QStringLiteral("2027-01-13 19:00:00"));
  // A day mark stays text, alone or inside a text.
  EXPECT_EQ(resolveTimeMark(QStringLiteral("{{today+1d|date}}"), kStart), std::nullopt);
  EXPECT_EQ(resolveTimeMarksInText(QStringLiteral("{{today+1d|date}}"), kStart), QStringLiteral("2027-01-16"));
  EXPECT_EQ(resolveTimeMarksInText(QStringLiteral("从 {{start-1d|date}} 起"), kStart), QStringLiteral("从 2027-01-14 起"));
  nlohmann::ordered_json document = nlohmann::ordered_json::parse(
      R"({"duedate": "{{start+1d}}", "list": [{"t": "{{start-1h}}"}], "text": "到 {{start}} 为止", "n": 5, "s": "{{x}}"})");
  resolveTimeMarks(document, kStart);
  EXPECT_EQ(document.dump(),
            nlohmann::ordered_json::parse(R"({"duedate": 1800086400, "list": [{"t": 1799996400}],
              "text": "到 2027-01-15 16:00 为止", "n": 5, "s": "{{x}}"})")
                .dump());
}

TEST(DemoDataTest, MailboxFilesSplitIntoMessagesWithTheirFlagsAndDates) {
  QTemporaryDir folder;
  const QString path = QDir(folder.path()).filePath(QStringLiteral("INBOX.mbox"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("From sandbox@mail.campus.test\n"
             "Subject: one\nDate: {{start-1d}}\nX-Sandbox-Flags: \\Seen \\Answered\n\nbody\n>From the start\n\n"
             "From sandbox@mail.campus.test\n"
             "Subject: two\nDate: Fri, 1 Jan 2027 10:00:00 +0800\n\nsecond\n");
  file.close();
  const QList<DemoMessage> messages = readMailbox(path, kStart);
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[0].flags, (QStringList{QStringLiteral("\\Seen"), QStringLiteral("\\Answered")}));
  EXPECT_EQ(messages[0].date, kStart - 86400);
  EXPECT_EQ(messages[0].raw, QByteArray("Subject: one\r\nDate: 14 Jan 2027 16:00:00 +0800\r\n\r\nbody\r\nFrom the start\r\n"));
  EXPECT_TRUE(messages[1].flags.isEmpty());
  EXPECT_EQ(messages[1].date, 0);  // a real date stays as written
  EXPECT_TRUE(messages[1].raw.contains("Date: Fri, 1 Jan 2027 10:00:00 +0800\r\n"));
}

TEST(DemoDataTest, TheSourceTreesDataHasItsStudentAndEveryMarkResolves) {
  QTemporaryDir target;
  prepareDemoData(defaultDemoDataFolder(), target.path(), kStart);
  EXPECT_TRUE(QFile::exists(QDir(target.path()).filePath(QStringLiteral("student.json"))));
  QFile timeline(QDir(target.path()).filePath(QStringLiteral("course_platform/timeline_events.json")));
  ASSERT_TRUE(timeline.open(QIODevice::ReadOnly));
  EXPECT_FALSE(timeline.readAll().contains("{{start"));
}

Json readDemoJson(const QString& folder, const char* file) {
  QFile source(QDir(folder).filePath(QString::fromLatin1(file)));
  if (!source.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("cannot read ") + file);
  const QByteArray bytes = source.readAll();
  return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
}

// The school systems speak of one demo student: the MIS grade report and timetable, the portal's account
// and its resource card, and the leave form name the student of student.json by the same number.
TEST(DemoDataTest, MisPortalAndCardNameTheOneDemoStudent) {
  QTemporaryDir target;
  prepareDemoData(defaultDemoDataFolder(), target.path(), kStart);
  const Json student = readDemoJson(target.path(), "student.json");
  const std::string number = student.at("number");
  const std::string name = student.at("name");
  const QString mis = testing::campus::FakeMis::defaultDemoDataFolder();
  EXPECT_EQ(readDemoJson(mis, "grade_reports.json").at("students").at(number).at("name"), name);
  EXPECT_EQ(readDemoJson(mis, "timetables.json").at("students").at(number).at("profile").at("name"), name);
  const QString portal = QDir(target.path()).filePath(QStringLiteral("portal"));
  const Json account = readDemoJson(portal, "accounts.json").at(number);
  EXPECT_EQ(account.at("account").at("username"), name);
  std::string cardName;
  for (const Json& field : account.at("resourceCard").at("result").at("fields")) {
    if (field.value("fieldName", std::string()) == "lastname") cardName = field.at("displayValue");
  }
  EXPECT_EQ(cardName, name);
  const Json leave = readDemoJson(portal, "leave_workflow.json").at(number).at("fields");
  EXPECT_EQ(leave.at("chineseName").at("value"), name);
  EXPECT_EQ(leave.at("studentNo").at("value"), number);
}

// The student's check-in projects as QVS would send them: a project is finished once its required
// check-ins are in, and this term's projects are open at the start, whenever the sandbox starts.
TEST(DemoDataTest, TheDemoCheckInProjectsAreCurrentAndTheirStateMatchesTheirCounts) {
  QTemporaryDir target;
  prepareDemoData(defaultDemoDataFolder(), target.path(), kStart);
  const QString qvs = QDir(target.path()).filePath(QStringLiteral("qvs"));
  const Json projects = readDemoJson(qvs, "projects.json").at("2023010001");
  const Json records = readDemoJson(qvs, "records.json").at("2023010001");
  const Instant start = fromEpochMilliseconds(kStart * 1000);
  int open = 0;
  for (const Json& element : projects) {
    const QvsCheckinProject project = parseCheckinProject(element);
    const std::string id = project.id.toStdString();
    EXPECT_GT(project.requiredCheckins, 0) << id;
    EXPECT_EQ(project.finished, project.completedCheckins >= project.requiredCheckins) << id;
    ASSERT_TRUE(project.begin && project.end) << id;
    EXPECT_LT(*project.begin, *project.end) << id;
    if (*project.begin <= start && start < *project.end) ++open;
    // Its records read as settled ones do, within its time range.
    for (const Json& record : records.value(id, Json::array())) {
      if (!isSettledCheckinRecord(record)) continue;
      const QvsCheckinRecord parsed = parseCheckinRecord(record);
      ASSERT_TRUE(parsed.sessions.front().begin) << parsed.id.toStdString();
      EXPECT_LE(*project.begin, *parsed.sessions.front().begin) << parsed.id.toStdString();
      EXPECT_LT(*parsed.sessions.front().begin, start) << parsed.id.toStdString();
    }
  }
  EXPECT_GE(open, 2);
}

// The exam weeks come after the last class day, as at a real school: the timetable then shows the exams
// without the class grid, and the make-up day and the holidays lie inside teaching.
TEST(DemoDataTest, TheDemoExamsFallAfterTheLastClassDay) {
  QTemporaryDir target;
  prepareDemoData(defaultDemoDataFolder(), target.path(), kStart);
  const Json catalog = readDemoJson(QDir(target.path()).filePath(QStringLiteral("back_end")), "academic_calendar.json");
  const Json& semester = catalog.at("catalog").at("semesters").at(0);
  const QDate lastClassDay = QDate::fromString(QString::fromStdString(semester.at("last_class_day")), Qt::ISODate);
  ASSERT_TRUE(lastClassDay.isValid());
  const QDate today = campusDateOf(fromEpochMilliseconds(kStart * 1000));
  testing::campus::FakeSingleSignOn sso;
  const testing::campus::FakeMis mis(sso, QStringLiteral("mis"));
  const testing::campus::MisJson exams = mis.timetableStudent(QStringLiteral("2023010001")).at("exams");
  ASSERT_FALSE(exams.empty());
  for (const auto& exam : exams) {
    const QDate day = today.addDays(exam.at("inDays").get<int>());
    EXPECT_GT(day, lastClassDay) << exam.at("code").get<std::string>() << " on " << day.toString(Qt::ISODate).toStdString();
  }
  for (const Json& event : semester.at("events")) {
    if (event.at("kind") != "holiday" && event.at("kind") != "makeUpClass") continue;
    const QDate starts = QDate::fromString(QString::fromStdString(event.at("starts_on")), Qt::ISODate);
    if (starts > today) EXPECT_LE(starts, lastClassDay) << event.at("name").get<std::string>();
  }
}

// The leave form's semester is open at the start, whenever the sandbox starts, and its dates lie ahead.
TEST(DemoDataTest, TheDemoLeaveFormIsOpenAtTheStartWithDatesAhead) {
  QTemporaryDir target;
  prepareDemoData(defaultDemoDataFolder(), target.path(), kStart);
  const Json fields = readDemoJson(QDir(target.path()).filePath(QStringLiteral("portal")), "leave_workflow.json")
                          .at("2023010001")
                          .at("fields");
  const auto minute = [&](const char* name) {
    const QString text = QString::fromStdString(fields.at(name).at("value"));
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm")).date();
  };
  const auto day = [&](const char* name) {
    return QDate::fromString(QString::fromStdString(fields.at(name).at("value")), Qt::ISODate);
  };
  const QDate today = campusDateOf(fromEpochMilliseconds(kStart * 1000));
  ASSERT_TRUE(minute("openingStart").isValid() && minute("openingEnd").isValid());
  EXPECT_LE(minute("openingStart"), today);
  EXPECT_GE(minute("openingEnd"), today);
  EXPECT_GT(day("beginDate"), today);
  EXPECT_LE(day("beginDate"), day("endDate"));
  EXPECT_LE(day("endDate"), minute("openingEnd"));
}

// The fixed schedule the personal sync document brings: every entry reads, and the TA entry belongs to a
// course section of the student's demo timetable (its key names that section of the selected semester).
TEST(DemoDataTest, TheSyncedFixedEntriesReadAndTheTaEntryLinksToTheDemoTimetable) {
  const Json document = readDemoJson(QDir(defaultDemoDataFolder()).filePath(QStringLiteral("back_end")), "personal_sync.json");
  const QList<FixedScheduleEntry> entries = parseEntryRecords(document);
  ASSERT_EQ(entries.size(), 3);

  const Json mis = readDemoJson(testing::campus::FakeMis::defaultDemoDataFolder(), "timetables.json");
  TimetableSnapshot timetable;
  for (const Json& option : mis.at("semesters")) {
    if (option.value("selected", false)) timetable.selectedSemesterId = QString::fromStdString(option.at("value").get<std::string>());
  }
  for (const Json& course : mis.at("students").at("2023010001").at("courses")) {
    TimetableCourse read;
    read.section = QString::fromStdString(course.at("section").get<std::string>());
    read.code = QString::fromStdString(course.at("code").get<std::string>());
    read.name = QString::fromStdString(course.at("name").get<std::string>());
    timetable.courses.append(read);
  }
  int linked = 0;
  for (const FixedScheduleEntry& entry : entries) {
    if (entry.kind != FixedScheduleKind::ta) continue;
    const TimetableCourse* course = linkedCourseSection(entry, &timetable);
    ASSERT_NE(course, nullptr) << entry.id.toStdString();
    EXPECT_EQ(course->code, entry.courseCode);
    ++linked;
  }
  EXPECT_EQ(linked, 1);
}

// The base64 parts of one demo message: their header block and decoded bytes.
struct DemoPart {
  QString headers;
  QByteArray bytes;
};
QList<DemoPart> base64Parts(const QByteArray& raw) {
  QList<DemoPart> parts;
  static const QRegularExpression part(QStringLiteral(
      "(Content-Type: [^\\r\\n]*(?:\\r\\n(?!\\r\\n)[^\\r\\n]*)*)\\r\\n\\r\\n([A-Za-z0-9+/=\\r\\n]+?)(?=\\r\\n--|(?:\\r\\n)*$)"));
  const QString text = QString::fromLatin1(raw);
  for (auto it = part.globalMatch(text); it.hasNext();) {
    const auto match = it.next();
    if (!match.captured(1).contains(QLatin1String("Content-Transfer-Encoding: base64"))) continue;
    parts.append({match.captured(1), QByteArray::fromBase64(match.captured(2).toLatin1())});
  }
  return parts;
}

// A student opens the attachments of the demo mail: each is a real document with text in it (no stub bytes
// that open as broken files), and no mail text shows a template's unfilled mark such as "{n}".
TEST(DemoDataTest, DemoMailAttachmentsAreRealDocumentsAndTheTextsHaveNoTemplateMarks) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  prepareDemoData(defaultDemoDataFolder(), folder.path(), kStart);
  static const QRegularExpression mark(QStringLiteral("\\{\\w*\\}"));
  static const QRegularExpression fileName(QStringLiteral("filename=\"([^\"]+)\""));
  QSet<QString> kinds;
  int attachments = 0;
  const QDir mail(QDir(folder.path()).filePath(QStringLiteral("mail")));
  for (const QFileInfo& box : mail.entryInfoList({QStringLiteral("*.mbox")}, QDir::Files)) {
    for (const DemoMessage& message : readMailbox(box.filePath(), kStart)) {
      for (const DemoPart& part : base64Parts(message.raw)) {
        const auto name = fileName.match(part.headers);
        if (!name.hasMatch()) {
          if (!part.headers.contains(QLatin1String("Content-Type: text/"))) continue;
          const QString text = QString::fromUtf8(part.bytes);
          EXPECT_FALSE(text.contains(mark)) << box.fileName().toStdString() << ": " << text.toStdString();
          continue;
        }
        ++attachments;
        const QString shown = decodeHeaderText(name.captured(1).toLatin1());
        const QString extension = shown.section(u'.', -1).toLower();
        kinds.insert(extension);
        QString text;
        try {
          text = attachmentTextsForRadar({}, shown, extension, part.bytes).text;
        } catch (const std::exception& error) {
          ADD_FAILURE() << shown.toStdString() << " (" << part.bytes.size() << " bytes) does not open: " << error.what();
          continue;
        }
        EXPECT_GE(text.trimmed().size(), 20) << shown.toStdString() << " reads as: " << text.toStdString();
      }
    }
  }
  EXPECT_GE(attachments, 10);
  EXPECT_TRUE(kinds.contains(QStringLiteral("pdf")) && kinds.contains(QStringLiteral("xlsx")));
}

// scripts/run.sh lists the faults from the file without a build: it must name what the code applies.
// The mail radar's demo: every analysis the fake mail source holds is for a mail of the demo inbox inside
// the radar's 30 days, with names and a deadline the app reads, so a new student's radar shows it.
TEST(DemoDataTest, TheRadarAnalysesAreForInboxMailsAndReadAsTheAppReadsThem) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  prepareDemoData(defaultDemoDataFolder(), folder.path(), kStart);
  QMap<QString, qint64> inbox;
  for (const DemoMessage& message : readMailbox(QDir(folder.path()).filePath(QStringLiteral("mail/INBOX.mbox")), kStart)) {
    const qsizetype at = message.raw.indexOf("\r\nMessage-ID: ");
    if (at < 0) continue;
    const qsizetype from = at + 14;
    inbox.insert(QString::fromUtf8(message.raw.mid(from, message.raw.indexOf("\r\n", from) - from)).trimmed(), message.date);
  }
  QFile file(QDir(folder.path()).filePath(QStringLiteral("mail_source/mail_source_results.json")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const auto results = nlohmann::ordered_json::parse(file.readAll().toStdString());
  int datedDeadlines = 0;
  for (const auto& [id, answer] : results.items()) {
    const QString messageId = QString::fromStdString(id);
    ASSERT_TRUE(inbox.contains(messageId)) << id << " is no mail of the demo inbox";
    EXPECT_GT(inbox.value(messageId), kStart - 30 * 86400) << id << " lies beyond the radar's 30 days";
    const std::string status = answer.at("status").get<std::string>();
    ASSERT_TRUE(status == "ready" || status == "pending") << id;
    if (status == "pending") continue;
    const auto& radar = answer.at("result").at("radar");
    EXPECT_TRUE(enumFromValueName<MailRadarPriority>(QString::fromStdString(radar.at("priority").get<std::string>())))
        << id;
    EXPECT_TRUE(enumFromValueName<MailRadarCategory>(QString::fromStdString(radar.at("category").get<std::string>())))
        << id;
    EXPECT_FALSE(radar.at("summaries").value("zh-Hans", std::string()).empty()) << id;
    if (!radar.contains("deadline_at") || !radar.at("deadline_at").is_string()) continue;
    const std::optional<Instant> deadline =
        parseIsoInstantTolerant(QString::fromStdString(radar.at("deadline_at").get<std::string>()));
    ASSERT_TRUE(deadline) << id << ": " << radar.at("deadline_at").dump();
    EXPECT_GT(toEpochMilliseconds(*deadline) / 1000, kStart) << id << ": the demo deadline is still ahead";
    ++datedDeadlines;
  }
  EXPECT_GE(datedDeadlines, 2) << "the demo shows a deadline with a time and one with a day";
}

// Every picture a demo review shows is served whole, under the SHA-256 of its bytes: a picture cut short
// (as the client tests keep one) shows the student a broken-image box.
TEST(DemoDataTest, EveryDemoReviewPictureIsThereWhole) {
  const QDir backEnd(QDir(defaultDemoDataFolder()).filePath(QStringLiteral("back_end")));
  static const QRegularExpression form(QStringLiteral("^/v2/public/landmarks/([a-z0-9-]+)/review-images/([a-f0-9]{64})$"));
  const Json community = readDemoJson(backEnd.path(), "community.json");
  int pictures = 0;
  for (const auto& [slug, landmark] : community.at("landmarks").items()) {
    for (const Json& comment : landmark.value("comments", Json::array())) {
      for (const Json& image : comment.value("images", Json::array())) {
        const QString path = QString::fromStdString(image.get<std::string>());
        const auto named = form.match(path);
        ASSERT_TRUE(named.hasMatch()) << path.toStdString();
        ++pictures;
        QFile file(backEnd.filePath(QStringLiteral("review_images/%1/%2.jpg").arg(named.captured(1), named.captured(2))));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no picture for " << path.toStdString();
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), named.captured(2).toLatin1())
            << path.toStdString();
        EXPECT_TRUE(bytes.startsWith("\xFF\xD8") && bytes.endsWith("\xFF\xD9")) << path.toStdString() << " is cut short";
      }
    }
  }
  EXPECT_GE(pictures, 3);
}

TEST(FaultListTest, TheListedFaultsAreTheOnesTheSandboxApplies) {
  QStringList listed;
  for (const QString& line : CampusSandbox::faultDescriptions()) {
    listed << line.section(QStringLiteral(": "), 0, 0);
    EXPECT_FALSE(line.section(QStringLiteral(": "), 1).trimmed().isEmpty()) << line.toStdString();
  }
  EXPECT_EQ(listed, CampusSandbox::faultNames());
  EXPECT_TRUE(listed.contains(QStringLiteral("update-available")));
}

TEST(AddressTableTest, TheTableNamesLoopbackAddressesOnlyAndEachOnce) {
  const AddressTable table = AddressTable::read();
  EXPECT_EQ(table.baseUrl(QStringLiteral("lernio")), QStringLiteral("https://127.0.42.4"));
  EXPECT_EQ(table.mailDomain(), QStringLiteral("mail.campus.test"));
  // The update policy on the back end's address, with its path; the update site hosts manifest and downloads.
  for (const SandboxSystem& system : table.systems()) {
    if (system.name == QLatin1String("back-end"))
      EXPECT_TRUE(system.settings.contains(QStringLiteral("ZOTA_UPDATE_POLICY_URL:/v1/public/app-updates")));
    if (system.name == QLatin1String("update-site"))
      EXPECT_EQ(system.settings, (QStringList{"UPDATE_BASE_URL:/updates", "ZOTA_UPDATE_DOWNLOAD_HOST",
                                              "ZOTA_APP_DOWNLOAD_URL:/download/"}));
  }
  for (const SandboxSystem& system : table.systems()) {
    if (system.name == QLatin1String("domain")) continue;
    EXPECT_FALSE(system.address.startsWith(QLatin1String("127.0.0."))) << system.name.toStdString();
  }
  // A test's own block keeps each system's last number and the settings; the domain is no address.
  const AddressTable moved = table.inBlock(43, 7);
  EXPECT_EQ(moved.baseUrl(QStringLiteral("lernio")), QStringLiteral("https://127.43.7.4"));
  EXPECT_EQ(moved.address(QStringLiteral("update-site")), QHostAddress(QStringLiteral("127.43.7.8")));
  EXPECT_EQ(moved.mailDomain(), table.mailDomain());
  EXPECT_EQ(moved.systems().size(), table.systems().size());

  QTemporaryDir folder;
  const QString path = QDir(folder.path()).filePath(QStringLiteral("addresses.txt"));
  for (const char* bad : {"sso 10.0.0.1 ZOTA_SSO_BASE_URL\n", "sso 127.0.42.1 x\n",
                          "sso 127.0.42.1\nportal 127.0.42.1\n", "domain not_a_host\n", "sso\n",
                          "back-end 127.0.42.5 ZOTA_UPDATE_POLICY_URL:v1\n", "back-end 127.0.42.5 X:/a?b\n"}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bad);
    file.close();
    EXPECT_THROW(AddressTable::read(path), std::runtime_error) << bad;
  }
}

}  // namespace
}  // namespace zota::sandbox
