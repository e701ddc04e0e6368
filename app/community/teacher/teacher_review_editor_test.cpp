#include "app/community/teacher/teacher_review_editor.h"

#include "app/base/clock.h"
#include "app/ui/kit/primary_action_button.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/theme/app_theme.h"
#include "testing/wait_until.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace zota {
namespace {

using D = TeacherStyleDimension;

TEST(TeacherReviewEditorTest, InputOfTheForm) {
  TeacherReview existing;
  existing.version = 7;
  const CourseEvidence evidence{QStringLiteral("CS2040"), QStringLiteral("数据结构"), QStringLiteral("s1"), QStringLiteral("秋")};
  struct Row {
    TeacherStyleChoices choices;
    std::optional<TeacherReview> review;
    QString comment;
    QList<CourseEvidence> evidence;
    qint64 version;
    QString sentComment;
  };
  const std::vector<Row> rows = {
      {{{D::requirements, 2}, {D::pace, 1}}, existing, QStringLiteral("  讲得好 \n"), {evidence}, 7, QStringLiteral("讲得好")},
      {{{D::workload, 3}}, std::nullopt, QStringLiteral("   "), {}, 0, QString()},
  };
  for (const Row& row : rows) {
    const TeacherReviewInput input = teacherReviewInputFrom(row.choices, row.review, row.comment, row.evidence);
    EXPECT_EQ(input.styleDimensions, row.choices);
    EXPECT_EQ(input.expectedVersion, row.version);
    EXPECT_EQ(input.comment, row.sentComment);
    EXPECT_EQ(input.courseEvidence, row.evidence);
    const Json body = teacherReviewInputToJson(input);
    EXPECT_EQ(body["expected_version"], row.version);
    EXPECT_TRUE(body["course_evidence"].is_array());
    EXPECT_EQ(body["course_evidence"].size(), std::size_t(row.evidence.size()));
  }
}

struct Saves {
  std::vector<TeacherReviewInput> inputs;
  bool hold = true;
  TeacherReviewEditorState::Save callback() {
    return [this](TeacherReviewInput input) -> QCoro::Task<void> {
      inputs.push_back(std::move(input));
      while (hold) co_await systemSleeper().sleepFor(std::chrono::milliseconds(10));
    };
  }
};

TEST(TeacherReviewEditorTest, ValidationChoicesAndOneRequestForTwoPresses) {
  TeacherReview existing;
  existing.version = 3;
  existing.comment = QStringLiteral("旧评价");
  existing.styleDimensions = {{D::requirements, 2}, {D::pace, 1}};
  Saves saves;
  TeacherReviewEditor editor(ZotaAdaptiveModalPresentation::dialog, existing, {}, saves.callback());
  editor.resize(720, 680);
  editor.show();
  EXPECT_EQ(editor.comment()->toPlainText(), QStringLiteral("旧评价"));
  EXPECT_EQ(editor.state()->choices().size(), 2);
  const auto shown = [&](const char* name) {
    auto* widget = editor.findChild<QWidget*>(QString::fromLatin1(name));
    return widget && widget->isVisibleTo(&editor);
  };
  EXPECT_TRUE(shown("teacher-style-requirements-clear"));
  EXPECT_FALSE(shown("teacher-style-teaching-clear"));
  EXPECT_FALSE(shown("teacher-review-validation"));
  // Pressing the chosen option removes it; the clear button does the same.
  editor.state()->choose(D::requirements, 2);
  editor.state()->clear(D::pace);
  EXPECT_TRUE(editor.state()->choices().isEmpty());
  editor.state()->saveTeacherReviewFromEditor(QString());
  EXPECT_TRUE(saves.inputs.empty());
  QApplication::processEvents();
  EXPECT_TRUE(shown("teacher-review-validation"));
  auto* option = editor.findChild<TapSurface*>(QStringLiteral("teacher-style-teaching-3"));
  ASSERT_TRUE(option);
  QTest::mouseClick(option, Qt::LeftButton);
  EXPECT_EQ(editor.state()->choices().value(D::teaching), 3);
  EXPECT_FALSE(editor.state()->showsValidation());
  EXPECT_FALSE(shown("teacher-review-validation"));
  EXPECT_TRUE(shown("teacher-style-teaching-clear"));
  // The option stays the same control, so its colours animate from the old ones.
  EXPECT_EQ(editor.findChild<TapSurface*>(QStringLiteral("teacher-style-teaching-3")), option);
  EXPECT_TRUE(option->property("chosen").toBool());
  editor.state()->clear(D::teaching);
  EXPECT_FALSE(editor.state()->showsValidation()) << "back only with the next save";
  editor.state()->choose(D::workload, 1);
  editor.comment()->setPlainText(QString(2100, QLatin1Char('a')));
  EXPECT_EQ(editor.comment()->toPlainText().size(), kTeacherReviewCommentLimit);
  editor.state()->saveTeacherReviewFromEditor(editor.comment()->toPlainText());
  editor.state()->saveTeacherReviewFromEditor(editor.comment()->toPlainText());
  ASSERT_EQ(saves.inputs.size(), 1u);
  EXPECT_EQ(saves.inputs[0].expectedVersion, 3);
  EXPECT_TRUE(editor.state()->isSaving());
  saves.hold = false;
  ASSERT_TRUE(testing::waitUntil([&] { return !editor.state()->isSaving(); }));
  EXPECT_EQ(editor.state()->choices().value(D::workload), 1) << "the input stays for another try";
}

TEST(TeacherReviewEditorTest, OptionsStackWhenNarrowOrAtALargeTextScale) {
  struct Row {
    int width;
    qreal scale;
    bool stacked;
  };
  // 14 px × 1.42 is 19.9 px, × 1.43 is 20.02 px.
  for (const Row& row : {Row{259, 1, true}, Row{260, 1, false}, Row{600, 1.42, false}, Row{600, 1.43, true},
                         Row{600, 2, true}}) {
    EXPECT_EQ(teacherStyleOptionsStacked(row.width, row.scale), row.stacked) << row.width << " " << row.scale;
  }
  Saves saves;
  TeacherReviewEditor editor(ZotaAdaptiveModalPresentation::dialog, std::nullopt, {}, saves.callback());
  editor.resize(760, 680);
  editor.show();
  editor.state()->choose(D::pace, 2);
  EXPECT_FALSE(editor.isStacked());
  editor.setTextScale(1.5);
  EXPECT_TRUE(editor.isStacked());
  QApplication::processEvents();
  auto* first = editor.findChild<QWidget*>(QStringLiteral("teacher-style-pace-1"));
  auto* second = editor.findChild<QWidget*>(QStringLiteral("teacher-style-pace-2"));
  ASSERT_TRUE(first && second);
  EXPECT_GT(second->y(), first->y());
  EXPECT_TRUE(second->property("chosen").toBool()) << "the choice survives the new layout";
}

TEST(TeacherReviewEditorTest, NarrowEditorStacksTheOptionsAndScreenshots) {
  const CourseEvidence evidence{QStringLiteral("CS2040"), QStringLiteral("数据结构"), QStringLiteral("s1"),
                                QStringLiteral("2026-2027 学年第一学期")};
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    for (const int width : {760, 240}) {
      Saves saves;
      TeacherReviewEditor editor(width < 400 ? ZotaAdaptiveModalPresentation::bottomSheet : ZotaAdaptiveModalPresentation::dialog,
                                 std::nullopt, width < 400 ? QList<CourseEvidence>{} : QList<CourseEvidence>{evidence},
                                 saves.callback());
      editor.resize(width, 680);
      editor.show();
      editor.state()->choose(D::rapport, 3);
      QTest::qWait(250);
      auto* first = editor.findChild<QWidget*>(QStringLiteral("teacher-style-pace-1"));
      auto* second = editor.findChild<QWidget*>(QStringLiteral("teacher-style-pace-2"));
      ASSERT_TRUE(first && second);
      testing::waitUntil([&] {
        return first->height() >= 48 && (width < 400 ? second->y() > first->y() : second->y() == first->y());
      }, std::chrono::seconds(20));
      EXPECT_GE(first->height(), 48);
      if (width < 400) {
        EXPECT_GT(second->y(), first->y());
      } else {
        EXPECT_EQ(second->y(), first->y());
      }
      const QString shots = QDir(QStringLiteral(ZOTA_BUILD_DIR)).filePath(QStringLiteral("screenshots"));
      QDir().mkpath(shots);
      QPixmap picture(editor.size());
      picture.fill(appThemeTokensOf(&editor).background);
      editor.render(&picture);
      picture.save(QDir(shots).filePath(QStringLiteral("teacher-review-editor-%1-%2.png").arg(dark ? "dark" : "light").arg(width)));
    }
  }
  applyApplicationTheme(lightThemeData());
}

}  // namespace
}  // namespace zota
