// LernioWebPage: one course platform page inside the app, signed in with the account's course platform
// web session. A file link (a pluginfile link, or a title or path with a file extension) is fetched into
// the preview cache and shown in the file preview; any other page is shown in a CourseWebFrame under a bar
// whose menu saves document-like pages and reloads with a fresh session.
//
// The page belongs to the session it was first built in: the ticket taken then is checked at every build,
// and a page shown again after another account signed in shows only the signed-out text. A preview or a
// download that ends after the page went or the account changed drops its result; a preview file that
// comes too late is deleted. UI thread only.
#pragma once

#include "app/documents/download_services.h"
#include "app/net/web_cookie.h"
#include "app/schoolweb/webview/web_page_controller.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QWidget>

#include <memory>
#include <optional>

namespace zota {

class SchoolSessionController;
class ScreenContextRegistration;
class ZotaMorePageBar;
class ZotaWebView;
struct SchoolSessionTicket;

// The web view of a course page: asks the course platform for a web session, shows a 20 px indicator
// while it comes, the failure's text with "重试加载" when it does not, and the page once it is there.
// "重试加载", the web view's "重新加载" and the page's "刷新" all ask for a new session and build a new view.
class CourseWebFrame : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QPointer<SchoolSessionController> session;
    QString url;  // resolved against the session's base URL when relative
    DownloadServices services;
    std::optional<QList<QSslCertificate>> extraAuthorities;
  };

  explicit CourseWebFrame(Options options, QWidget* parent = nullptr);

  // A new session and a new web view; completes once the session came or failed.
  QCoro::Task<void> reopenCourseFrame();

  int reloadCounter() const { return reloadCounter_; }
  bool isDownloadRunning() const { return *downloading_; }
  ZotaWebView* webView() const { return view_; }
  const std::shared_ptr<WebPageController>& controller() const { return controller_; }
  // The failure column's text while it is shown, else empty.
  QString failureText() const { return failureText_; }

 private:
  QCoro::Task<void> openSession(quint64 generation);
  void showPending();
  void showFailure(const QString& text);
  void showPage(std::shared_ptr<const WebViewPolicy> policy);
  void setBody(QWidget* body);

  Options options_;
  int reloadCounter_ = 0;
  quint64 generation_ = 0;
  std::shared_ptr<WebPageController> controller_ = std::make_shared<WebPageController>();
  std::shared_ptr<bool> downloading_ = std::make_shared<bool>(false);
  QWidget* body_ = nullptr;
  ZotaWebView* view_ = nullptr;
  QString failureText_;
};

class LernioWebPage : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QPointer<SchoolSessionController> session;
    QString title;
    QString path;         // an absolute URL or a path on the course platform
    bool isResource = false;
    QString explicitUrl;  // when not blank: the URL of file detection, downloads, preview and the assistant
    QList<QWidget*> extraActions;
    DownloadServices services;
    std::optional<QList<QSslCertificate>> extraAuthorities;  // empty: the build's
  };

  enum class Mode { signedOut, previewPending, preview, previewFailed, web };

  explicit LernioWebPage(Options options, QWidget* parent = nullptr);
  ~LernioWebPage() override;

  QString title() const { return options_.title; }
  QString coursePageInitialUrl() const;
  bool isDirectFileLink() const;
  bool looksLikeCourseDocument() const;

  Mode mode() const { return mode_; }
  bool isDownloading() const { return downloading_; }
  CourseWebFrame* frame() const { return frame_; }
  ZotaMorePageBar* pageBar() const { return bar_; }
  // The local file of a delivered preview.
  QString previewPath() const { return previewPath_; }

  // "保存或分享" and "下载此文件": the file into the download location; nothing while one runs.
  QCoro::Task<void> downloadCoursePageFile();
  // "文件读取失败，重试": a new preview at the next build.
  void retryPreview();
  // The test at every build: the ticket taken at the first one must still be current.
  void rebuild();

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QString baseUrl() const;
  bool ticketCurrent() const;
  bool stillWanted() const;
  QCoro::Task<void> previewCourseFile(quint64 generation);
  void takeRegistry();
  void setContent(QWidget* bar, QWidget* body);

  Options options_;
  std::shared_ptr<const SchoolSessionTicket> ticket_;
  bool built_ = false;
  bool downloading_ = false;
  Mode mode_ = Mode::signedOut;
  bool previewStarted_ = false;
  bool previewFailed_ = false;
  quint64 previewGeneration_ = 0;
  QString previewPath_;
  CourseWebFrame* frame_ = nullptr;
  ZotaMorePageBar* bar_ = nullptr;
  QWidget* content_ = nullptr;
  std::unique_ptr<ScreenContextRegistration> registration_;
};

}  // namespace zota
