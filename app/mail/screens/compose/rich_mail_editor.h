// The mail body editor control: the app's own editor page in a locked-down web view, or a plain text
// input when the compose page says no web engine can be had.
//
// The web view runs the page from the compiled-in resources under its content security policy, in an
// off-the-record profile without cache; it opens no window, downloads nothing, lets no navigation leave
// the page and offers only editing actions in its context menu. The page reaches the app through one
// handler, "zotaMailEditor", a web channel object behind a small script given at document creation;
// each message is handed to the controller, and the control does what the message asks beyond that
// (content and theme on ready, the inline-image request, the content-changed callback). One image
// request runs at a time. When the control goes, the controller forgets its page and is no longer
// ready; when the page's renderer ends, the same, and the page loads again. UI thread only.
#pragma once

#include "app/mail/screens/compose/mail_editor_controller.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPlainTextEdit;
class QWebEngineProfile;
class QWebEngineView;

namespace zota {

class WebEnginePage;

inline constexpr char kMailEditorPageUrl[] = "qrc:/assets/mail_editor/index.html";

// Whether a navigation may happen in the editor view: only to the editor page itself.
bool isMailEditorNavigationAllowed(const QUrl& url);

struct RichMailEditorOptions {
  MailEditorController* controller = nullptr;
  std::function<void(const MailEditorSnapshot&)> onContentChanged;
  // The bytes of one chosen image (at most 2 MiB), or none; the picker shows its own failures.
  std::function<QCoro::Task<std::optional<QByteArray>>()> pickInlineImage;
  bool autofocus = false;
  bool webEngineAvailable = true;
};

class RichMailEditor : public QWidget {
  Q_OBJECT

 public:
  explicit RichMailEditor(RichMailEditorOptions options, QWidget* parent = nullptr);
  ~RichMailEditor() override;

  QWebEngineView* webView() const { return view_; }
  WebEnginePage* page() const { return page_; }
  QPlainTextEdit* plainInput() const { return plainInput_; }
  bool isImageRequestRunning() const { return imageRequestRunning_; }

  // One message as the page posts it (the web channel's arguments).
  void receivePageMessage(const QVariantList& arguments);

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void createWebView();
  void createPlainInput();
  void showContextMenu(const QPoint& position);
  void announceController();
  void restartAfterRendererEnded();
  void sendTheme();
  void showStoredContent();
  void startImageRequest();

  RichMailEditorOptions options_;
  QPointer<MailEditorController> controller_;
  std::shared_ptr<EditorWebController> webController_;
  QWebEngineProfile* profile_ = nullptr;
  WebEnginePage* page_ = nullptr;
  QWebEngineView* view_ = nullptr;
  QPlainTextEdit* plainInput_ = nullptr;
  bool dark_ = false;
  bool imageRequestRunning_ = false;
  // Counts the page's announcements: only the newest one's body, once shown, makes the controller ready.
  quint64 announcements_ = 0;
};

}  // namespace zota
