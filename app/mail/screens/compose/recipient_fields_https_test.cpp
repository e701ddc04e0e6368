// The three recipient fields of a compose window over the process directory, fed by the demo directory over
// real HTTPS on loopback: a new user (no contacts file yet) types Chinese names, pinyin and addresses and
// sees staff and units offered, the first search downloading the list once for all three fields.
#include "app/mail/screens/compose/recipient_field.h"

#include "app/campus/directory/directory_test_support.h"
#include "app/campus/directory/process_contacts_directory.h"
#include "testing/campus/fake_public_directory.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpsServer;
using testing::waitUntil;
using testing::campus::FakePublicDirectory;

// Typing as a user does: Latin letters as keys, Chinese as an input method's commit of each character.
void typeText(QLineEdit* input, const QString& text) {
  for (const QChar ch : text) {
    if (ch.unicode() < 0x80) {
      QTest::keyClicks(input, QString(ch));
    } else {
      QInputMethodEvent commit;
      commit.setCommitString(QString(ch));
      QApplication::sendEvent(input, &commit);
    }
  }
}

class ComposeRecipientsTest : public ::testing::Test {
 protected:
  ComposeRecipientsTest() {
    fake.mount(server);
    cache = testing::makeTestDirectoryCache(folder.path(), clock, 5s);
    directory = testing::makeTestContactsDirectory(*cache, server.baseUrl().toString(), folder.path(), clock, noPause);
    suggester = std::make_unique<DirectoryRecipientSuggester>(*directory);

    window = std::make_unique<QWidget>();
    window->resize(720, 640);
    auto* column = new QVBoxLayout(window.get());
    const QString labels[] = {QStringLiteral("收件人"), QStringLiteral("抄送"), QStringLiteral("密送")};
    for (int i = 0; i < 3; ++i) {
      fields[i] = new RecipientField({.pageText = &pages[i], .suggester = suggester.get(), .label = labels[i],
                                      .inputKey = QStringLiteral("compose-recipient-field-%1").arg(i)},
                                     window.get());
      column->addWidget(fields[i]);
    }
    column->addStretch(1);
    window->show();
    QApplication::processEvents();
  }

  // Types into one field and waits for what the directory offers, the remote search included.
  QList<PublicDirectoryEntry> typeInto(int index, const QString& text) {
    RecipientField* field = fields[index];
    field->input()->setFocus();
    field->state().setFocused(true);
    field->input()->clear();
    field->state().setInput(QString(), 0);
    typeText(field->input(), text);
    waitUntil([&] { return !field->state().isLoading(); }, 5s);  // the remote search after the pause included
    return field->state().suggestions();
  }

  QTemporaryDir folder;
  FakeClock clock;
  testing::PauseRecorder noPause;
  FakeHttpsServer server;
  FakePublicDirectory fake;
  std::unique_ptr<PublicDirectoryHttpCache> cache;
  std::unique_ptr<ProcessContactsDirectory> directory;
  std::unique_ptr<DirectoryRecipientSuggester> suggester;
  RecipientsTextController pages[3];
  std::unique_ptr<QWidget> window;
  RecipientField* fields[3] = {};
};

TEST_F(ComposeRecipientsTest, StaffAndUnitsAreOfferedInAllThreeFields) {
  struct Row {
    int field;
    QString typed;
    QString firstName;
    QString firstAddress;  // empty: any of the name's addresses
    PublicDirectoryEntryKind kind;
  };
  const std::vector<Row> rows = {
      {0, QStringLiteral("贺浩然"), QStringLiteral("贺浩然"), QStringLiteral("haoran.he@campus.test"),
       PublicDirectoryEntryKind::person},
      {1, QStringLiteral("Haoran He"), QStringLiteral("贺浩然"), QStringLiteral("haoran.he@campus.test"),
       PublicDirectoryEntryKind::person},
      {2, QStringLiteral("hehaoran"), QStringLiteral("贺浩然"), {}, PublicDirectoryEntryKind::person},
      {0, QStringLiteral("wei.sh"), QStringLiteral("沈伟"), QStringLiteral("wei.shen@campus.test"),
       PublicDirectoryEntryKind::person},
      {1, QStringLiteral("wei.shen@campus.test"), QStringLiteral("沈伟"), QStringLiteral("wei.shen@campus.test"),
       PublicDirectoryEntryKind::person},
      {1, QStringLiteral("教务处"), QStringLiteral("教务处"), QStringLiteral("ao@campus.test"),
       PublicDirectoryEntryKind::organization},
      {2, QStringLiteral("潘雨桐"), QStringLiteral("潘雨桐"), {}, PublicDirectoryEntryKind::person},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed.toStdString());
    const QList<PublicDirectoryEntry> offered = typeInto(row.field, row.typed);
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_EQ(offered[0].name, row.firstName);
    if (!row.firstAddress.isEmpty()) EXPECT_EQ(offered[0].email, row.firstAddress);
    EXPECT_EQ(offered[0].kind, row.kind);
    EXPECT_TRUE(fields[row.field]->panel()->isVisible());
    EXPECT_EQ(fields[row.field]->suggestionRows().size(), offered.size());
  }
  // The shared name: every one of its people is offered.
  QStringList twins;
  for (const PublicDirectoryEntry& entry : fields[2]->state().suggestions())
    if (entry.name == QStringLiteral("潘雨桐")) twins.append(entry.email);
  EXPECT_GE(twins.size(), 2);
  EXPECT_EQ(fake.requestCount(FakePublicDirectory::contactsPath), 1);
}

TEST_F(ComposeRecipientsTest, AChosenStaffMemberBecomesAChipAndTheAddressGoesToThePage) {
  const QList<PublicDirectoryEntry> offered = typeInto(0, QStringLiteral("贺浩然"));
  ASSERT_FALSE(offered.isEmpty());
  QTest::keyClick(fields[0]->input(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(pages[0].text(), QStringLiteral("haoran.he@campus.test"));
  ASSERT_EQ(fields[0]->state().chips().size(), 1);
  EXPECT_EQ(fields[0]->state().chips()[0].name, QStringLiteral("贺浩然"));
  // Already chosen: the other fields still offer the person, this one no longer does.
  for (const PublicDirectoryEntry& entry : typeInto(0, QStringLiteral("贺浩")))
    EXPECT_NE(entry.email, QStringLiteral("haoran.he@campus.test"));
  EXPECT_EQ(typeInto(1, QStringLiteral("贺浩然")).value(0).email, QStringLiteral("haoran.he@campus.test"));
}

TEST_F(ComposeRecipientsTest, ContactsDownFailsTheSearchWithRetry) {
  fake.answerAlways(FakePublicDirectory::contactsPath, testing::FakeResponse::json("{}", 503));
  RecipientField* field = fields[0];
  field->input()->setFocus();
  field->state().setFocused(true);
  typeText(field->input(), QStringLiteral("贺浩然"));
  ASSERT_TRUE(waitUntil([&] { return field->state().hasFailed(); }, 5s));
  auto* retry = field->panel()->findChild<QPushButton*>(QStringLiteral("compose-recipient-retry"));
  ASSERT_TRUE(retry);
  EXPECT_TRUE(retry->isVisible());
}

}  // namespace
}  // namespace zota
