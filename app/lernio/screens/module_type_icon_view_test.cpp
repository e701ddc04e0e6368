#include "app/lernio/screens/module_type_icon_view.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

namespace zota {
namespace {

TEST(ModuleTypeTest, NormalisesThePlatformsTypeNames) {
  struct Case {
    QString primary;
    QString fallback;
    QString type;
  };
  const Case cases[] = {
      {" mod_Assignments ", {}, "assign"},
      {"assignment", {}, "assign"},
      {"", "quizzes", "quiz"},
      {"  ", "Forums", "forum"},
      {"file", {}, "resource"},
      {"resources", {}, "resource"},
      {"folders", {}, "folder"},
      {"pages", {}, "page"},
      {"LINK", {}, "url"},
      {"urls", "quiz", "url"},
      {"mod_attendance", {}, "attendance"},
      // Aliases match whole names only, after "mod_" is gone.
      {"assignmentx", {}, "assignmentx"},
      {"mod_mod_quiz", {}, "mod_quiz"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalizeModuleType(c.primary, c.fallback), c.type) << c.primary.toStdString() << "|" << c.fallback.toStdString();
  }
}

TEST(ModuleTypeTest, LabelsAndIconFilesOfTheKnownTypes) {
  struct Case {
    QString type;
    QString label;
    bool hasFile;
  };
  const Case cases[] = {
      {"assign", "作业", true},     {"quiz", "测验", true},        {"forum", "论坛", true},
      {"resource", "资源", true},   {"folder", "文件夹", true},    {"choice", "投票", true},
      {"mediasite", "视频", false}, {"page", "页面", true},        {"url", "链接", true},
      {"book", "图书", true},       {"feedback", "反馈", true},    {"lesson", "互动课程", true},
      {"workshop", "工作坊", true}, {"survey", "调查", true},      {"wiki", "协作页面", true},
      {"glossary", "词汇表", true}, {"scorm", "学习包", true},     {"imscp", "内容包", true},
      {"data", "数据库", true},     {"lti", "外部工具", true},     {"label", "文本与媒体", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type.toStdString());
    EXPECT_EQ(moduleTypeIcon(c.type, "其他"), c.label);
    const auto asset = moduleIconAsset(c.type);
    ASSERT_EQ(asset.has_value(), c.hasFile);
    if (!asset) continue;
    EXPECT_EQ(*asset, "assets/moodle/" + c.type + ".svg");
    // Every listed file is really there and is a drawing that paints something.
    EXPECT_TRUE(QFile::exists(moduleIconResourcePath(*asset)));
    const QImage image = ModuleTypeIconView(c.type, {}, 24, Qt::black).renderedPixmap().toImage();
    bool painted = false;
    for (int y = 0; y < image.height() && !painted; ++y) {
      for (int x = 0; x < image.width() && !painted; ++x) painted = qAlpha(image.pixel(x, y)) > 0;
    }
    EXPECT_TRUE(painted);
  }
  EXPECT_EQ(moduleTypeIcon(" mod_Assignments "), "作业");
  EXPECT_EQ(*moduleIconAsset(" mod_Assignments "), "assets/moodle/assign.svg");
}

TEST(ModuleTypeTest, AnUnknownTypeIsLabelledByItsFallbackOrAsAnActivity) {
  EXPECT_EQ(moduleTypeIcon("attendance", "  签到活动 "), "签到活动");
  EXPECT_EQ(moduleTypeIcon("attendance", "   "), "活动");
  EXPECT_EQ(moduleTypeIcon("attendance"), "活动");
  EXPECT_FALSE(moduleIconAsset("attendance", "签到活动"));
}

// The colour of every painted pixel, and how many there are.
struct PaintedPixels {
  int count = 0;
  bool allOfColour = true;
};
PaintedPixels paintedPixels(const QImage& image, const QColor& colour) {
  PaintedPixels result;
  const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < plain.height(); ++y) {
    for (int x = 0; x < plain.width(); ++x) {
      const QRgb pixel = plain.pixel(x, y);
      if (qAlpha(pixel) == 0) continue;
      ++result.count;
      // Edge pixels are partly transparent; un-premultiplying them may be off by a unit or two.
      if (qAlpha(pixel) > 64 && (std::abs(qRed(pixel) - colour.red()) > 3 || std::abs(qGreen(pixel) - colour.green()) > 3 ||
                                 std::abs(qBlue(pixel) - colour.blue()) > 3)) {
        result.allOfColour = false;
      }
    }
  }
  return result;
}

TEST(ModuleTypeIconViewTest, PaintsTheDrawingOrTheGlyphInTheGivenColour) {
  const QColor accent("#D9480F");
  struct Case {
    QString primary;
    ModuleTypeIconView::Glyph glyph;
  };
  const Case cases[] = {
      {"mod_Assignments ", ModuleTypeIconView::Glyph::file},
      {"mediasite", ModuleTypeIconView::Glyph::video},
      {"attendance", ModuleTypeIconView::Glyph::generic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.primary.toStdString());
    ModuleTypeIconView view(c.primary, {}, 17, accent);
    EXPECT_EQ(view.glyph(), c.glyph);
    EXPECT_EQ(view.size(), QSize(17, 17));
    const PaintedPixels pixels = paintedPixels(view.renderedPixmap(2.0).toImage(), accent);
    EXPECT_GT(pixels.count, 20);
    EXPECT_TRUE(pixels.allOfColour);
  }
  // The video and the generic glyphs differ, and a new colour repaints.
  ModuleTypeIconView video("mediasite", {}, 17, accent);
  ModuleTypeIconView generic("attendance", {}, 17, accent);
  EXPECT_NE(video.renderedPixmap().toImage(), generic.renderedPixmap().toImage());
  video.setColor(Qt::blue);
  EXPECT_TRUE(paintedPixels(video.renderedPixmap().toImage(), Qt::blue).allOfColour);
}

}  // namespace
}  // namespace zota
