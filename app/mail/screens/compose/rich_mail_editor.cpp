#include "app/mail/screens/compose/rich_mail_editor.h"

#include "app/base/errors.h"
#include "app/schoolweb/webview/script_value_json.h"
#include "app/schoolweb/webview/web_channel_bridge_script.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/webengine/web_engine_page.h"
#include "app/ui/webengine/web_engine_profile.h"

#include <QEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace zota {
namespace {

constexpr char kThemeScriptName[] = "zota-mail-editor-theme";

// Runs scripts in the page's main world, where the editor page defines its command function.
class PageScriptRunner : public EditorWebController {
 public:
  explicit PageScriptRunner(QWebEnginePage* page) : page_(page) {}
  void runScript(const QString& script, std::function<void(const QVariant&)> done) override {
    if (!page_) {
      done(QVariant());
      return;
    }
    page_->runJavaScript(script, QWebEngineScript::MainWorld, std::move(done));
  }

 private:
  QPointer<QWebEnginePage> page_;
};

// The web channel object behind window.zotaMailEditor.
class EditorMessageReceiver : public QObject {
  Q_OBJECT

 public:
  EditorMessageReceiver(RichMailEditor* editor, QObject* parent) : QObject(parent), editor_(editor) {}
  Q_INVOKABLE void receive(const QVariantList& arguments) {
    if (editor_) editor_->receivePageMessage(arguments);
  }

 private:
  QPointer<RichMailEditor> editor_;
};

QWebEngineScript documentCreationScript(const QString& name, const QString& source) {
  QWebEngineScript script;
  script.setName(name);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(source);
  return script;
}

}  // namespace

bool isMailEditorNavigationAllowed(const QUrl& url) {
  return url.isValid() && url.scheme() == u"qrc" && url.toString().endsWith(u"/assets/mail_editor/index.html");
}

RichMailEditor::RichMailEditor(RichMailEditorOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), controller_(options_.controller) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  setAccessibleName(translateAppText(this, QStringLiteral("邮件正文")));
  dark_ = appBrightnessOf(this) == AppBrightness::dark;
  if (!options_.webEngineAvailable) createPlainInput();
}

RichMailEditor::~RichMailEditor() {
  if (page_) page_->disconnect(this);
  if (controller_ && webController_) controller_->forgetWebController(webController_.get());
  // The view goes before its page, the page before its profile.
  delete view_;
  delete page_;
  delete profile_;
}

void RichMailEditor::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (options_.webEngineAvailable && !view_) createWebView();
}

void RichMailEditor::createPlainInput() {
  setObjectName(QStringLiteral("compose-rich-mail-editor"));
  plainInput_ = new QPlainTextEdit(this);
  plainInput_->setObjectName(QStringLiteral("compose-body"));
  plainInput_->setAccessibleName(translateAppText(this, QStringLiteral("邮件正文")));
  if (controller_) plainInput_->setPlainText(controller_->snapshot().text);
  connect(plainInput_, &QPlainTextEdit::textChanged, this, [this] {
    MailEditorSnapshot snapshot = plainTextEditorSnapshot(plainInput_->toPlainText());
    if (controller_) controller_->storeSnapshot(snapshot);
    if (options_.onContentChanged) options_.onContentChanged(snapshot);
  });
  layout()->addWidget(plainInput_);
}

void RichMailEditor::createWebView() {
  profile_ = createOffTheRecordProfile(nullptr);
  profile_->setHttpCacheType(QWebEngineProfile::NoCache);
  QWebEngineSettings* settings = profile_->settings();
  settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
  settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);

  // The page is local: no certificate is ever trusted beyond the engine's own.
  page_ = new WebEnginePage(profile_, {}, nullptr);
  page_->setNavigationHandler(
      [](const QUrl& url, QWebEnginePage::NavigationType, bool) { return isMailEditorNavigationAllowed(url); });
  auto* channel = new QWebChannel(page_);
  channel->registerObject(QStringLiteral("zotaMailEditor"), new EditorMessageReceiver(this, channel));
  page_->setWebChannel(channel, QWebEngineScript::MainWorld);
  page_->scripts().insert(documentCreationScript(QString::fromLatin1(kThemeScriptName), editorThemeScript(dark_)));
  page_->scripts().insert(documentCreationScript(QStringLiteral("zota-mail-editor-handler"), webChannelMessageHandlerScript(QStringLiteral("zotaMailEditor"))));

  webController_ = std::make_shared<PageScriptRunner>(page_);
  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) { announceController(); });
  connect(page_, &QWebEnginePage::renderProcessTerminated, this, [this] { restartAfterRendererEnded(); });

  view_ = new QWebEngineView(this);
  view_->setObjectName(QStringLiteral("compose-rich-mail-editor"));
  view_->setAccessibleName(translateAppText(this, QStringLiteral("邮件正文")));
  view_->setPage(page_);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QWidget::customContextMenuRequested, this, &RichMailEditor::showContextMenu);
  layout()->addWidget(view_);
  announceController();
  view_->setUrl(QUrl(QString::fromLatin1(kMailEditorPageUrl)));
}

void RichMailEditor::restartAfterRendererEnded() {
  // Nothing answers on the dead page: snapshots come from the controller until the page is back, and the
  // page that loads again announces itself and gets the stored snapshot.
  if (controller_ && webController_) controller_->forgetWebController(webController_.get());
  ++announcements_;  // the dead page's answer to its body, if any comes, readies nothing
  QPointer<RichMailEditor> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self || !self->view_) return;
        // Announced before the load, as at the start: "editorReady" may come before loadFinished.
        self->announceController();
        self->view_->setUrl(QUrl(QString::fromLatin1(kMailEditorPageUrl)));
      },
      Qt::QueuedConnection);
}

void RichMailEditor::announceController() {
  if (controller_ && webController_) controller_->setWebController(webController_);
}

void RichMailEditor::showContextMenu(const QPoint& position) {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setObjectName(QStringLiteral("compose-editor-context-menu"));
  QPointer<WebEnginePage> page = page_;
  const auto add = [&](const char* label, QWebEnginePage::WebAction action) {
    menu->addAction(translateAppText(this, QString::fromUtf8(label)), this, [page, action] {
      if (page) page->triggerAction(action);
    });
  };
  add("撤销", QWebEnginePage::Undo);
  add("重做", QWebEnginePage::Redo);
  menu->addSeparator();
  add("剪切", QWebEnginePage::Cut);
  add("复制", QWebEnginePage::Copy);
  add("粘贴", QWebEnginePage::Paste);
  add("全选", QWebEnginePage::SelectAll);
  menu->popup(view_->mapToGlobal(position));
}

void RichMailEditor::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::StyleChange && event->type() != QEvent::PaletteChange) return;
  const bool dark = appBrightnessOf(this) == AppBrightness::dark;
  if (dark == dark_) return;
  dark_ = dark;
  if (page_) {
    // A reload must start in the new theme too.
    QWebEngineScriptCollection& scripts = page_->scripts();
    for (const QWebEngineScript& script : scripts.find(QString::fromLatin1(kThemeScriptName))) scripts.remove(script);
    scripts.insert(documentCreationScript(QString::fromLatin1(kThemeScriptName), editorThemeScript(dark_)));
  }
  sendTheme();
}

void RichMailEditor::sendTheme() {
  if (controller_) sendEditorCommand(*controller_, QStringLiteral("setTheme"), Json(dark_ ? "dark" : "light"));
}

void RichMailEditor::receivePageMessage(const QVariantList& arguments) {
  if (!controller_ || arguments.isEmpty()) return;
  Json message;
  try {
    message = jsonFromScriptValue(arguments.first());
  } catch (const FormatError&) {
    return;
  }
  const EditorMessageOutcome outcome = controller_->receiveEditorMessage(message);
  switch (outcome.kind) {
    case EditorMessageKind::ready:
      showStoredContent();
      break;
    case EditorMessageKind::requestImage:
      startImageRequest();
      break;
    case EditorMessageKind::documentChanged:
      if (options_.onContentChanged && outcome.snapshot) options_.onContentChanged(*outcome.snapshot);
      break;
    default:
      break;
  }
}

void RichMailEditor::showStoredContent() {
  const std::shared_ptr<EditorWebController> web = controller_->webController();
  if (!web || controller_->isReleased()) return;
  QPointer<RichMailEditor> self(this);
  const quint64 announcement = ++announcements_;
  // The page takes input only once it holds the body, and the controller is ready only then: a snapshot
  // read or a key before that would meet the empty page, and the body would replace what was typed.
  web->runScript(editorCommandScript(QStringLiteral("setContent"), Json(utf8Of(controller_->snapshot().html))),
                 [self, announcement, announced = std::weak_ptr<EditorWebController>(web)](const QVariant&) {
                   if (!self || !self->controller_ || self->announcements_ != announcement) return;
                   const std::shared_ptr<EditorWebController> still = announced.lock();
                   if (!still || self->controller_->webController() != still) return;
                   self->controller_->markReady();
                   self->sendTheme();
                   if (self->options_.autofocus) sendEditorCommand(*self->controller_, QStringLiteral("focus"));
                 });
}

void RichMailEditor::startImageRequest() {
  if (imageRequestRunning_ || !options_.pickInlineImage) return;
  imageRequestRunning_ = true;
  [](RichMailEditor* self) -> QCoro::Task<void> {
    QPointer<RichMailEditor> alive(self);
    std::optional<QByteArray> bytes;
    try {
      QCoro::Task<std::optional<QByteArray>> picking = self->options_.pickInlineImage();
      bytes = co_await std::move(picking);
    } catch (const Error& error) {
      qWarning("Inline image not picked: %s", qPrintable(error.text()));
      bytes.reset();
    }
    if (!alive) co_return;
    self->imageRequestRunning_ = false;
    if (!bytes || bytes->isEmpty()) co_return;
    const QString type = sniffInlineImageType(*bytes);
    if (type.isEmpty() || !self->isVisible() || !self->controller_) co_return;
    try {
      insertInlineImage(*self->controller_, *bytes, type);
    } catch (const ArgumentError& error) {
      qWarning("Inline image refused: %s", qPrintable(error.text()));
    }
  }(this);
}

}  // namespace zota

#include "rich_mail_editor.moc"

#include "moc_rich_mail_editor.cpp"
