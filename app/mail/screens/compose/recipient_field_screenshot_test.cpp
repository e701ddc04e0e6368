// Renders the recipient field wide and compact, light and dark, with two chips and the suggestion panel open
// under it (a person with a department, an organisation, one row highlighted) and saves each picture into
// ZOTA_BUILD_DIR/screenshots, so they can be looked at; checks that the panel sits under the field and that its
// rows and the chips are painted.
#include "app/mail/screens/compose/recipient_field.h"

#include "app/mail/screens/compose/recipient_test_support.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedSuggester;
using testing::suggestion;

QList<PublicDirectoryEntry> sampleSuggestions() {
  PublicDirectoryEntry person = suggestion(QStringLiteral("zhang.wei@campus.test"), QStringLiteral("张伟"));
  person.detail = QStringLiteral("计算机科学与技术学院");
  PublicDirectoryEntry office = suggestion(QStringLiteral("jwc@campus.test"), QStringLiteral("教务处"));
  office.kind = PublicDirectoryEntryKind::organization;
  office.detail = QStringLiteral("行政部门");
  return {person, suggestion(QStringLiteral("zhang.san@campus.test"), QStringLiteral("张三")), office};
}

// How many distinct colours a picture holds: a painted row or chip has text and a background.
int colourCount(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  return int(colours.size());
}

TEST(RecipientFieldScreenshotTest, WideAndCompactInBothThemesWithThePanelOpen) {
  const QString folder = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(folder);
  enum class Stage { results, loading, failed };
  struct Row {
    QString name;
    bool wide;
    AppBrightness brightness;
    Stage stage;
  };
  QList<Row> rows;
  for (const bool wide : {true, false})
    for (const AppBrightness brightness : {AppBrightness::light, AppBrightness::dark})
      for (const auto& [stage, stageName] : {std::pair{Stage::results, "results"}, std::pair{Stage::loading, "loading"},
                                             std::pair{Stage::failed, "failed"}})
        rows.append({QStringLiteral("%1_%2_%3")
                         .arg(wide ? "wide" : "compact", brightness == AppBrightness::light ? "light" : "dark", stageName),
                     wide, brightness, stage});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name.toStdString());
    RecipientsTextController page;
    page.setText(QStringLiteral("li.si@campus.test, wang.fang@campus.test"));
    ScriptedSuggester suggester;
    suggester.localResult = sampleSuggestions();
    suggester.remoteResult = sampleSuggestions();
    FakeClock clock;
    // The whole application's theme, as the app sets it: the panel is a window of its own.
    applyApplicationTheme(row.brightness == AppBrightness::light ? lightThemeData() : darkThemeData());
    QWidget card;  // the page behind the field, in the theme's window colour
    card.setAutoFillBackground(true);
    card.resize(row.wide ? 720 : 380, 420);
    auto* column = new QVBoxLayout(&card);
    auto* cc = new QToolButton(&card);
    cc->setText(QStringLiteral("抄送"));
    auto* field = new RecipientField({.pageText = &page, .suggester = &suggester, .label = QStringLiteral("收件人"),
                                      .inputKey = QStringLiteral("compose-recipient-field"), .wide = row.wide,
                                      .trailing = cc, .sleeper = &clock},
                                     &card);
    column->addWidget(field);
    column->addStretch(1);
    card.show();
    QApplication::processEvents();
    card.activateWindow();
    field->input()->setFocus();
    field->state().setFocused(true);
    QTest::keyClicks(field->input(), QStringLiteral("zh"));
    QApplication::processEvents();
    QTest::keyClick(field->input(), Qt::Key_Down);
    QApplication::processEvents();
    // Loading: the remote search under way; results and failure: it has answered.
    suggester.failRemote = row.stage == Stage::failed;
    clock.advance(230ms);
    QApplication::processEvents();
    if (row.stage != Stage::loading) suggester.releaseRemote();
    QApplication::processEvents();
    EXPECT_EQ(field->state().isLoading(), row.stage == Stage::loading);
    EXPECT_EQ(field->state().hasFailed(), row.stage == Stage::failed);
    auto* bar = field->panel()->findChild<LoadingBar*>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->isBarShown(), row.stage == Stage::loading);
    if (row.stage == Stage::loading) QTest::qWait(400);  // the moving bar well into the width
    auto* retry = field->panel()->findChild<QPushButton*>(QStringLiteral("compose-recipient-retry"));
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->isVisible(), row.stage == Stage::failed);

    ASSERT_TRUE(field->panel()->isVisible());
    ASSERT_EQ(field->suggestionRows().size(), 3);
    ASSERT_EQ(field->state().chips().size(), 2);
    // The panel is a window of its own: drawn into the card's picture where it stands on the screen.
    QImage image = card.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QPoint at = card.mapFromGlobal(field->panel()->geometry().topLeft());
    EXPECT_EQ(at, field->mapTo(&card, QPoint(14, field->height())));
    const QImage panel = field->panel()->grab().toImage();
    {
      QPainter painter(&image);
      painter.drawImage(at, panel);
    }
    EXPECT_TRUE(image.save(QDir(folder).filePath(QStringLiteral("recipient_field_%1.png").arg(row.name))));
    int below = 0;
    for (RecipientSuggestionRow* suggestionRow : field->suggestionRows()) {
      SCOPED_TRACE(suggestionRow->accessibleName().toStdString());
      EXPECT_EQ(suggestionRow->height(), suggestionRow->sizeHint().height());  // never squeezed
      EXPECT_GE(suggestionRow->y(), below);                                      // nor laid over the one above
      below = suggestionRow->geometry().bottom() + 1;
    }
    for (RecipientSuggestionRow* suggestionRow : field->suggestionRows())
      EXPECT_GT(colourCount(suggestionRow->grab().toImage()), 4) << suggestionRow->accessibleName().toStdString();
    for (QWidget* chip : field->findChildren<QWidget*>(QStringLiteral("compose-recipient-chip")))
      EXPECT_GT(colourCount(chip->grab().toImage()), 4);
  }
  applyApplicationTheme(lightThemeData());
}

}  // namespace
}  // namespace zota
