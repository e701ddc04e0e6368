// The editor with its toolbars as a person sees them: the wide toolbar above the real editor page with
// each menu and picker open, and the compact bar below it with its "更多" menu, light and dark, saved to
// ZOTA_BUILD_DIR/screenshots. Popups are separate windows, so each is painted over the window's image
// where it opened.
#include "app/mail/screens/compose/compose_toolbar.h"
#include "app/mail/screens/compose/rich_mail_editor.h"

#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/webengine/web_engine_page.h"
#include "app/ui/theme/app_theme.h"
#include "testing/coroutine_runner.h"
#include "testing/web_page_load.h"

#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace zota {
namespace {

const char kSampleBody[] =
    "<p>王老师您好，</p><p>附件是本周的<b>实验报告</b>，请查收。实验中<span style=\"color: rgb(217, 72, 65);\">第三步的数据</span>"
    "与预期有偏差，我在讨论部分做了分析。</p><ul><li>数据表见第 2 页</li><li>误差分析见第 4 页</li></ul>"
    "<table><tbody><tr><th>步骤</th><th>预期</th><th>实测</th></tr><tr><td>1</td><td>12.0</td><td>12.1</td></tr>"
    "<tr><td>3</td><td>8.5</td><td>9.7</td></tr></tbody></table>"
    "<blockquote><p>请大家周五前提交实验报告。</p></blockquote><p>谢谢！<br>李同学</p>";

QImage withPopup(QWidget* window, QWidget* popup) {
  QImage image = window->grab().toImage();
  if (!popup || !popup->isVisible()) return image;
  QPainter painter(&image);
  const QPoint at = window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0)));
  painter.drawImage(at * image.devicePixelRatio(), popup->grab().toImage());
  return image;
}

QString screenshotPath(const QString& name) {
  const QString folder = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(folder);
  return QDir(folder).filePath(name + QStringLiteral(".png"));
}

// The window's image with a blocking menu open: taken from a timer while the menu runs.
QImage withMenuOpen(QWidget* window, ZotaMenuButton* button) {
  QImage image;
  QTimer::singleShot(300, window, [&] {
    QMenu* menu = button->shownMenu();
    image = withPopup(window, menu);
    if (menu) menu->close();
  });
  button->openMenu();
  return image;
}

class ComposeEditorScreenshotTest : public ::testing::Test {
 protected:
  void build(AppBrightness brightness, bool wide) {
    window_ = std::make_unique<QWidget>();
    window_->setAutoFillBackground(true);
    applyAppTheme(window_.get(), brightness == AppBrightness::dark ? darkThemeData() : lightThemeData());
    window_->setGeometry(0, 0, wide ? 1000 : 390, wide ? 540 : 600);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    controller_ = std::make_unique<MailEditorController>(
        MailEditorSnapshot{QString::fromUtf8(kSampleBody), Json{{"type", "doc"}}, {}});
    ComposeToolbarInputs inputs;
    inputs.controller = controller_.get();
    inputs.signature = ComposeSignature::zotaQx;
    RichMailEditorOptions options;
    options.controller = controller_.get();
    if (wide) {
      toolbar_ = new ComposeToolbar(inputs, window_.get());
      layout->addWidget(toolbar_);
    }
    editor_ = new RichMailEditor(std::move(options), window_.get());
    layout->addWidget(editor_, 1);
    if (!wide) {
      compact_ = new ComposeCompactToolbar(inputs, window_.get());
      layout->addWidget(compact_);
    }
    window_->show();
    ASSERT_TRUE(testing::waitUntil([&] { return controller_->isReady(); }, std::chrono::seconds(20)));
    // The caret in the bold words: the toolbar shows bold.
    editor_->page()->runJavaScript(QStringLiteral(
        "(function(){var b=document.querySelector('#editor b');var r=document.createRange();"
        "r.setStart(b.firstChild,2);r.collapse(true);var s=getSelection();s.removeAllRanges();s.addRange(r);"
        "document.getElementById('editor').focus();})()"));
    testing::waitUntil([&] { return controller_->formatState().bold; });
    testing::runEventsFor(600);
  }

  void save(const QImage& image, const QString& name) {
    ASSERT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(image.save(screenshotPath(name)));
  }

  template <typename T = QWidget>
  T* control(const char* key) {
    return window_->findChild<T*>(QString::fromLatin1(key));
  }

  QImage withToolbarPopup(const char* key) {
    QTest::mouseClick(control<QToolButton>(key), Qt::LeftButton);
    testing::waitUntil([&] { return toolbar_->openPopup() != nullptr; }, std::chrono::seconds(20));
    testing::runEventsFor(200);
    const QImage image = withPopup(window_.get(), toolbar_->openPopup());
    if (toolbar_->openPopup()) toolbar_->openPopup()->close();
    testing::runEventsFor(50);
    return image;
  }

  void TearDown() override {
    window_.reset();
    controller_.reset();
  }

  std::unique_ptr<QWidget> window_;
  std::unique_ptr<MailEditorController> controller_;
  QPointer<ComposeToolbar> toolbar_;
  QPointer<ComposeCompactToolbar> compact_;
  QPointer<RichMailEditor> editor_;
};

TEST_F(ComposeEditorScreenshotTest, WideToolbarWithEachMenuOpen) {
  for (const AppBrightness brightness : {AppBrightness::light, AppBrightness::dark}) {
    const QString theme = brightness == AppBrightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
    SCOPED_TRACE(theme.toStdString());
    build(brightness, true);
    const QImage plain = window_->grab().toImage();
    save(plain, QStringLiteral("compose-editor-wide-") + theme);
    // The page follows the app's brightness: its corner below the toolbar has the theme's colour.
    const QColor corner = plain.pixelColor(plain.width() - 4, plain.height() - 4);
    if (brightness == AppBrightness::dark) EXPECT_LT(corner.lightnessF(), 0.2);
    else EXPECT_GT(corner.lightnessF(), 0.9);

    for (const char* key : {"compose-toolbar-kiwo", "compose-toolbar-insert", "compose-toolbar-font-size",
                            "compose-toolbar-signature"}) {
      save(withMenuOpen(window_.get(), control<ZotaMenuButton>(key)),
           QStringLiteral("compose-editor-wide-%1-%2").arg(QString::fromLatin1(key).section(u'-', 2), theme));
    }
    for (const char* key : {"compose-toolbar-font", "compose-toolbar-color", "compose-toolbar-more"}) {
      save(withToolbarPopup(key),
           QStringLiteral("compose-editor-wide-%1-%2").arg(QString::fromLatin1(key).section(u'-', 2), theme));
    }
    // Inside the table the more panel's table menu applies.
    editor_->page()->runJavaScript(QStringLiteral(
        "(function(){var c=document.querySelector('#editor td');var r=document.createRange();r.selectNodeContents(c);"
        "r.collapse(true);var s=getSelection();s.removeAllRanges();s.addRange(r);})()"));
    ASSERT_TRUE(testing::waitUntil([&] { return controller_->formatState().table; }));
    testing::runEventsFor(100);
    QTest::mouseClick(control<QToolButton>("compose-toolbar-more"), Qt::LeftButton);
    testing::waitUntil([&] { return toolbar_->openPopup() != nullptr; }, std::chrono::seconds(20));
    testing::runEventsFor(200);
    ASSERT_TRUE(toolbar_->openPopup());
    auto* table = toolbar_->openPopup()->findChild<ZotaMenuButton*>(QStringLiteral("compose-more-table"));
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->isEnabled());
    QImage nested;
    QTimer::singleShot(300, window_.get(), [&] {
      nested = withPopup(window_.get(), toolbar_->openPopup());
      QPainter painter(&nested);
      if (QMenu* menu = table->shownMenu()) {
        painter.drawImage(window_->mapFromGlobal(menu->mapToGlobal(QPoint(0, 0))), menu->grab().toImage());
        menu->close();
      }
    });
    table->openMenu();
    save(nested, QStringLiteral("compose-editor-wide-more-table-") + theme);
    if (toolbar_->openPopup()) toolbar_->openPopup()->close();
    window_.reset();
  }
}

TEST_F(ComposeEditorScreenshotTest, NarrowEditorWithTheCompactMoreMenu) {
  for (const AppBrightness brightness : {AppBrightness::light, AppBrightness::dark}) {
    const QString theme = brightness == AppBrightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
    SCOPED_TRACE(theme.toStdString());
    build(brightness, false);
    save(window_->grab().toImage(), QStringLiteral("compose-editor-narrow-") + theme);
    save(withMenuOpen(window_.get(), compact_->moreButton()), QStringLiteral("compose-editor-narrow-more-") + theme);
    window_.reset();
  }
}

}  // namespace
}  // namespace zota
