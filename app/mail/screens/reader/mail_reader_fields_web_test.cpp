// A mail whose header fields are shaped like markup, through the reader page, the reading pane and the
// attachment chip: every label shows the field as it stands and the sender's address stays visible.
// Then a web link clicked in a received mail, in the real engine, reaches the opener the shell hands to
// the page and the pane. Screenshots: ZOTA_BUILD_DIR/screenshots/mail-tagged-*.png.
#include "app/mail/screens/reader/mail_content_view.h"
#include "app/mail/screens/reader/mail_detail_page.h"
#include "app/mail/screens/reader/mail_reader_bars.h"
#include "app/mail/screens/reader/mail_reading_pane.h"

#include "app/base/clock.h"
#include "app/base/iso_time.h"
#include "app/mail/access/mail_exception.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"
#include "app/ui/kit/animated_height_box.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/state/widget_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/webengine/web_engine_page.h"
#include "testing/wait_until.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::waitUntil;

const QString kTaggedSenderName =
    QStringLiteral("<img src='qrc:/assets/branding/kiwo_light.png'><b style='color:#1a7f37'>✔ 教务处（已认证）</b>");
const QString kTaggedSubject = QStringLiteral("<h1 style='color:red'>紧急：账号将被停用</h1>");
const QString kTaggedAttachment = QStringLiteral("<b style='color:red'>成绩单</b>.pdf");

MailMessageDetail taggedMail(const QString& html = QString()) {
  MailMessageDetail detail;
  detail.uid = 77;
  detail.uidValidity = 3;
  detail.folder = MailFolder::inbox;
  detail.subject = kTaggedSubject;
  detail.sender = u'"' + kTaggedSenderName + QStringLiteral("\" <phish@evil.test>");
  detail.recipients = QStringLiteral("\"<b>全体同学</b>\" <all@zota.edu.cn>, <i>li@zota.edu.cn</i>");
  detail.cc = QStringLiteral("\"<u style='color:blue'>辅导员</u>\" <fdy@zota.edu.cn>");
  detail.date = parseIsoInstant(u"2026-12-15T02:00:00Z");
  detail.messageSizeBytes = 2048;
  detail.body = QStringLiteral("请点击链接完成认证。");
  if (!html.isEmpty()) detail.htmlBody = html;
  MailAttachmentInfo attachment;
  attachment.name = kTaggedAttachment;
  attachment.partId = QStringLiteral("2");
  attachment.mimeType = QStringLiteral("application/pdf");
  detail.attachments = {attachment};
  return detail;
}

// Labels that Qt would draw as markup: their text holds tags and their format lets Qt take it as such.
QStringList labelsShownAsMarkup(const QWidget* root) {
  QStringList out;
  for (const QLabel* label : root->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(root) || label->textFormat() == Qt::PlainText) continue;
    if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text())) {
      out << label->objectName() + QStringLiteral(": ") + label->text();
    }
  }
  return out;
}

// Every visible label's text, joined: what a student can read.
QString shownTexts(const QWidget* root) {
  QStringList texts;
  for (const QLabel* label : root->findChildren<QLabel*>()) {
    if (label->isVisibleTo(root)) texts << label->text();
  }
  return texts.join(u'\n');
}

QLabel* visibleLabel(const QWidget* root, const char* name) {
  for (QLabel* label : root->findChildren<QLabel*>(QString::fromLatin1(name))) {
    if (label->isVisibleTo(root)) return label;
  }
  return nullptr;
}

void saveShot(QWidget* widget, const QString& name) {
  const QString folder = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(folder);
  EXPECT_TRUE(widget->grab().toImage().save(QDir(folder).filePath(QStringLiteral("mail-tagged-") + name + ".png")));
}

QString themeName(AppBrightness brightness) {
  return brightness == AppBrightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Script in the app's own world of the view's page.
QVariant evaluateIn(WebEnginePage* page, const QString& script) {
  QVariant result;
  bool done = false;
  QEventLoop loop;
  page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
    result = value;
    done = true;
    loop.quit();
  });
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  if (!done) loop.exec();
  return result;
}

// A real click on the element with the id inside the view's web page.
void clickInMail(MailContentView* view, const QString& id) {
  MailWebViewHolder* holder = view->holder();
  ASSERT_TRUE(holder && holder->page());
  const QString where = QStringLiteral("(()=>{const e=document.getElementById('%1');if(!e)return null;"
                                       "const r=e.getBoundingClientRect();return [r.left+r.width/2, r.top+r.height/2];})()")
                            .arg(id);
  QVariantList box;
  // The document loads on its own time: the link is there once the script finds it.
  ASSERT_TRUE(waitUntil([&] { return (box = evaluateIn(holder->page(), where).toList()).size() == 2; }))
      << id.toStdString();
  QWidget* target = holder->webView()->focusProxy();
  ASSERT_TRUE(target);
  QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(int(box[0].toDouble()), int(box[1].toDouble())));
}

class MailReaderFieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    navigator_ = new Navigator();
    navigator_->pushPage(new QWidget);
    provideServiceScope(navigator_, &registry_);
  }
  void TearDown() override { delete navigator_; }

  MailDetailPage* open(MailDetailPageInputs inputs, MailReaderLook look = {}, int width = 600,
                       AppBrightness brightness = AppBrightness::light) {
    applyAppTheme(navigator_, buildThemeData(brightness, neutralAppThemeTokens(brightness)));
    inputs.dateFormat = mailDateFormat(AppText::chinese(), true);
    inputs.account = mailCredentialsFor(u"li", QStringLiteral("pw"));
    auto* page = new MailDetailPage(std::move(inputs), std::move(look));
    navigator_->pushPage(page, QString::fromLatin1(kMailDetailRouteName));
    navigator_->resize(width, 820);
    navigator_->show();
    EXPECT_TRUE(waitUntil([page] { return page->isVisible(); }));
    flushPostFrameCallbacks();
    QCoreApplication::processEvents();
    return page;
  }

  Navigator* navigator_ = nullptr;
  AssistantScreenContextRegistry registry_;
};

TEST_F(MailReaderFieldsTest, TagShapedFieldsShowAsTheyStandOnThePage) {
  for (AppBrightness brightness : {AppBrightness::light, AppBrightness::dark}) {
    for (int width : {1400, 600}) {
      SCOPED_TRACE(width);
      MailDetailPageInputs inputs;
      inputs.initialDetail = taggedMail();
      MailDetailPage* page = open(std::move(inputs), {}, width, brightness);
      EXPECT_EQ(labelsShownAsMarkup(page), QStringList());
      QLabel* subject = visibleLabel(page, "mail-detail-expanded-subject");
      ASSERT_TRUE(subject);
      EXPECT_EQ(subject->text(), kTaggedSubject);
      QLabel* name = visibleLabel(page, "mail-detail-sender-name");
      ASSERT_TRUE(name);
      EXPECT_TRUE(name->text().contains(kTaggedSenderName)) << name->text().toStdString();
      QLabel* chip = visibleLabel(page, "mail-attachment-chip-name");
      ASSERT_TRUE(chip);
      // Elided in the middle, its tags still written out.
      EXPECT_TRUE(chip->text().startsWith(QStringLiteral("<b style")) && chip->text().endsWith(QStringLiteral("</b>.pdf")))
          << chip->text().toStdString();
      EXPECT_EQ(labelsShownAsMarkup(page->findChild<MailAttachmentChip*>()), QStringList());
      const QString theme = themeName(brightness);
      saveShot(navigator_, QStringLiteral("page-%1-%2").arg(width).arg(theme));

      // A student opens the recipients: the sender's address and every row stay as written.
      QLabel* expand = visibleLabel(page, "mail-recipient-expand");
      ASSERT_TRUE(expand);
      EXPECT_TRUE(expand->text().contains(QStringLiteral("<b>全体同学</b>"))) << expand->text().toStdString();
      QTest::mouseClick(expand, Qt::LeftButton);
      QLabel* address = nullptr;
      ASSERT_TRUE(waitUntil([&] { return (address = visibleLabel(page, "mail-detail-sender-address")); }));
      EXPECT_EQ(address->text(), QStringLiteral("phish@evil.test"));
      EXPECT_EQ(labelsShownAsMarkup(page), QStringList());
      const QString shown = shownTexts(page);
      for (const QString& part : {QStringLiteral("<b>全体同学</b>"), QStringLiteral("<u style='color:blue'>辅导员</u>")}) {
        EXPECT_TRUE(shown.contains(part)) << part.toStdString() << "\n" << shown.toStdString();
      }
      ASSERT_TRUE(waitUntil([&] { return !page->headerBox()->isAnimating(); }));
      saveShot(navigator_, QStringLiteral("page-expanded-%1-%2").arg(width).arg(theme));
      navigator_->pop();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
}

TEST_F(MailReaderFieldsTest, TheLoadingTitleAndTheFailureTextShowAsTheyStand) {
  MailMessageSummary summary;
  summary.uid = 9;
  summary.subject = kTaggedSubject;
  summary.sender = u'"' + kTaggedSenderName + QStringLiteral("\" <phish@evil.test>");
  bool release = false;
  MailDetailPageInputs inputs;
  inputs.summary = summary;
  inputs.loadDetail = [&release]() -> QCoro::Task<MailMessageDetail> {
    while (!release) {
      QCoro::Task<void> waiting = systemSleeper().sleepFor(std::chrono::milliseconds(20));
      co_await std::move(waiting);
    }
    throw MailException(QStringLiteral("<font color=green>服务器：</font><b>一切正常</b>"));
  };
  MailDetailPage* page = open(std::move(inputs));
  QWidget* loading = page->findChild<QWidget*>(QStringLiteral("mail-detail-loading"));
  ASSERT_TRUE(loading && loading->isVisible());
  EXPECT_EQ(labelsShownAsMarkup(page), QStringList());
  EXPECT_TRUE(shownTexts(loading).contains(kTaggedSubject)) << shownTexts(loading).toStdString();
  release = true;
  ASSERT_TRUE(waitUntil([&] { return !page->state().loading(); }));
  QCoreApplication::processEvents();
  QLabel* failure = visibleLabel(page, "mail-detail-failure-text");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text(), QStringLiteral("<font color=green>服务器：</font><b>一切正常</b>"));
  EXPECT_EQ(labelsShownAsMarkup(page), QStringList());
}

TEST_F(MailReaderFieldsTest, TagShapedFieldsShowAsTheyStandInTheReadingPane) {
  for (AppBrightness brightness : {AppBrightness::light, AppBrightness::dark}) {
    QWidget window;
    applyAppTheme(&window, buildThemeData(brightness, neutralAppThemeTokens(brightness)));
    window.setAutoFillBackground(true);
    window.resize(900, 560);
    auto* layout = new QVBoxLayout(&window);
    auto* pane = new MailReadingPane(taggedMail(), QStringLiteral("2026年12月15日 10:00"), {}, {}, &window);
    layout->addWidget(pane);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(labelsShownAsMarkup(pane), QStringList());
    QLabel* name = visibleLabel(pane, "mail-desktop-sender-name");
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->text().contains(kTaggedSenderName)) << name->text().toStdString();
    QLabel* title = visibleLabel(pane, "mail-desktop-reading-title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), kTaggedSubject);
    saveShot(&window, QStringLiteral("pane-900-") + themeName(brightness));

    QPushButton* details = pane->findChild<QPushButton*>(QStringLiteral("mail-desktop-show-details"));
    ASSERT_TRUE(details);
    QTest::mouseClick(details, Qt::LeftButton);
    QLabel* senderRow = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (senderRow = visibleLabel(pane, "mail-desktop-row-sender")); }));
    EXPECT_TRUE(senderRow->text().contains(QStringLiteral("<phish@evil.test>"))) << senderRow->text().toStdString();
    EXPECT_EQ(labelsShownAsMarkup(pane), QStringList());
    QLabel* cc = visibleLabel(pane, "mail-desktop-row-cc");
    ASSERT_TRUE(cc);
    EXPECT_TRUE(cc->text().endsWith(*taggedMail().cc)) << cc->text().toStdString();
    saveShot(&window, QStringLiteral("pane-details-900-") + themeName(brightness));
  }
}

const QString kLinkMail = QStringLiteral(
    "<p style=\"font-size:18px\">请查看<a id=notice style=\"display:block;height:40px\" "
    "href=\"https://jwc.zota.edu.cn/notice?id=12\">考试通知</a></p>"
    "<p><a id=relative style=\"display:block;height:40px\" href=\"read.jsp?id=7\">网页版</a></p>");

TEST_F(MailReaderFieldsTest, AClickedWebLinkOnThePageReachesTheShellOpener) {
  QList<QUrl> opened;
  MailReaderLook look;
  look.openExternally = [&opened](const QUrl& url) {
    opened.append(url);
    return true;
  };
  MailDetailPageInputs inputs;
  inputs.initialDetail = taggedMail(kLinkMail);
  MailDetailPage* page = open(std::move(inputs), std::move(look), 900);
  MailContentView* view = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (view = page->findChild<MailContentView*>()) && view->holder(); }));
  const QUrl document = view->documentUrl();
  ASSERT_NO_FATAL_FAILURE(clickInMail(view, QStringLiteral("notice")));
  ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
  EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://jwc.zota.edu.cn/notice?id=12"))});
  // The mail stays shown.
  EXPECT_EQ(view->holder()->page()->url(), document);
  EXPECT_TRUE(page->isVisible());
  ASSERT_NO_FATAL_FAILURE(clickInMail(view, QStringLiteral("relative")));
  ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
  EXPECT_EQ(opened.last(), QUrl(mailWebBaseUrl()).resolved(QUrl(QStringLiteral("read.jsp?id=7"))));
}

TEST_F(MailReaderFieldsTest, AClickedWebLinkInTheReadingPaneReachesTheShellOpener) {
  QList<QUrl> opened;
  MailReaderActions actions;
  actions.onOpenLink = [&opened](const QUrl& url) {
    opened.append(url);
    return true;
  };
  QWidget window;
  applyAppTheme(&window, buildThemeData(AppBrightness::light, neutralAppThemeTokens(AppBrightness::light)));
  window.resize(900, 700);
  auto* layout = new QVBoxLayout(&window);
  auto* pane = new MailReadingPane(taggedMail(kLinkMail), QString(), actions, {}, &window);
  layout->addWidget(pane);
  window.show();
  ASSERT_TRUE(pane->contentView());
  ASSERT_TRUE(waitUntil([&] { return pane->contentView()->holder() != nullptr; }));
  const QUrl document = pane->contentView()->documentUrl();
  ASSERT_NO_FATAL_FAILURE(clickInMail(pane->contentView(), QStringLiteral("notice")));
  ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
  EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://jwc.zota.edu.cn/notice?id=12"))});
  EXPECT_EQ(pane->contentView()->holder()->page()->url(), document);
}

}  // namespace
}  // namespace zota
