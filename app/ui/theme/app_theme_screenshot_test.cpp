// Renders sample controls in the light and dark themes and saves the screenshots into the build folder
// (ZOTA_BUILD_DIR/screenshots), so the theme can be looked at; checks a few pixels against the tokens.
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/course_accent_color.h"
#include "app/ui/text/translated_text.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zota {
namespace {

// Twelve course colours as swatches.
class PaletteStrip : public QWidget {
 public:
  explicit PaletteStrip(QWidget* parent) : QWidget(parent) { setFixedHeight(28); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The tokens are looked up on every paint, not stored, so the strip uses the nearest theme in
    // force at that moment and needs no handling of theme changes.
    const AppThemeTokens tokens = appThemeTokensOf(this);
    // Eleven gaps of 6 px separate the twelve swatches, and the rest is shared out evenly. A strip
    // 606 px wide gives (606 - 66) / 12 = 45 px each, so the last swatch runs from 11 * 51 = 561
    // to exactly 606. Dividing by 12.0 keeps the fraction at other widths.
    const qreal width = (this->width() - 11 * 6) / 12.0;
    for (int slot = 0; slot < 12; ++slot) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(courseAccentColor(tokens, slot));
      painter.drawRoundedRect(QRectF(slot * (width + 6), 0, width, height()), 8, 8);
    }
  }
};

TranslatedText* text(const QString& source, AppTextStyle style, QWidget* parent) {
  auto* label = new TranslatedText(source, parent);
  label->setTextStyle(style);
  return label;
}

QLabel* statusChip(const QString& source, const QColor& foreground, const QColor& background, QWidget* parent) {
  auto* chip = new TranslatedText(source, parent);
  chip->setTextStyle(AppTextStyle::labelMedium);
  // QColor::name() writes #rrggbb without alpha, so the chip shows both colours as opaque. The
  // colours are fixed in the chip's own sheet when it is made, so a later theme change would not
  // reach them; each variant builds a new sample instead.
  chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 6px 12px;")
                          .arg(foreground.name(), background.name()));
  return chip;
}

// The root owns the whole widget tree. The two plain pointers are borrowed from it for the pixel
// checks and are valid only while the root lives.
struct Sample {
  std::unique_ptr<QWidget> root;
  QPushButton* filledButton = nullptr;
  QFrame* card = nullptr;
};

// The theme must carry tokens, as they are dereferenced without a check; one from
// themeWithoutTokens cannot be passed here. It is applied to the root before any child exists, so
// the children are created with the theme already in force.
Sample buildSample(const AppTheme& theme) {
  Sample sample;
  sample.root = std::make_unique<QWidget>();
  QWidget* root = sample.root.get();
  root->setAutoFillBackground(true);
  applyAppTheme(root, theme);
  const AppThemeTokens tokens = *theme.tokens;
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(tokens.spaceXl, tokens.spaceXl, tokens.spaceXl, tokens.spaceXl);
  layout->setSpacing(tokens.spaceM);

  layout->addWidget(text(QStringLiteral("首页"), AppTextStyle::displaySmall, root));
  layout->addWidget(text(QStringLiteral("剩余 3 天"), AppTextStyle::titleMedium, root));
  auto* body = text(QStringLiteral("将离开 ZOTA.QX 并打开 https://example.com。外部网站可能收集访问和填写的信息，请注意隐私安全，"
                                   "不要提交邮箱密码、验证码或其他登录凭据。"),
                    AppTextStyle::bodyMedium, root);
  body->setWordWrap(true);
  layout->addWidget(body);

  auto* buttons = new QHBoxLayout;
  // A null kind leaves the property unset, which gives the default button look. The property is
  // set before the button is first shown, because style sheet selectors on dynamic properties are
  // not evaluated again by themselves when a value changes later.
  auto addButton = [&](const QString& source, const char* kind) {
    auto* button = new QPushButton(translateAppText(root, source), root);
    if (kind) button->setProperty("zotaButton", QString::fromLatin1(kind));
    buttons->addWidget(button);
    return button;
  };
  addButton(QStringLiteral("关闭通知"), nullptr);
  addButton(QStringLiteral("资源库"), "outlined");
  sample.filledButton = addButton(QStringLiteral("确定"), "filled");
  addButton(QStringLiteral("打开"), "tonal");
  // Shows the disabled state of the filled kind next to the enabled one.
  addButton(QStringLiteral("错误"), "filled")->setEnabled(false);
  auto* icon = new QToolButton(root);
  icon->setText(QStringLiteral("⋯"));
  buttons->addWidget(icon);
  buttons->addStretch();
  layout->addLayout(buttons);

  auto* empty = new QLineEdit(root);
  empty->setPlaceholderText(translateAppText(root, QStringLiteral("邮箱")));
  layout->addWidget(empty);
  auto* filled = new QLineEdit(QStringLiteral("student@zota.edu.cn"), root);
  layout->addWidget(filled);

  sample.card = new QFrame(root);
  sample.card->setProperty("zotaCard", true);
  auto* cardLayout = new QVBoxLayout(sample.card);
  cardLayout->setContentsMargins(tokens.spaceL, tokens.spaceL, tokens.spaceL, tokens.spaceL);
  cardLayout->addWidget(text(QStringLiteral("课表"), AppTextStyle::titleSmall, sample.card));
  cardLayout->addWidget(text(QStringLiteral("3月7日 周五"), AppTextStyle::bodySmall, sample.card));
  auto* divider = new QFrame(sample.card);
  divider->setFrameShape(QFrame::HLine);
  cardLayout->addWidget(divider);
  auto* chips = new QHBoxLayout;
  chips->addWidget(statusChip(QStringLiteral("已同步"), tokens.successForeground, tokens.successBackground, sample.card));
  chips->addWidget(statusChip(QStringLiteral("等待同步"), tokens.warningForeground, tokens.warningBackground, sample.card));
  chips->addWidget(statusChip(QStringLiteral("错误"), tokens.dangerForeground, tokens.dangerBackground, sample.card));
  chips->addWidget(statusChip(QStringLiteral("仅本机"), tokens.infoForeground, tokens.infoBackground, sample.card));
  chips->addStretch();
  cardLayout->addLayout(chips);
  cardLayout->addWidget(new PaletteStrip(sample.card));
  layout->addWidget(sample.card);

  auto* notes = new QPlainTextEdit(root);
  // The height is small for ten lines, so that the scroll bar has something to scroll. In a plain
  // text edit its value counts lines, not pixels, so 2 asks for a position two lines down.
  notes->setPlainText(QStringLiteral("周一\n周二\n周三\n周四\n周五\n周六\n周日\n周一\n周二\n周三"));
  notes->setFixedHeight(120);
  notes->verticalScrollBar()->setValue(2);
  layout->addWidget(notes);
  layout->addStretch();
  root->resize(720, 820);
  return sample;
}

// Showing the root and running the pending events lets layout and styling settle before the
// picture is taken. Without ZOTA_BUILD_DIR the folder is made under the current directory. A
// folder that cannot be created shows up as a failed save, and as that is only an EXPECT, the
// pixel checks still run on the image in memory.
QImage render(const Sample& sample, const QString& fileName) {
  sample.root->show();
  QApplication::processEvents();
  const QImage image = sample.root->grab().toImage();
  const QString folder = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(folder);
  EXPECT_TRUE(image.save(QDir(folder).filePath(fileName))) << fileName.toStdString();
  return image;
}

// The offset is in the widget's logical coordinates, while the grabbed image is in device pixels.
// With a pixel ratio of 2, offset (4, 10) in a widget at (24, 100) becomes (28, 110) in the root
// and (56, 220) in the image. The widget must be the root or one of its descendants, as mapTo
// requires.
QColor pixelAt(const QImage& image, const QWidget* root, const QWidget* widget, QPoint offset) {
  const qreal scale = image.devicePixelRatio();
  const QPoint point = widget->mapTo(root, offset) * scale;
  return image.pixelColor(point);
}

TEST(AppThemeScreenshotTest, LightAndDarkSamples) {
  struct Variant {
    AppTheme theme;
    AppText appText;
    const char* fileName;
  };
  const Variant variants[] = {
      {lightThemeData(), AppText(AppLocale{"zh", {}, "CN"}), "ui_theme_light.png"},
      {darkThemeData(), AppText(AppLocale{"en", {}, {}}), "ui_theme_dark.png"},
  };
  for (const Variant& variant : variants) {
    // The language is set before the sample is built, since button captions and the placeholder
    // are translated once, while building.
    AppTextScope::instance()->setApplicationAppText(variant.appText);
    const Sample sample = buildSample(variant.theme);
    const QImage image = render(sample, QString::fromLatin1(variant.fileName));
    ASSERT_FALSE(image.isNull());
    const AppThemeTokens& tokens = *variant.theme.tokens;
    // This point lies in the root layout's outer margin, where no child covers the background.
    EXPECT_EQ(pixelAt(image, sample.root.get(), sample.root.get(), {4, 4}), tokens.background) << variant.fileName;
    // Half the height keeps clear of the rounded corners, and 4 px from the left edge stays left
    // of the centred caption.
    const QRect button = sample.filledButton->rect();
    EXPECT_EQ(pixelAt(image, sample.root.get(), sample.filledButton, {4, button.height() / 2}), tokens.primary)
        << variant.fileName;
    // The point is in the card's top padding, above its first label and far from the corners.
    EXPECT_EQ(pixelAt(image, sample.root.get(), sample.card, {sample.card->width() / 2, 4}), tokens.surface)
        << variant.fileName;
  }
}

}  // namespace
}  // namespace zota
