// The mail body editor against its real page in the real web engine (offscreen): the bridge, the
// commands and the state they report, themes, layout switches, inline images, hostile messages through
// the same handler and hostile content through setContent.
#include "app/mail/screens/compose/rich_mail_editor.h"

#include "app/ui/theme/app_theme.h"
#include "app/ui/webengine/web_engine_page.h"
#include "testing/coroutine_runner.h"
#include "testing/image_bytes.h"
#include "testing/web_page_load.h"

#include <QCoroTimer>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <csignal>
#include <sys/types.h>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::waitUntil;

QVariant runPageScript(QWebEnginePage* page, const QString& script) {
  QVariant value;
  bool done = false;
  page->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant& result) {
    value = result;
    done = true;
  });
  waitUntil([&] { return done; });
  return value;
}

QByteArray fixturePng() {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(QColor(0x31, 0x87, 0xF4));
  return testing::encodedImage(image);
}

QString hostileFixtureScript() {
  QFile file(QStringLiteral(ZOTA_SOURCE_DIR "/testing/mail_editor/hostile_messages.js"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

class RichMailEditorWebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->resize(720, 480);
    new QVBoxLayout(window_.get());
    controller_ = std::make_unique<MailEditorController>(
        MailEditorSnapshot{QStringLiteral("<p>hello <b>world</b></p>"), Json{{"type", "doc"}}, QStringLiteral("hello world")});
  }
  void TearDown() override {
    delete editor_.data();
    window_.reset();
  }

  RichMailEditor* place(bool autofocus = false) {
    RichMailEditorOptions options;
    options.controller = controller_.get();
    options.onContentChanged = [this](const MailEditorSnapshot& snapshot) { changes_.append(snapshot.text); };
    options.pickInlineImage = [this]() -> QCoro::Task<std::optional<QByteArray>> {
      ++picks_;
      // A picker is a dialog: the answer comes later.
      QCoro::Task<> choosing = QCoro::sleepFor(std::chrono::milliseconds(150));
      co_await std::move(choosing);
      co_return pickedBytes_;
    };
    options.autofocus = autofocus;
    editor_ = new RichMailEditor(std::move(options), window_.get());
    window_->layout()->addWidget(editor_);
    window_->show();
    editor_->show();
    return editor_;
  }

  // Placed, announced and filled with the stored snapshot.
  RichMailEditor* placeReady(bool autofocus = false) {
    place(autofocus);
    EXPECT_TRUE(waitUntil([&] { return controller_->isReady(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(waitUntil([&] { return pageHtml() == controller_->snapshot().html; }));
    return editor_;
  }

  QString pageHtml() { return runPageScript(editor_->page(), QStringLiteral("document.getElementById('editor').innerHTML")).toString(); }
  QVariant page(const QString& script) { return runPageScript(editor_->page(), script); }
  void command(const char* name, const std::optional<Json>& value = std::nullopt) {
    sendEditorCommand(*controller_, QString::fromLatin1(name), value);
  }
  // Selects the whole text of the first element matching the selector.
  void select(const char* selector) {
    page(QStringLiteral("(function(){var r=document.createRange();r.selectNodeContents(document.querySelector('%1'));"
                        "var s=getSelection();s.removeAllRanges();s.addRange(r);})()")
             .arg(QLatin1StringView(selector)));
  }

  std::unique_ptr<QWidget> window_;
  std::unique_ptr<MailEditorController> controller_;
  QPointer<RichMailEditor> editor_;
  QStringList changes_;
  int picks_ = 0;
  std::optional<QByteArray> pickedBytes_;
};

TEST_F(RichMailEditorWebTest, ReadyThenContentThenTypingReportsChanges) {
  placeReady(true);
  EXPECT_EQ(editor_->webView()->objectName(), u"compose-rich-mail-editor");
  EXPECT_EQ(editor_->accessibleName(), u"邮件正文");
  EXPECT_EQ(page(QStringLiteral("document.documentElement.dataset.theme")).toString(), u"light");
  EXPECT_TRUE(waitUntil([&] { return page(QStringLiteral("document.activeElement.id")).toString() == u"editor"; }));

  // Real key presses into the focused view.
  editor_->webView()->setFocus();
  QWidget* input = editor_->webView()->focusProxy();
  ASSERT_TRUE(input);
  QTest::keyClicks(input, QStringLiteral("!?"));
  ASSERT_TRUE(waitUntil([&] { return controller_->snapshot().text.endsWith(u"!?"); }));
  EXPECT_TRUE(controller_->snapshot().html.contains(u"<b>world"));
  EXPECT_EQ(controller_->snapshot().json.value("type", ""), "doc");
  ASSERT_FALSE(changes_.isEmpty());
  EXPECT_TRUE(changes_.last().endsWith(u"!?"));
}

// Keys typed into the page before the app's body is in would be replaced by it without a word: the page
// takes no input until then, and typing lands once it is in.
TEST_F(RichMailEditorWebTest, ThePageTakesNoTypingBeforeItHoldsTheBody) {
  QWebEngineView view;
  view.resize(640, 320);
  view.show();
  view.setUrl(QUrl(QString::fromLatin1(kMailEditorPageUrl)));
  ASSERT_TRUE(testing::waitForLoadFinished(view.page()));
  const auto editable = [&] { return runPageScript(view.page(), QStringLiteral("document.getElementById('editor').isContentEditable")); };
  EXPECT_EQ(editable(), QVariant(false));
  runPageScript(view.page(), editorCommandScript(QStringLiteral("setContent"), Json("<p>the body</p>")));
  EXPECT_EQ(editable(), QVariant(true));
  runPageScript(view.page(), editorCommandScript(QStringLiteral("focus"), std::nullopt));
  ASSERT_TRUE(view.focusProxy());
  QTest::keyClicks(view.focusProxy(), QStringLiteral(" typed"));
  EXPECT_TRUE(waitUntil([&] {
    return runPageScript(view.page(), QStringLiteral("document.getElementById('editor').textContent")).toString() ==
           u"the body typed";
  })) << runPageScript(view.page(), QStringLiteral("document.getElementById('editor').textContent")).toString().toStdString();
}

TEST_F(RichMailEditorWebTest, CommandsChangeTheDocumentAndTheReportedState) {
  controller_->storeSnapshot(MailEditorSnapshot{QStringLiteral("<p>alpha</p><p>beta</p>"), Json{{"type", "doc"}}, {}});
  placeReady();

  select("#editor p:nth-of-type(1)");
  command("bold");
  ASSERT_TRUE(waitUntil([&] { return controller_->formatState().bold; }));
  EXPECT_TRUE(controller_->snapshot().html.contains(u"<b>alpha</b>")) << controller_->snapshot().html.toStdString();

  select("#editor p:nth-of-type(2)");
  command("fontSize", Json(12.0 * 96 / 72));
  ASSERT_TRUE(waitUntil([&] { return controller_->formatState().fontSize == QStringLiteral("16px"); }));
  EXPECT_FALSE(controller_->formatState().bold);
  command("color", Json("#D94841"));
  ASSERT_TRUE(waitUntil([&] { return controller_->formatState().color.has_value(); }));
  EXPECT_EQ(*controller_->formatState().color, u"rgb(217, 72, 65)");
  command("fontFamily", Json("Songti SC, serif"));
  ASSERT_TRUE(waitUntil([&] { return controller_->formatState().fontFamily == QStringLiteral("Songti SC, serif"); }));
  command("align", Json("center"));
  ASSERT_TRUE(waitUntil([&] { return controller_->formatState().alignment == u"center"; }));
  command("lineHeight", Json("2"));
  ASSERT_TRUE(waitUntil([&] { return controller_->formatState().lineHeight == QStringLiteral("2"); }));
  EXPECT_TRUE(controller_->snapshot().html.contains(u"font-size: 16px")) << controller_->snapshot().html.toStdString();

  command("bulletList");
  ASSERT_TRUE(waitUntil([&] { return controller_->formatState().bulletList; }));
  command("bulletList");
  ASSERT_TRUE(waitUntil([&] { return !controller_->formatState().bulletList; }));
  command("blockquote");
  ASSERT_TRUE(waitUntil([&] { return controller_->formatState().blockquote; }));
  command("undo");
  ASSERT_TRUE(waitUntil([&] { return !controller_->formatState().blockquote; }));
}

TEST_F(RichMailEditorWebTest, TableAndItsRowAndColumnCommands) {
  controller_->storeSnapshot(MailEditorSnapshot{QStringLiteral("<p>before</p>"), Json{{"type", "doc"}}, {}});
  placeReady();
  page(QStringLiteral("(function(){var r=document.createRange();r.selectNodeContents(document.querySelector('#editor p'));"
                      "r.collapse(false);var s=getSelection();s.removeAllRanges();s.addRange(r);})()"));
  command("insertTable", Json{{"rows", 3}, {"cols", 3}});
  ASSERT_TRUE(waitUntil([&] { return controller_->snapshot().html.contains(u"<table"); }));
  const auto shape = [&] {
    return page(QStringLiteral("(function(){var t=document.querySelector('table');if(!t)return '';"
                               "return t.rows.length+'x'+t.rows[0].cells.length+':'+t.rows[0].cells[0].tagName;})()"))
        .toString();
  };
  EXPECT_EQ(shape(), u"3x3:TD");
  EXPECT_FALSE(controller_->formatState().table);

  select("table tr:nth-child(2) td:nth-child(2)");
  ASSERT_TRUE(waitUntil([&] { return controller_->formatState().table; }));
  const struct {
    const char* name;
    const char* shape;
  } steps[] = {
      {"addRowAfter", "4x3:TD"}, {"addRowBefore", "5x3:TD"}, {"deleteRow", "4x3:TD"}, {"addColumnBefore", "4x4:TD"},
      {"addColumnAfter", "4x5:TD"}, {"deleteColumn", "4x4:TD"}, {"toggleHeaderRow", "4x4:TH"},
      {"toggleHeaderRow", "4x4:TD"},
  };
  for (const auto& step : steps) {
    select("table tr:nth-child(2) td:nth-child(2)");
    command(step.name);
    EXPECT_TRUE(waitUntil([&] { return shape() == QString::fromLatin1(step.shape); })) << step.name << " gave "
                                                                                        << shape().toStdString();
  }
  // Two cells of one row merge into one spanning both, and split back.
  page(QStringLiteral("(function(){var row=document.querySelectorAll('#editor tr')[1];var r=document.createRange();"
                      "r.setStart(row.cells[0],0);r.setEnd(row.cells[1],0);var s=getSelection();s.removeAllRanges();"
                      "s.setBaseAndExtent(row.cells[0],0,row.cells[1],0);})()"));
  command("mergeOrSplit");
  const auto secondRow = [&] {
    return page(QStringLiteral("(function(){var row=document.querySelectorAll('#editor tr')[1];"
                               "return row.cells.length+':'+row.cells[0].colSpan;})()"))
        .toString();
  };
  EXPECT_TRUE(waitUntil([&] { return secondRow() == u"3:2"; })) << secondRow().toStdString();
  select("table tr:nth-child(2) td:nth-child(1)");
  command("mergeOrSplit");
  EXPECT_TRUE(waitUntil([&] { return secondRow() == u"4:1"; })) << secondRow().toStdString();

  select("table tr:nth-child(2) td:nth-child(2)");
  command("deleteTable");
  ASSERT_TRUE(waitUntil([&] { return !controller_->snapshot().html.contains(u"<table"); }));
  EXPECT_FALSE(controller_->formatState().table);
}

TEST_F(RichMailEditorWebTest, DarkSwitchSendsTheThemeAndReloadsKeepIt) {
  placeReady();
  applyAppTheme(window_.get(), darkThemeData());
  ASSERT_TRUE(waitUntil([&] { return page(QStringLiteral("document.documentElement.dataset.theme")).toString() == u"dark"; }));
  // A reload announces itself again, starts dark and gets the latest body.
  controller_->storeSnapshot(MailEditorSnapshot{QStringLiteral("<p>latest</p>"), Json{{"type", "doc"}}, QStringLiteral("latest")});
  editor_->page()->triggerAction(QWebEnginePage::Reload);
  ASSERT_TRUE(waitUntil([&] { return pageHtml() == u"<p>latest</p>"; }, std::chrono::seconds(20)));
  EXPECT_EQ(page(QStringLiteral("document.documentElement.dataset.theme")).toString(), u"dark");
  applyAppTheme(window_.get(), lightThemeData());
  ASSERT_TRUE(waitUntil([&] { return page(QStringLiteral("document.documentElement.dataset.theme")).toString() == u"light"; }));
}

TEST_F(RichMailEditorWebTest, SnapshotRoundTripAndLayoutSwitchKeepTheBody) {
  placeReady();
  page(QStringLiteral("document.getElementById('editor').innerHTML = '<p>edited <i>here</i></p>'"));
  const MailEditorSnapshot read = testing::runTask(readEditorSnapshot(controller_.get()));
  EXPECT_EQ(read.html, u"<p>edited <i>here</i></p>");
  EXPECT_EQ(read.text, u"edited here");
  EXPECT_EQ(read.json.value("type", ""), "doc");
  EXPECT_EQ(controller_->snapshot(), read);

  // The narrow and wide forms each place their own control.
  delete editor_.data();
  EXPECT_FALSE(controller_->isReady());
  EXPECT_FALSE(controller_->webController());
  sendEditorCommand(*controller_, QStringLiteral("bold"));
  EXPECT_EQ(testing::runTask(readEditorSnapshot(controller_.get())), read);
  placeReady();
  EXPECT_EQ(pageHtml(), u"<p>edited <i>here</i></p>");
}

TEST_F(RichMailEditorWebTest, PickedImageLandsAsDataUrlOncePerRequest) {
  pickedBytes_ = fixturePng();
  placeReady();
  page(QStringLiteral("getSelection().selectAllChildren(document.getElementById('editor'));getSelection().collapseToEnd()"));
  page(hostileFixtureScript());
  page(QStringLiteral("zotaEditorFixture.twoImageRequests()"));
  ASSERT_TRUE(waitUntil([&] { return page(QStringLiteral("document.querySelectorAll('#editor img').length")).toInt() == 1; }));
  EXPECT_EQ(picks_, 1);
  const QString source = page(QStringLiteral("document.querySelector('#editor img').getAttribute('src')")).toString();
  EXPECT_EQ(source, QStringLiteral("data:image/png;base64,") + QString::fromLatin1(fixturePng().toBase64()));
  EXPECT_FALSE(editor_->isImageRequestRunning());

  // Not an image, or nothing chosen: nothing lands, and the next request may start.
  for (const std::optional<QByteArray>& picked : {std::optional<QByteArray>(QByteArray("GIF89")), std::optional<QByteArray>()}) {
    pickedBytes_ = picked;
    const int before = picks_;
    page(QStringLiteral("zotaMailEditor.postMessage({type: 'requestImage'})"));
    ASSERT_TRUE(waitUntil([&] { return picks_ == before + 1 && !editor_->isImageRequestRunning(); }));
    testing::runEventsFor(100);
    EXPECT_EQ(page(QStringLiteral("document.querySelectorAll('#editor img').length")).toInt(), 1);
  }
}

TEST_F(RichMailEditorWebTest, MalformedAndBurstMessagesThroughTheHandler) {
  placeReady();
  changes_.clear();
  page(hostileFixtureScript());
  EXPECT_TRUE(page(QStringLiteral("zotaEditorFixture.replaceHandler()")).toBool());
  page(QStringLiteral("zotaEditorFixture.malformed()"));
  ASSERT_TRUE(waitUntil([&] { return controller_->snapshot().text == u"after-malformed"; }));
  // Only the well-formed change with a badly typed state counted, besides the marker.
  EXPECT_EQ(changes_, QStringList({QStringLiteral("typed"), QStringLiteral("after-malformed")}));
  const EditorFormatState& state = controller_->formatState();
  // The last state that counted came with a numeric type; the later ones had a list for a colour, a
  // number for a font size, or were no object.
  EXPECT_EQ(state, EditorFormatState{.blockquote = true});
  EXPECT_EQ(picks_, 0);

  page(QStringLiteral("zotaEditorFixture.burst(10000)"));
  ASSERT_TRUE(waitUntil([&] { return controller_->snapshot().text == u"after-burst"; }, std::chrono::seconds(60)));
  EXPECT_FALSE(controller_->formatState().bold);  // the last of the burst was odd
  EXPECT_TRUE(controller_->isReady());
}

TEST_F(RichMailEditorWebTest, HostileContentRunsNothingAndGoesNowhere) {
  placeReady();
  QStringList console;
  QObject::connect(editor_->page(), &WebEnginePage::consoleMessageLogged, editor_->page(),
                   [&](const QString& line) { console << line; });
  int loads = 0;
  QObject::connect(editor_->page(), &QWebEnginePage::loadStarted, editor_->page(), [&] { ++loads; });
  const QUrl home = editor_->page()->url();
  const QString title = editor_->page()->title();
  const QString hostile = QStringLiteral(
      "<p>start</p><script>document.title='ran-script';console.log('ran-script')</script>"
      "<img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\" onerror=\"document.title='ran-onerror'\" onload=\"document.title='ran-onload'\">"
      "<img src=\"x\" onerror=\"document.title='ran-onerror'\">"
      "<p onclick=\"document.title='ran-onclick'\" id=\"clickable\">click</p>"
      "<a id=\"js\" href=\"javascript:document.title='ran-js-link'\">js link</a>"
      "<a id=\"web\" href=\"https://example.com/away\" target=\"_blank\">web link</a>"
      "<svg><script>document.title='ran-svg'</script><circle r=\"4\" onload=\"document.title='ran-svg-load'\"/></svg>"
      "<form id=\"form\" action=\"https://example.com/post\"><input name=\"q\"><button id=\"submit\">go</button></form>"
      "<iframe src=\"https://example.com/frame\"></iframe><p>end</p>");
  sendEditorCommand(*controller_, QStringLiteral("setContent"), Json(utf8Of(hostile)));
  ASSERT_TRUE(waitUntil([&] { return pageHtml().contains(u"end"); }));
  const QString html = pageHtml();
  for (const char* gone : {"<script", "onerror", "onclick", "javascript:", "<svg", "<form", "<iframe", "target="}) {
    EXPECT_FALSE(html.contains(QLatin1StringView(gone))) << gone << " in " << html.toStdString();
  }
  // Past the page's cleaning, its content security policy still runs no inline handler.
  page(QStringLiteral("document.getElementById('editor').insertAdjacentHTML('beforeend', "
                      "'<img src=\"data:,x\" onerror=\"document.title=\\'ran-csp\\'\">"
                      "<a href=\"javascript:document.title=\\'ran-csp-link\\'\">raw</a>')"));
  // Clicks on everything that could run or leave, by script and by a real mouse.
  page(QStringLiteral("document.querySelectorAll('#editor a, #editor p').forEach(function (e) { e.click(); })"));
  const QVariantList box = page(QStringLiteral("(function(){var r=document.querySelector('#editor a[href^=\"https\"]').getBoundingClientRect();"
                                               "return [r.left+r.width/2,r.top+r.height/2];})()"))
                               .toList();
  ASSERT_EQ(box.size(), 2);
  QWidget* input = editor_->webView()->focusProxy();
  ASSERT_TRUE(input);
  const QPoint at(box[0].toInt(), box[1].toInt());
  QTest::mouseClick(input, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseClick(input, Qt::LeftButton, Qt::ControlModifier, at);
  QTest::mouseClick(input, Qt::MiddleButton, Qt::NoModifier, at);
  // Scripts of the page open no window either.
  const qsizetype windows = QApplication::topLevelWidgets().size();
  page(QStringLiteral("window.open('https://example.com/popup'); window.open('qrc:/assets/mail_editor/index.html')"));
  testing::runEventsFor(500);
  EXPECT_EQ(editor_->page()->url(), home);
  EXPECT_EQ(editor_->page()->title(), title);
  EXPECT_EQ(page(QStringLiteral("document.title")).toString(), title);
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
  for (const QString& line : console) EXPECT_FALSE(line.contains(u"ran-")) << line.toStdString();
  EXPECT_TRUE(controller_->isReady());
}

TEST_F(RichMailEditorWebTest, LinksTakeOnlyLinkSchemes) {
  controller_->storeSnapshot(MailEditorSnapshot{QStringLiteral("<p>x</p>"), Json{{"type", "doc"}}, {}});
  placeReady();
  const struct {
    const char* given;
    const char* href;  // none: no link made
  } cases[] = {
      {"https://example.com/a?b=1", "https://example.com/a?b=1"},
      {"  www.example.com ", "https://www.example.com"},
      {"mailto:li@example.edu", "mailto:li@example.edu"},
      {"tel:+8610123", "tel:+8610123"},
      {"javascript:document.title='ran-link'", nullptr},
      {"data:text/html,<script>1</script>", nullptr},
      {"file:///etc/passwd", nullptr},
  };
  for (const auto& row : cases) {
    page(QStringLiteral("document.getElementById('editor').innerHTML='<p>x</p>';"
                        "getSelection().selectAllChildren(document.querySelector('#editor p'));getSelection().collapseToEnd()"));
    command("setLink", Json(row.given));
    const QString href = page(QStringLiteral("(function(){var a=document.querySelector('#editor a');"
                                             "return a ? a.getAttribute('href') : '';})()"))
                             .toString();
    EXPECT_EQ(href, QString::fromLatin1(row.href ? row.href : "")) << row.given;
  }
  EXPECT_NE(page(QStringLiteral("document.title")).toString(), u"ran-link");
}

TEST_F(RichMailEditorWebTest, ContextMenuOffersEditingOnly) {
  placeReady();
  emit editor_->webView()->customContextMenuRequested(QPoint(20, 20));
  auto* menu = editor_->findChild<QMenu*>(QStringLiteral("compose-editor-context-menu"));
  ASSERT_TRUE(menu);
  QStringList labels;
  for (const QAction* action : menu->actions()) labels << (action->isSeparator() ? QStringLiteral("|") : action->text());
  EXPECT_EQ(labels, QStringList({QStringLiteral("撤销"), QStringLiteral("重做"), QStringLiteral("|"), QStringLiteral("剪切"),
                                 QStringLiteral("复制"), QStringLiteral("粘贴"), QStringLiteral("全选")}));
  // Select all through the menu reaches the page.
  editor_->webView()->setFocus();
  page(QStringLiteral("document.getElementById('editor').focus()"));
  menu->actions().last()->trigger();
  EXPECT_TRUE(waitUntil([&] { return page(QStringLiteral("getSelection().toString()")).toString().contains(u"hello"); }));
  menu->close();
}

TEST_F(RichMailEditorWebTest, NavigationRule) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"qrc:/assets/mail_editor/index.html", true},
      {"qrc:/other/assets/mail_editor/index.html", true},
      {"qrc:/assets/mail_editor/index.html?x", false},
      {"qrc:/assets/mail_editor/other.html", false},
      {"file:///tmp/assets/mail_editor/index.html", false},
      {"https://example.com/assets/mail_editor/index.html", false},
      {"javascript:alert(1)//assets/mail_editor/index.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(isMailEditorNavigationAllowed(QUrl(QString::fromLatin1(row.url))), row.allowed) << row.url;
  }
}

TEST_F(RichMailEditorWebTest, PlainFallbackWithoutWebEngine) {
  RichMailEditorOptions options;
  options.controller = controller_.get();
  options.onContentChanged = [this](const MailEditorSnapshot& snapshot) { changes_.append(snapshot.html); };
  options.webEngineAvailable = false;
  editor_ = new RichMailEditor(std::move(options), window_.get());
  window_->layout()->addWidget(editor_);
  window_->show();
  EXPECT_FALSE(editor_->webView());
  EXPECT_EQ(editor_->objectName(), u"compose-rich-mail-editor");
  QPlainTextEdit* input = editor_->plainInput();
  ASSERT_TRUE(input);
  EXPECT_EQ(input->objectName(), u"compose-body");
  EXPECT_EQ(input->toPlainText(), u"hello world");
  input->setFocus();
  input->moveCursor(QTextCursor::End);
  QTest::keyClicks(input, QStringLiteral(" <x>"));
  EXPECT_EQ(controller_->snapshot().html, u"<p>hello world &lt;x&gt;</p>");
  EXPECT_EQ(controller_->snapshot().text, u"hello world <x>");
  ASSERT_FALSE(changes_.isEmpty());
  EXPECT_EQ(changes_.last(), u"<p>hello world &lt;x&gt;</p>");
}

}  // namespace
}  // namespace zota

namespace zota {
namespace {

// The editor page's renderer, ended the way a crash ends it.
void killRenderer(QWebEnginePage* page) {
  const qint64 pid = page->renderProcessPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
}

TEST_F(RichMailEditorWebTest, AKilledRendererAnswersWithTheStoredSnapshotAndTheEditorComesBackWithIt) {
  placeReady();
  page(QStringLiteral("document.getElementById('editor').innerHTML = '<p>typed before the crash</p>'"));
  const MailEditorSnapshot stored = testing::runTask(readEditorSnapshot(controller_.get()));
  ASSERT_EQ(stored.html, u"<p>typed before the crash</p>");
  bool ended = false;
  QObject::connect(editor_->page(), &QWebEnginePage::renderProcessTerminated, editor_, [&ended] { ended = true; });
  ASSERT_NO_FATAL_FAILURE(killRenderer(editor_->page()));
  ASSERT_TRUE(waitUntil([&] { return ended; }));
  EXPECT_FALSE(controller_->isReady());
  EXPECT_EQ(testing::runTask(readEditorSnapshot(controller_.get()), std::chrono::seconds(10)), stored);
  // The page loads again, announces itself and takes the stored body back.
  ASSERT_TRUE(waitUntil([&] { return controller_->isReady(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(waitUntil([&] { return pageHtml() == stored.html; })) << pageHtml().toStdString();
  page(QStringLiteral("document.getElementById('editor').innerHTML = '<p>after the crash</p>'"));
  EXPECT_EQ(testing::runTask(readEditorSnapshot(controller_.get())).html, u"<p>after the crash</p>");
}

TEST_F(RichMailEditorWebTest, ABusyPageAnswersWithTheStoredSnapshotWithinTheLimit) {
  placeReady();
  const MailEditorSnapshot stored = controller_->snapshot();
  // Longer than the wait below: only the time limit can end the read in time.
  editor_->page()->runJavaScript(QStringLiteral("(()=>{const end=Date.now()+15000;while(Date.now()<end){}})()"),
                                 QWebEngineScript::MainWorld, [](const QVariant&) {});
  EXPECT_EQ(testing::runTask(readEditorSnapshot(controller_.get()), std::chrono::seconds(10)), stored);
  EXPECT_EQ(testing::runTask(evaluateEditorScript(controller_->webController(), QStringLiteral("1+1")),
                             std::chrono::seconds(10)),
            QVariant());
}

}  // namespace
}  // namespace zota
