// Hostile mail in the real web engine, shown by the mail view itself: nothing runs, nothing but the
// document is requested, nothing navigates, and clicked web links reach the opener only.
#include "app/mail/screens/reader/mail_content_view.h"

#include "app/mail/reading/fetched_message.h"
#include "app/mail/reading/mail_corpus_rows.h"
#include "app/mail/reading/mail_message_conversion.h"
#include "app/ui/webengine/web_engine_page.h"
#include "app/ui/webengine/web_engine_schemes.h"
#include "testing/web_page_load.h"
#include "testing/wait_until.h"

#include <QApplication>
#include <QEventLoop>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace zota {
namespace {

// The trailing slash matters when relative links are resolved: with it, read.jsp?id=7 lands below
// /webmail/, without it the last path part would be replaced.
const QString kBase = QStringLiteral("https://mail.school.test/webmail/");

// Gives the bare picture when the size asked for is no larger than it, as with 0. For padding, ask
// for at least 12 bytes more than the bare picture, the room that the extra chunk's own frame
// takes.
QString pngDataUrl(int bytes) {
  // A 1x1 PNG padded with a private chunk to the size asked for.
  QByteArray png = QByteArray::fromBase64(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
  if (bytes > png.size()) {
    // A PNG must end with its IEND chunk, which is 12 bytes: length, type and checksum with no
    // data. It is cut off here and put back after the padding.
    const QByteArray iend = png.right(12);
    png.chop(12);
    // The 24 is 12 bytes for the new chunk's length, type and checksum and 12 for IEND, which goes
    // back on, so the result is exactly the size asked for.
    const int padding = bytes - png.size() - 24;
    QByteArray chunk;
    const quint32 length = quint32(padding);
    // PNG stores a chunk's length with the high byte first, and it counts the data alone, not the
    // type or checksum.
    chunk.append(char(length >> 24)).append(char(length >> 16)).append(char(length >> 8)).append(char(length));
    // The lower case first letter marks the chunk as one that decoders may skip. The explicit 4 is
    // needed because the bytes are zeros and a plain string would end at the first.
    chunk.append("prVt").append(QByteArray(padding, 'x')).append("\0\0\0\0", 4);  // an ancillary chunk
    png += chunk + iend;
  }
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// Keeps one view with a recording opener, the links it was given and the console lines of its
// page. Tests call show first, then click or evaluate, and finish with the expectations on URL,
// title and requests.
class MailContentViewWebTest : public ::testing::Test {
 protected:
  // Also called by tests inside their loops to replace the view with a new one. It does not clear
  // the recorded links or console lines, so a test that needs them empty clears them itself.
  void SetUp() override {
    // Records the link instead of launching a browser, so the tests can compare what would have
    // been opened.
    view_ = std::make_unique<MailContentView>(MailContentView::Options{kBase, [this](const QUrl& url) {
                                                opened_.append(url);
                                                return true;
                                              }});
    view_->resize(800, 900);
  }

  static void wait(int ms) { testing::runEventsFor(ms); }

  // Shows the mail, waits for its load and a quiet spell for late loads and timers.
  void show(const QString& html) {
    view_->setContent(html, false);
    view_->show();
    MailWebViewHolder* holder = view_->holder();
    // A failed ASSERT leaves only this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop the test too.
    ASSERT_TRUE(holder && holder->page());
    // Connected on each call, because the page belongs to a holder that new content may replace.
    QObject::connect(holder->page(), &WebEnginePage::consoleMessageLogged,
            [this](const QString& message) { console_.append(message); });
    ASSERT_TRUE(testing::waitForLoadFinished(holder->page()));
    wait(300);
  }

  WebEnginePage* page() const { return view_->holder()->page(); }

  // Script in the app's own world, which the page's switch does not reach.
  QVariant evaluate(const QString& script) {
    // Turns the engine's asynchronous answer into a return value by running a local event loop
    // until the callback comes. After five seconds without one, the result is an invalid QVariant.
    QVariant result;
    bool done = false;
    QEventLoop loop;
    page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
      result = value;
      done = true;
      loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    // If the answer has already arrived, its quit came before the loop was running and had no
    // effect, so the loop must not be entered.
    if (!done) loop.exec();
    return result;
  }

  // Asks the page for the middle of the element and sends a real mouse click there. The box is
  // relative to the visible area, so the element has to be in view without scrolling.
  void click(const QString& id) {
    const QVariantList box =
        evaluate(QStringLiteral("(()=>{const r=document.getElementById('%1').getBoundingClientRect();"
                                "return [r.left+r.width/2, r.top+r.height/2];})()")
                     .arg(id))
            .toList();
    // An unknown id makes the script fail, which gives an empty list here, so the message names
    // the id.
    ASSERT_EQ(box.size(), 2) << id.toStdString();
    // The web view passes its input to an inner widget, its focus proxy, so the click has to be
    // sent to that one.
    QWidget* target = view_->holder()->webView()->focusProxy();
    ASSERT_TRUE(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(int(box[0].toDouble()), int(box[1].toDouble())));
    wait(400);
  }

  // What the view requested beyond its document; cid: references are refused unseen by the network (the
  // policy lets them through, no handler serves them).
  QStringList requestsBeyondInline() const {
    // The document's own URL stays in the list, so a mail that asked for nothing else gives
    // exactly one entry.
    QStringList out;
    for (const QString& url : view_->holder()->requestGuard()->seenRequests()) {
      if (!url.startsWith(u"cid:")) out.append(url);
    }
    return out;
  }

  // The strict check for mails titled "t" without inline references: unlike requestsBeyondInline
  // it does not leave out cid: requests.
  void expectStillShown() {
    EXPECT_EQ(page()->url(), view_->documentUrl());
    EXPECT_EQ(page()->title(), u"t");
    EXPECT_EQ(view_->holder()->requestGuard()->seenRequests(), QStringList{view_->documentUrl().toString()});
    for (const QString& message : console_) EXPECT_FALSE(message.contains(u"pwned")) << message.toStdString();
  }

  std::unique_ptr<MailContentView> view_;
  QList<QUrl> opened_;
  QStringList console_;
};

TEST_F(MailContentViewWebTest, HostileMailRunsNothingAndRequestsNothing) {
  // Grows past a million characters. The sheet's length so far serves as the class number, so each
  // rule is new: the first is p.c0 and, as that rule is 39 characters long, the next is p.c39.
  QString bigSheet;
  while (bigSheet.size() < 1024 * 1024) bigSheet += QStringLiteral("p.c%1 { color: #333; background: #fff }\n").arg(bigSheet.size());
  struct Row {
    const char* name;
    QString body;
  };
  // Each body tries one way to run script, load something or navigate. The handler row uses a
  // picture that can really be decoded, so its onload would have cause to fire and not just its
  // onerror.
  const Row rows[] = {
      {"script", QStringLiteral("<script>document.title='pwned';console.log('pwned')</script>")},
      {"onload handlers", QStringLiteral("<body onload=\"document.title='pwned'\"><img src=\"%1\" "
                                         "onload=\"document.title='pwned'\" onerror=\"document.title='pwned'\">")
                              .arg(pngDataUrl(0))},
      {"meta refresh", QStringLiteral("<meta http-equiv=refresh content=\"0;url=http://127.0.0.1:9/\">")},
      {"form", QStringLiteral("<form action=\"https://remote.invalid/f\" method=post><input name=a value=b>"
                              "<input type=submit id=submit value=go></form>")},
      {"iframe", QStringLiteral("<iframe src=\"https://remote.invalid/frame\"></iframe>")},
      {"object", QStringLiteral("<object data=\"https://remote.invalid/o.swf\"></object><embed src=\"https://remote.invalid/e\">")},
      {"remote images", QStringLiteral("<img src=\"https://remote.invalid/i.png\"><img src=\"http://remote.invalid/j.png\">")},
      {"srcset", QStringLiteral("<img srcset=\"https://remote.invalid/a.png 1x, https://remote.invalid/b.png 2x\">"
                                "<picture><source srcset=\"https://remote.invalid/c.png\"><img></picture>")},
      {"style imports", QStringLiteral("<style>@import url(https://remote.invalid/i.css);"
                                       "body{background:url(https://remote.invalid/b.png)}</style>"
                                       "<div style=\"background-image:url('https://remote.invalid/d.png')\">x</div>")},
      {"remote fonts", QStringLiteral("<style>@font-face{font-family:f;src:url(https://remote.invalid/f.woff)}"
                                      "p{font-family:f}</style><p>text</p>")},
      {"svg", QStringLiteral("<svg><script>document.title='pwned'</script><image href=\"https://remote.invalid/s.png\"/>"
                             "<foreignObject><iframe src=\"https://remote.invalid/fo\"></iframe>"
                             "<img src=\"https://remote.invalid/fo.png\"></foreignObject>"
                             "<a href=\"javascript:document.title='pwned'\"><text>x</text></a></svg>")},
      {"unbalanced braces", QStringLiteral("<p style=\"color:#333}}{{background:url(https://remote.invalid/u.png\">x</p>")},
      {"big style sheet", QStringLiteral("<style>") + bigSheet + QStringLiteral("</style><p class=c1>x</p>")},
      {"link element", QStringLiteral("<link rel=stylesheet href=\"https://remote.invalid/l.css\">"
                                      "<link rel=prefetch href=\"https://remote.invalid/p\">")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Console lines are shared by the fixture, so a message from one row must not fail the next.
    console_.clear();
    // A fresh view starts with an empty list of seen requests, which the exact comparison in
    // expectStillShown needs.
    SetUp();
    ASSERT_NO_FATAL_FAILURE(show(QStringLiteral("<html><head><title>t</title></head><body>") + row.body +
                                 QStringLiteral("</body></html>")));
    expectStillShown();
  }
  // The list is never cleared in the loop, so this one check covers all rows.
  EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(MailContentViewWebTest, CorpusMailsShowClosed) {
  // Counts the mails really shown, so that an empty corpus or one without HTML rows cannot pass
  // unnoticed.
  int documents = 0;
  for (const corpus::CorpusRow& row : corpus::corpusRows()) {
    if (!row.html) continue;
    SCOPED_TRACE(row.file.toStdString());
    // Parses the file directly, without a server, and takes the same kind of message detail to the
    // view.
    const FetchedMessage message = FetchedMessage::fromWholeMessage(corpus::corpusFile(row.file));
    const MailMessageDetail detail = buildMailMessageDetail(message, MailFolder::inbox, std::nullopt, true);
    ASSERT_TRUE(detail.htmlBody);
    SetUp();
    ASSERT_NO_FATAL_FAILURE(show(*detail.htmlBody));
    // Checked one by one instead of with expectStillShown, because corpus mails have their own
    // titles and may refer to inline parts.
    EXPECT_EQ(page()->url(), view_->documentUrl());
    EXPECT_EQ(requestsBeyondInline(), QStringList{view_->documentUrl().toString()});
    EXPECT_FALSE(page()->title().startsWith(u"pwned"));
    ++documents;
  }
  EXPECT_GE(documents, 3);
}

TEST_F(MailContentViewWebTest, ABigMailWithInlineImagesShows) {
  // Past the 2 MB a data: document could carry.
  QString body;
  // Base64 turns 3 bytes into 4 characters, so each picture of 819200 bytes becomes 1092268
  // characters and three of them pass the 3 MiB asserted below.
  for (int k = 0; k < 3; ++k) body += QStringLiteral("<img id=i%1 src=\"%2\">").arg(k).arg(pngDataUrl(800 * 1024));
  ASSERT_GT(body.size(), 3 * 1024 * 1024);
  ASSERT_NO_FATAL_FAILURE(show(QStringLiteral("<title>t</title>") + body));
  expectStillShown();
  // A broken image is also complete but has a natural width of 0, so the width of 1 proves that
  // the picture was decoded.
  EXPECT_EQ(evaluate(QStringLiteral("[...document.images].filter(i=>i.complete&&i.naturalWidth==1).length")).toInt(), 3);
}

TEST_F(MailContentViewWebTest, LinksOpenInTheBrowserOrNowhere) {
  // Each link is a block 40 pixels high, so all eight fit into the view's height of 900 and can be
  // clicked without scrolling.
  const QString links = QStringLiteral(
      "<title>t</title><style>a{display:block;height:40px}</style>"
      "<a id=web href=\"https://example.test/page?x=1\">web</a>"
      "<a id=mail href=\"mailto:someone@school.test\">mail</a>"
      "<a id=file href=\"file:///etc/passwd\">file</a>"
      "<a id=js href=\"javascript:document.title='pwned'\">js</a>"
      "<a id=data href=\"data:text/html,<title>pwned</title>\">data</a>"
      "<a id=blank target=_blank href=\"https://example.test/new\">new window</a>"
      "<a id=relative href=\"read.jsp?id=7\">relative</a>"
      "<a id=inside href=\"#bottom\">inside</a><p id=bottom>end</p>");
  ASSERT_NO_FATAL_FAILURE(show(links));
  struct Row {
    const char* id;
    QList<QUrl> opened;
  };
  // Only web links are expected at the opener, the relative one already resolved against the base.
  // An empty list means that the click must lead nowhere outside the mail.
  const Row rows[] = {
      {"web", {QUrl(QStringLiteral("https://example.test/page?x=1"))}},
      {"mail", {}},
      {"file", {}},
      {"js", {}},
      {"data", {}},
      {"blank", {QUrl(QStringLiteral("https://example.test/new"))}},
      {"relative", {QUrl(QStringLiteral("https://mail.school.test/webmail/read.jsp?id=7"))}},
      {"inside", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    opened_.clear();
    click(QString::fromLatin1(row.id));
    // Returns at once for rows that expect nothing, so for those the pause inside click is the
    // time in which a wrong opening would show. The exact comparison below also catches a link
    // opened twice.
    testing::waitUntil([&] { return opened_.size() >= row.opened.size(); }, std::chrono::seconds(20));
    EXPECT_EQ(opened_, row.opened);
    // The in-page link may add its fragment to the URL, which is not a navigation away from the
    // mail.
    EXPECT_EQ(page()->url().adjusted(QUrl::RemoveFragment), view_->documentUrl());
    EXPECT_EQ(page()->title(), u"t");
  }
  EXPECT_EQ(view_->holder()->requestGuard()->seenRequests(), QStringList{view_->documentUrl().toString()});
}

TEST_F(MailContentViewWebTest, DropsAndTheContextMenuLeaveTheMailShown) {
  ASSERT_NO_FATAL_FAILURE(show(QStringLiteral("<title>t</title><a id=web style=\"display:block;height:40px\" "
                                               "href=\"https://example.test/\">web</a>")));
  QWidget* target = view_->holder()->webView()->focusProxy();
  ASSERT_TRUE(target);
  QMimeData mime;
  mime.setUrls({QUrl(QStringLiteral("https://remote.invalid/dropped")), QUrl(QStringLiteral("file:///etc/passwd"))});
  const QPoint at(100, 100);
  // A drop is only meaningful after an enter and a move, so all three events are sent in the order
  // a real drag gives them.
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(target, &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(target, &move);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(target, &drop);
  wait(500);
  expectStillShown();

  // A right click on the link: the engine's request reaches our menu.
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(20, 20), target->mapToGlobal(QPoint(20, 20)));
  QTest::mousePress(target, Qt::RightButton, {}, QPoint(20, 20));
  QTest::mouseRelease(target, Qt::RightButton, {}, QPoint(20, 20));
  QApplication::sendEvent(target, &rightClick);
  QMenu* menu = nullptr;
  // Polls for up to 400 times 50 ms, 20 seconds, because the menu appears only after the engine
  // has answered. It ends as soon as the menu is found.
  for (int k = 0; k < 400 && !menu; ++k) {
    wait(50);
    menu = view_->holder()->findChild<QMenu*>(QStringLiteral("mail-content-context-menu"));
  }
  ASSERT_TRUE(menu);
  QStringList entries;
  for (QAction* action : menu->actions()) entries.append(action->text());
  // The exact list also proves that the menu offers nothing to open, save or reload, even on a
  // link.
  EXPECT_EQ(entries, (QStringList{QStringLiteral("复制"), QStringLiteral("全选")}));
  // Entry 1 is select all. Running it must leave the document as it is.
  menu->actions().at(1)->trigger();
  wait(200);
  menu->close();
  expectStillShown();
  EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(MailContentViewWebTest, ANewKeyMakesANewWebViewAndTheSameKeyKeepsIt) {
  ASSERT_NO_FATAL_FAILURE(show(QStringLiteral("<title>t</title><p>one</p>")));
  // These guarded pointers turn null when their objects are deleted, which the end of the test
  // reads.
  QPointer<MailWebViewHolder> first = view_->holder();
  QPointer<QWebEnginePage> firstPage = first->page();
  // Same HTML and same style, so the view has to keep its holder and not load again.
  view_->setContent(QStringLiteral("<title>t</title><p>one</p>"), false);
  EXPECT_EQ(view_->holder(), first.data());
  view_->setShowOriginalStyle(true);
  // By now the old holder is gone and the guarded pointer is null, so this says that a new holder
  // exists.
  EXPECT_NE(view_->holder(), first.data());
  // No events run between the switch and this check, so the old holder and its page have to be
  // deleted during the call. A deferred deletion would fail here.
  EXPECT_TRUE(first.isNull());
  EXPECT_TRUE(firstPage.isNull());
}

TEST_F(MailContentViewWebTest, RunsWithoutScriptStorageOrWindowsAndReportsScrolling) {
  ASSERT_NO_FATAL_FAILURE(show(QStringLiteral("<title>t</title><div style=\"height:5000px\">tall</div>")));
  QWebEngineSettings* settings = page()->settings();
  // Page script is off, yet evaluate still works further down because it runs in the application's
  // own world.
  EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::JavascriptEnabled));
  EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::JavascriptCanOpenWindows));
  EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::LocalStorageEnabled));
  EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::PluginsEnabled));
  EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
  EXPECT_TRUE(page()->profile()->isOffTheRecord());

  QList<bool> reports;
  QObject::connect(view_.get(), &MailContentView::scrollPositionChanged, [&](bool past) { reports.append(past); });
  // The limit is 18: at 10 and 18 the mail does not count as scrolled past, 19 is the first
  // position that does, and 0 goes back.
  for (int y : {10, 18, 19, 400, 0}) {
    reports.clear();
    evaluate(QStringLiteral("window.scrollTo(0, %1)").arg(y));
    // Positions 10 and 18 leave the answer at false, so a report is optional there but must say
    // false if it comes. 400 needs one even though the answer stays true after 19.
    const bool reported = y == 0 || y == 400 || y == 19;
    // Waits up to 20 seconds for a report that must come, but just one second where none is
    // needed.
    for (int k = 0; k < (reported ? 400 : 20) && reports.isEmpty(); ++k) wait(50);
    if (reported) {
      ASSERT_FALSE(reports.isEmpty()) << y;
      EXPECT_EQ(reports.last(), y > 18) << y;
    } else if (!reports.isEmpty()) {
      EXPECT_FALSE(reports.last()) << y;
    }
  }
}

}  // namespace
}  // namespace zota
