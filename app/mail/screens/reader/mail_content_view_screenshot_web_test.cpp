// The mail view's renderings of a newsletter, a plain mail and a mail with an inline picture: light,
// dark and dark with the original style, wide and narrow, saved to ZOTA_BUILD_DIR/screenshots. The dark
// renderings must be dark: no white boxes left from the mail's own styles.
#include "app/mail/screens/reader/mail_content_view.h"

#include "app/ui/theme/app_theme.h"
#include "testing/image_bytes.h"
#include "testing/web_page_load.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace zota {
namespace {

// Paints a 640 by 360 gradient with a centred caption and returns it as a PNG inside a data: URL,
// so the mail carries its picture and needs neither a file nor the network.
QString pictureDataUrl() {
  QImage image(640, 360, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 640, 360);
  gradient.setColorAt(0, QColor(0x2f, 0x6f, 0xb5));
  gradient.setColorAt(1, QColor(0xf0, 0xa3, 0x3c));
  painter.fillRect(image.rect(), gradient);
  painter.setPen(Qt::white);
  painter.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 40));
  painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("校园开放日"));
  // Painting has to be finished before the image is encoded on the next line.
  painter.end();
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(testing::encodedImage(image).toBase64());
}

// Sets colours in several ways at once: style sheet rules, inline style attributes, bgcolor
// attributes, three and six digit hex values and border shorthands. A dark rendering that misses
// one of these leaves a light box behind, which the white share then shows.
const QString kNewsletter = QStringLiteral(R"(<html><head><style>
body { background: #f4f4f4; color: #333333; font-family: Arial, sans-serif; }
.wrap { background-color: #ffffff; border: 1px solid #e5e5e5; margin: 0 auto; max-width: 600px; }
.banner { background: #3366cc; color: #ffffff; padding: 24px; font-size: 22px; }
.note { background-color: #fff8e1; border-left: 4px solid #f0a33c; padding: 12px; color: #5d4037; }
a.button { background: #1a73e8; color: #fff; padding: 8px 16px; border-radius: 4px; text-decoration: none; }
.footer { color: #999; font-size: 12px; }
</style></head><body>
<table class="wrap" width="100%" cellpadding="0" cellspacing="0" bgcolor="#ffffff">
<tr><td class="banner">教务处 · 本周通知</td></tr>
<tr><td style="padding: 20px; color: #222">
<h2 style="color:#1a1a1a">期末考试安排已发布</h2>
<p>各位同学：2026 年秋季学期期末考试安排已在教务系统发布，请登录查看个人考试时间与考场。</p>
<div class="note">提示：请携带学生证和身份证，提前 15 分钟到达考场。</div>
<p style="margin-top:18px"><a class="button" href="https://mis.campus.test/exams">查看考试安排</a></p>
<table width="100%" style="border-collapse:collapse; margin-top: 16px">
<tr style="background:#eeeeee"><th align="left">课程</th><th align="left">时间</th></tr>
<tr><td style="border-bottom:1px solid #ddd">高等数学</td><td style="border-bottom:1px solid #ddd">1 月 8 日 09:00</td></tr>
<tr bgcolor="#fafafa"><td>大学英语</td><td>1 月 9 日 14:00</td></tr>
</table>
<p class="footer">本邮件由系统自动发送，请勿直接回复。</p>
</td></tr></table></body></html>)");

// Has no style sheet and almost no colours, just the quote's border and its purple text. The page
// and text colours therefore come from the view, not from the mail.
const QString kPlainMail = QStringLiteral(
    "<div>王老师您好，</div><div><br></div><div>附件是本周的实验报告，请查收。实验中第三步的数据与预期有偏差，"
    "我在报告的讨论部分做了分析。</div><div><br></div><div>谢谢！<br>李同学</div>"
    "<blockquote style=\"margin:0 0 0 .8ex;border-left:1px #ccc solid;padding-left:1ex\">"
    "<div style=\"color:#500050\">在 2026-12-10，王老师 写道：<br>请大家周五前提交实验报告。</div></blockquote>");

// The picture is declared 640 wide, which fits the wide rendering of 900 but is broader than the
// narrow one of 380.
QString inlineImageMail() {
  return QStringLiteral("<p>同学们好，开放日的海报如下，欢迎转发：</p><p><img src=\"%1\" width=\"640\"></p>"
                        "<p style=\"color:#666\">学生会宣传部</p>")
      .arg(pictureDataUrl());
}

// Holds the two tools of the screenshot test: one draws a mail in a themed window, saves it and
// hands back the pixels, the other measures how much of such a picture is near white.
class MailScreenshotTest : public ::testing::Test {
 protected:
  // Runs the whole life of one view: theme the window, set the mail, show, wait for the load, grab
  // and save. The result is a null image when the view has no page, so callers have to check
  // before they read pixels.
  QImage render(const QString& html, AppBrightness brightness, bool original, int width, const QString& name) {
    QWidget window;
    window.setAutoFillBackground(true);
    applyAppTheme(&window, buildThemeData(brightness, neutralAppThemeTokens(brightness)));
    // The window is the parent and lives on the stack, so the view is deleted with it when the
    // method returns.
    auto* view = new MailContentView({QStringLiteral("https://mail.campus.test/"), {}}, &window);
    view->setContent(html, original);
    window.resize(width, 760);
    // There is no layout in the window, so the view is given the same size by hand.
    view->resize(width, 760);
    window.show();
    MailWebViewHolder* holder = view->holder();
    EXPECT_TRUE(holder && holder->page());
    // The expectation above only records a failure and goes on, and an ASSERT cannot be used in a
    // method that returns a value, so the early return is written out.
    if (!holder || !holder->page()) return {};
    EXPECT_TRUE(testing::waitForLoadFinished(holder->page()));
    // A finished load does not mean that the page has been painted, so the grab waits a little
    // longer.
    testing::runEventsFor(700);
    const QImage image = view->grab().toImage();
    // Without the environment variable the pictures land below the current directory.
    const QString folder = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    return image;
  }

  // The share of pixels that are near white.
  static double whiteShare(const QImage& image) {
    // Looks at every second pixel in both directions, which is a quarter of the picture and enough
    // for a share.
    qint64 white = 0;
    for (int y = 0; y < image.height(); y += 2) {
      for (int x = 0; x < image.width(); x += 2) {
        // Lightness is the mean of the highest and lowest channel, so pale tints count too:
        // #fff8e1 gives (255 + 225) / 2 / 255, about 0.94.
        if (image.pixelColor(x, y).lightnessF() > 0.9) ++white;
      }
    }
    // The added ones keep the divisor above zero even for a null image. An all-white picture of
    // 900 by 760 gives 171000 / 171831, about 0.995.
    return double(white) / (double(image.height() / 2 + 1) * (image.width() / 2 + 1));
  }
};

// Three mails at two widths in three styles make 18 pictures, each with its own file name built
// from the stem and the style.
TEST_F(MailScreenshotTest, MailsInLightDarkAndOriginalStyle) {
  struct Mail {
    const char* name;
    QString html;
  };
  const Mail mails[] = {{"newsletter", kNewsletter}, {"plain", kPlainMail}, {"inline-image", inlineImageMail()}};
  for (const Mail& mail : mails) {
    for (int width : {900, 380}) {
      SCOPED_TRACE(std::string(mail.name) + " " + std::to_string(width));
      const QString stem = QStringLiteral("mail-%1-%2").arg(QLatin1String(mail.name), width > 500 ? u"wide" : u"narrow");
      const QImage light = render(mail.html, AppBrightness::light, false, width, stem + QStringLiteral("-light"));
      const QImage dark = render(mail.html, AppBrightness::dark, false, width, stem + QStringLiteral("-dark"));
      // The theme stays dark here and only the original style is switched on, so the corner must
      // be light although the app around it is dark.
      const QImage original = render(mail.html, AppBrightness::dark, true, width, stem + QStringLiteral("-dark-original"));
      ASSERT_FALSE(dark.isNull());
      // The page's own corner shows the theme's page colour.
      EXPECT_LT(dark.pixelColor(2, 2).lightnessF(), 0.15);
      EXPECT_GT(light.pixelColor(2, 2).lightnessF(), 0.9);
      EXPECT_GT(original.pixelColor(2, 2).lightnessF(), 0.9);
      // The limit is not zero because light text counts as near white: #f2f3f5 has a lightness of
      // about 0.95. A white box left from the mail would cover far more than three percent.
      EXPECT_LT(whiteShare(dark), 0.03);
      EXPECT_GT(whiteShare(light), 0.5);
    }
  }
}

}  // namespace
}  // namespace zota
