// Kiwo as the demo student meets it in the sandbox, by pointer and keys: the README's questions answered
// from the student's own timetable and deadlines, and each proposed action pressed on its chip, changing
// what its screen or its peer then shows.
#include "sandbox/sandbox_ui_app.h"

#include "app/mail/screens/compose/compose_mail_page.h"
#include "app/schedule/screens/academic_calendar_page.h"
#include "testing/fake_notification_daemon.h"

#include <QDeadlineTimer>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QRegularExpression>
#include <QSet>

namespace zota::sandbox {
namespace {

using namespace std::chrono_literals;

// The question typed into the composer and sent with the send button; the reply once the turn ended.
std::optional<AssistantMessage> askKiwoAsUser(SandboxApp& app, const QString& question) {
  AssistantController& kiwo = app.root->state().assistantController();
  AssistantPage* page = shownKiwoPanel(app);
  auto* input = page ? shownChild<QPlainTextEdit>(page, QStringLiteral("assistant-composer-input")) : nullptr;
  if (!input) {
    ADD_FAILURE() << "no composer to ask " << question.toStdString();
    return std::nullopt;
  }
  const qsizetype before = kiwo.currentConversation() ? kiwo.currentConversation()->messages.size() : 0;
  EXPECT_TRUE(clickAsUser(input));
  // Chinese comes in as an input method commits it.
  QInputMethodEvent typed;
  typed.setCommitString(question);
  QApplication::sendEvent(input, &typed);
  EXPECT_EQ(input->toPlainText(), question);
  auto* send = shownChild<QAbstractButton>(page, QStringLiteral("assistant-send-button"));
  if (!send || !waitUntil([&] { return send->isEnabled(); }, 10s)) {
    ADD_FAILURE() << "the send button never took " << question.toStdString();
    return std::nullopt;
  }
  EXPECT_TRUE(clickAsUser(send));
  // The reply is the first answer after the question itself: an earlier action's outcome (a reply with
  // a receipt) may still land after "before", or between the two.
  const auto replyIndex = [&]() -> qsizetype {
    const AssistantConversation* conversation = kiwo.currentConversation();
    if (!conversation || !kiwo.pendingTurns().isEmpty()) return -1;
    const auto& messages = conversation->messages;
    for (qsizetype asked = before; asked < messages.size(); ++asked) {
      if (messages[asked]->role == QStringView(kAssistantRole) || messages[asked]->content != question) continue;
      for (qsizetype reply = asked + 1; reply < messages.size(); ++reply) {
        if (messages[reply]->role == QStringView(kAssistantRole) && messages[reply]->receiptKey.isEmpty()) return reply;
      }
    }
    return -1;
  };
  qsizetype reply = -1;
  if (!waitUntil([&] { return (reply = replyIndex()) >= 0; }, 60s)) {
    ADD_FAILURE() << question.toStdString() << " was never answered";
    return std::nullopt;
  }
  settle();
  return *kiwo.currentConversation()->messages.at(reply);
}

// The chip of the reply's first action, as the conversation shows it.
QAbstractButton* kiwoActionChip(SandboxApp& app, const AssistantMessage& reply) {
  if (reply.actions.isEmpty()) return nullptr;
  QAbstractButton* found = nullptr;
  waitUntil([&] {
    AssistantPage* page = shownKiwoPanel(app);
    if (!page) return false;
    for (QAbstractButton* chip : page->findChildren<QAbstractButton*>(QStringLiteral("assistant-action-chip-0")))
      if (chip->isVisibleTo(page) && chip->text() == reply.actions.first().title) found = chip;
    return found != nullptr;
  }, 10s);
  return found;
}

// The chip clicked once the conversation rests at its end: after a turn the list glides there, and a
// press aimed where the chip was a moment before lands on whatever slid under it (scrolling the chip into
// view meanwhile only fights the glide).
::testing::AssertionResult clickKiwoChip(QAbstractButton* chip) {
  if (!chip) return ::testing::AssertionFailure() << "no chip";
  QScrollBar* bar = nullptr;
  for (QWidget* up = chip->parentWidget(); up && !bar; up = up->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(up)) bar = area->verticalScrollBar();
  if (!bar) return ::testing::AssertionFailure() << "the chip lies in no list";
  if (!waitUntil([&] {
        settle();
        return bar->value() == bar->maximum();
      }, 10s))
    return ::testing::AssertionFailure() << "the conversation never rests at its end: " << bar->value() << " of " << bar->maximum();
  return clickAsUser(chip);
}

QStringList kiwoContents(AssistantController& kiwo) {
  QStringList all;
  for (const AssistantMessagePtr& message : kiwo.currentConversation()->messages) all << message->content;
  return all;
}

bool kiwoSaidOnce(AssistantController& kiwo, const QString& text) {
  return kiwoContents(kiwo).count(text) == 1;
}

// The path typed into the file dialog once its name field has the keyboard, and Return pressed, as a
// student picks a file (the dialog runs its own loop inside the click that opens it). Typed into a field
// without the focus, every folder on the way to the file stays selected, and Return opens the first of
// them instead of picking the file. A dialog still open at the limit is closed with a failure: its loop
// would otherwise hold the case for ever.
void pickInFileDialog(const QString& path) {
  auto* poll = new QTimer;
  auto typed = std::make_shared<bool>(false);
  auto limit = std::make_shared<QDeadlineTimer>(60s);
  QObject::connect(poll, &QTimer::timeout, [poll, typed, limit, path] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    auto* name = dialog && dialog->isVisible() ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
    if (limit->hasExpired()) {
      poll->deleteLater();
      if (name) {
        ADD_FAILURE() << "the file dialog stays open in " << dialog->directory().path().toStdString() << " with "
                      << name->text().toStdString() << (*typed ? " after the path and Return" : ", its field never focused");
        dialog->reject();
      }
      return;
    }
    if (*typed || !name) {
      if (*typed && !name) poll->deleteLater();
      return;
    }
    name->setFocus();
    if (!name->hasFocus()) return;
    QTest::keyClicks(name, path);
    QTest::keyClick(name, Qt::Key_Return);
    *typed = true;
  });
  poll->start(100);
}

// The pushed page left by its app bar's back button, as a student goes back.
void leaveByBackButton(SandboxApp& app, QWidget* page) {
  auto* back = shownChild<QAbstractButton>(page, QStringLiteral("zota-app-bar-back"));
  if (back) {
    EXPECT_TRUE(clickAsUser(back));
  } else {
    app.root->state().rootNavigator()->pop();
  }
}

}  // namespace

TEST(CampusSandboxKiwoActionsUiTest, EachSandboxPromptAnswersFromTheStudentsDataAndItsActionChangesItsScreen) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  // The desktop's notification server on the test's session bus; the reminder demo falls due in 70 s.
  testing::FakeNotificationDaemon notifications(
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("kiwo-actions-notifications")));
  ASSERT_TRUE(notifications.isOnBus());
  // When each notification came (the desktop platform's schedule file lives in the test's standard
  // paths, so a reminder of an earlier run may still fall due in this one).
  QList<QDateTime> notifiedAt;
  notifications.onNotify = [&notifiedAt] { notifiedAt.append(QDateTime::currentDateTimeUtc()); };
  testing::campus::FakeAssistantService& backEnd = *run.sandbox.peers().assistant;
  backEnd.setReminderDelay(70s);
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(signInWithKiwo(app, run.sandbox));
  AppRootState& root = app.root->state();
  AssistantController& kiwo = root.assistantController();
  testing::runTask(kiwo.ensureAssistantLoaded());
  ASSERT_TRUE(kiwo.isEnabled());
  ASSERT_TRUE(waitUntil([&] { return app.session->timetable() && !app.session->isTimetableLoading(); }, 30s));
  const auto outcome = [&](const char16_t* text) { return translateAppText(app.root.get(), QString::fromUtf16(text)); };
  const auto said = [&] { return kiwoContents(kiwo).join(u'|').toStdString(); };

  ASSERT_TRUE(openKiwoPanel(app));

  // A file sent with a question: Kiwo reads what was sent; the file stays with its message, and the Library,
  // which holds the course packs Kiwo saved on this device, stays as it was.
  QFile notes(run.appFolder.filePath(QStringLiteral("hw-notes.txt")));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write(QStringLiteral("第三章习题：3.1、3.4、3.7，周五前交。").toUtf8());
  notes.close();
  auto* addContent = shownChild<QAbstractButton>(shownKiwoPanel(app), QStringLiteral("assistant-add-content"));
  ASSERT_TRUE(addContent);
  ASSERT_TRUE(clickAsUser(addContent));
  QWidget* fromFiles = shownSoon<QWidget>(app.root.get(), QStringLiteral("assistant-attachment-source-files"));
  ASSERT_TRUE(fromFiles);
  pickInFileDialog(notes.fileName());
  ASSERT_TRUE(clickAsUser(fromFiles));
  ASSERT_TRUE(shownSoon<QWidget>(shownKiwoPanel(app), QStringLiteral("assistant-attachment-0")));
  const std::optional<AssistantMessage> read = askKiwoAsUser(app, QStringLiteral("帮我看看这份作业笔记"));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->content.contains(QStringLiteral("hw-notes.txt")) && read->content.contains(QStringLiteral("第三章习题")))
      << read->content.toStdString();
  EXPECT_TRUE(shownSoon<QWidget>(shownKiwoPanel(app), QStringLiteral("assistant-user-attachment-0")))
      << "the sent file shows on its message";
  auto* library = shownChild<QWidget>(shownKiwoPanel(app), QStringLiteral("assistant-resource-heading"));
  ASSERT_TRUE(library);
  ASSERT_TRUE(clickAsUser(library));
  ASSERT_TRUE(shownSoon<QWidget>(app.root.get(), QStringLiteral("assistant-resource-library-empty")))
      << "a sent file is not a resource Kiwo saved";
  auto* libraryPanel = shownChild<QWidget>(app.root.get(), QStringLiteral("assistant-resource-library-panel"));
  ASSERT_TRUE(libraryPanel);
  auto* count = shownChild<QLabel>(libraryPanel, QStringLiteral("assistant-resource-library-count"));
  ASSERT_TRUE(count);
  EXPECT_TRUE(count->text().startsWith(u'0')) << count->text().toStdString();
  auto* closeLibrary = shownChild<QAbstractButton>(libraryPanel, QStringLiteral("titled-modal-close"));
  ASSERT_TRUE(closeLibrary);
  ASSERT_TRUE(clickAsUser(closeLibrary));
  ASSERT_TRUE(waitUntil([&] { return !shownChild<QWidget>(app.root.get(), QStringLiteral("assistant-resource-library-empty")); }, 10s));

  // Today's classes, from the timetable tool in campus time: the courses that meet later today, none other.
  const std::optional<AssistantMessage> today = askKiwoAsUser(app, QStringLiteral("今天有什么课？"));
  ASSERT_TRUE(today);
  ASSERT_FALSE(today->isError) << today->content.toStdString();
  const QDateTime now = campusDateTime(systemClock().now());
  EXPECT_TRUE(today->content.startsWith(QStringLiteral("今天（%1月%2日").arg(now.date().month()).arg(now.date().day())))
      << today->content.toStdString();
  EXPECT_FALSE(today->content.contains(QStringLiteral("Kiwo 收到"))) << today->content.toStdString();
  // The courses the answer lists, one a line ("- 09:00–09:50 Name · Room"), against the timetable's.
  QSet<QString> listed;
  static const QRegularExpression classLine(QStringLiteral("^- \\d\\d:\\d\\d–\\d\\d:\\d\\d (.+?)(?: · .*)?$"));
  for (const QString& line : today->content.split(u'\n')) {
    const QRegularExpressionMatch match = classLine.match(line);
    if (match.hasMatch()) listed.insert(match.captured(1));
  }
  QSet<QString> meetsLaterToday;
  const int minuteNow = now.time().msecsSinceStartOfDay() / 60000;
  for (const TimetableCourse& course : app.session->timetable()->courses) {
    for (const TimetableCourseMeeting& meeting : course.meetings)
      if (meeting.weekday == now.date().dayOfWeek() && meeting.endMinutes > minuteNow + 1) meetsLaterToday.insert(course.name);
  }
  EXPECT_EQ(listed, meetsLaterToday) << today->content.toStdString();
  if (meetsLaterToday.isEmpty()) {
    EXPECT_TRUE(today->content.contains(QStringLiteral("接下来没有课"))) << today->content.toStdString();
  }

  // The next deadline with its campus date.
  const std::optional<AssistantMessage> deadlines = askKiwoAsUser(app, QStringLiteral("下周的截止日期有哪些？"));
  ASSERT_TRUE(deadlines);
  static const QRegularExpression dated(QStringLiteral("截止：最近的是.+，\\d{1,2}月\\d{1,2}日 周. \\d\\d:\\d\\d"));
  EXPECT_TRUE(dated.match(deadlines->content).hasMatch()) << deadlines->content.toStdString();
  app.shootBothThemesAndWidths(QStringLiteral("kiwo-today-and-deadlines-sandbox"));
  app.root->resize(1280, 800);
  applyApplicationTheme(lightThemeData());
  settle();

  // "打开课表": the panel closes onto the timetable tab.
  const std::optional<AssistantMessage> timetable = askKiwoAsUser(app, QStringLiteral("打开课表"));
  ASSERT_TRUE(timetable);
  QAbstractButton* chip = kiwoActionChip(app, *timetable);
  ASSERT_TRUE(chip) << timetable->content.toStdString();
  ASSERT_TRUE(clickKiwoChip(chip));
  ASSERT_TRUE(waitUntil([&] { return !root.launcherState().isPanelOpen(); }, 10s))
      << "status " << kiwo.statusText().value_or(QString()).toStdString() << "; " << said();
  EXPECT_EQ(root.shellNavigation().selectedTab(), AppTab::schedule);
  EXPECT_TRUE(app.shell()->tabPage(AppTab::schedule)->isVisible());

  // "打开校历": the calendar page; its outcome comes once it is left.
  ASSERT_TRUE(openKiwoPanel(app));
  const std::optional<AssistantMessage> calendar = askKiwoAsUser(app, QStringLiteral("打开校历"));
  ASSERT_TRUE(calendar);
  chip = kiwoActionChip(app, *calendar);
  ASSERT_TRUE(chip) << calendar->content.toStdString();
  ASSERT_TRUE(clickKiwoChip(chip));
  AcademicCalendarPage* calendarPage = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (calendarPage = shownChild<AcademicCalendarPage>(app.root.get(), {})) != nullptr; }, 20s));
  leaveByBackButton(app, calendarPage);
  ASSERT_TRUE(waitUntil([&] { return kiwoSaidOnce(kiwo, outcome(u"已打开目标页面。")); }, 10s)) << said();

  // The completion of the demo course's reading, written on the course platform.
  ASSERT_TRUE(openKiwoPanel(app));
  const auto readingDone = [&] {
    for (const Json& status : run.sandbox.peers().lernio->completionStatuses(102))
      if (status.value("cmid", 0) == 362) return status.value("state", 0) == 1;
    return false;
  };
  ASSERT_FALSE(readingDone());
  const std::optional<AssistantMessage> completion = askKiwoAsUser(app, QStringLiteral("帮我把课程阅读材料标记完成"));
  ASSERT_TRUE(completion);
  EXPECT_TRUE(completion->content.contains(QStringLiteral("“课程阅读材料”"))) << completion->content.toStdString();
  chip = kiwoActionChip(app, *completion);
  ASSERT_TRUE(chip) << completion->content.toStdString();
  ASSERT_TRUE(clickKiwoChip(chip));
  EXPECT_TRUE(waitUntil(readingDone, 20s)) << "the course platform holds the reading as done: " << said();

  // The Q&A vote: the first open time is chosen on the platform.
  const auto chosen = [&] {
    QStringList checked;
    for (const Json& option : run.sandbox.peers().lernio->choiceOptions(41))
      if (option.value("checked", false)) checked << QString::number(option.value("id", 0));
    return checked;
  };
  ASSERT_TRUE(chosen().isEmpty());
  const std::optional<AssistantMessage> choice = askKiwoAsUser(app, QStringLiteral("答疑时间投票"));
  ASSERT_TRUE(choice);
  EXPECT_TRUE(choice->content.contains(QStringLiteral("“答疑时间投票”"))) << choice->content.toStdString();
  chip = kiwoActionChip(app, *choice);
  ASSERT_TRUE(chip) << choice->content.toStdString();
  ASSERT_TRUE(clickKiwoChip(chip));
  EXPECT_TRUE(waitUntil([&] { return chosen() == QStringList{QStringLiteral("411")}; }, 20s))
      << chosen().join(u',').toStdString() << ": " << said();

  // The reminder, registered with the desktop's notifications (shown when it falls due, below).
  const std::optional<AssistantMessage> reminder = askKiwoAsUser(app, QStringLiteral("十分钟后提醒我去实验室"));
  ASSERT_TRUE(reminder);
  chip = kiwoActionChip(app, *reminder);
  ASSERT_TRUE(chip) << reminder->content.toStdString();
  const QDateTime remindedFrom = QDateTime::currentDateTimeUtc();
  ASSERT_TRUE(clickKiwoChip(chip));
  EXPECT_TRUE(waitUntil([&] {
    const QStringList all = kiwoContents(kiwo);
    return std::any_of(all.begin(), all.end(), [&](const QString& text) { return text.startsWith(outcome(u"提醒已登记到本机通知。")); });
  }, 20s)) << said();
  app.shootBothThemesAndWidths(QStringLiteral("kiwo-actions-done-sandbox"));
  app.root->resize(1280, 800);
  applyApplicationTheme(lightThemeData());
  settle();

  // A mail to a teacher of the demo mailbox, kept as a draft on Dovecot from the compose page the reply opens.
  const std::optional<AssistantMessage> mail = askKiwoAsUser(app, QStringLiteral("帮我给陈老师写邮件请假"));
  ASSERT_TRUE(mail);
  ASSERT_EQ(mail->actions.size(), 1) << mail->content.toStdString();
  // A reply with one draft opens it at once.
  ComposeMailPage* compose = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    compose = shownChild<ComposeMailPage>(app.root.get(), QStringLiteral("ComposeMailPage"));
    return compose && compose->state().editor().isReady();
  }, 30s)) << said();
  const QString teacher = QStringLiteral("chenli@") + run.sandbox.mailAddress().section(u'@', 1);
  EXPECT_TRUE(compose->state().toText().text().contains(teacher)) << compose->state().toText().text().toStdString();
  app.shoot(1280, false, QStringLiteral("kiwo-mail-draft-compose-1280-light"));
  app.shoot(600, true, QStringLiteral("kiwo-mail-draft-compose-600-dark"));
  app.root->resize(1280, 800);
  applyApplicationTheme(lightThemeData());
  settle();
  auto* save = shownChild<QAbstractButton>(compose, QStringLiteral("compose-save-draft"));
  ASSERT_TRUE(save);
  ASSERT_TRUE(clickAsUser(save));
  ASSERT_TRUE(waitUntil([&] { return compose->state().draftUid().has_value() && !compose->state().isSavingDraft(); }, 30s));
  // Read back from Dovecot's Drafts on a connection of the test's own.
  std::unique_ptr<ImapMailService> imap = app.mailServices->create();
  const MailPage drafts = testing::runTask(listFolderMessages(
      *imap, mailCredentialsFor(run.sandbox.student().number, run.sandbox.student().password), MailFolder::drafts, 1, 25,
      std::nullopt, MailCacheWriting::skip));
  testing::runTask(imap->disconnect());
  QStringList stored;
  bool kept = false;
  for (const MailMessageSummary& draft : drafts.summaries) {
    stored << draft.subject + QStringLiteral(" → ") + draft.recipients;
    kept = kept || (draft.subject == QStringLiteral("程序设计基础实验课请假") && draft.recipients.contains(teacher));
  }
  EXPECT_TRUE(kept) << stored.join(u'|').toStdString();

  // By now the reminder fell due (the app takes none sooner than a minute ahead).
  const auto reminded = [&] {
    const QList<testing::RecordedNotification>& shown = notifications.notifications();
    for (qsizetype i = 0; i < shown.size(); ++i) {
      if (shown[i].summary == QStringLiteral("该出发去实验室了") && shown[i].body.contains(QStringLiteral("记得带上实验报告")) &&
          remindedFrom.secsTo(notifiedAt.value(i)) >= 60)
        return true;
    }
    return false;
  };
  EXPECT_TRUE(waitUntil(reminded, 120s)) << said();
}

}  // namespace zota::sandbox
