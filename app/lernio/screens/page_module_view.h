// PageModuleView: one course-platform page module. It reads the page's HTML once and shows either its
// outline natively (the text, then the links grouped by section label, files with a download button) or,
// when the page is more than a short list of files, the site page itself; a site page with file links
// gets "附件", which switches for good to the native list of its files only. A failed read shows the site
// page without "附件" and says nothing.
//
// The view belongs to the school session it was first built in; once that session is no longer current
// it shows an empty page. One single-file download runs at a time; closing the view or a session change
// ends it through its wanted test. UI thread only.
#pragma once

#include "app/documents/download_services.h"
#include "app/lernio/client/moodle_course_records.h"
#include "app/lernio/course_data/course_files.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QWidget>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace zota {

class KitIconButton;
class LernioWebPage;
class LoadingBar;
class SchoolSessionController;
struct PageModuleViewState;

// The page's address: the module URL when not blank, else "/mod/page/view.php?id=" and the module id.
QString pageModuleUrl(const MoodleModule& module);
// The URLs of the file links among `links` whose label is `label` or lies below it ("<label> / …").
QSet<QString> pageGroupFileUrls(const QList<PageOutlineLink>& links, const QString& label);

class PageModuleView : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QPointer<SchoolSessionController> controller;
    MoodleCourse course;
    MoodleModule module;
    DownloadServices downloads;
    std::optional<QList<QSslCertificate>> extraAuthorities;  // the site pages'; empty: the build's
  };

  enum class Shown { empty, loading, sitePage, nativeList };

  explicit PageModuleView(Options options, QWidget* parent = nullptr);
  ~PageModuleView() override;

  Shown shown() const { return shown_; }
  bool isOutlineLoaded() const { return outlineDone_; }
  const std::optional<PageOutline>& outline() const { return outline_; }
  bool showsAttachments() const { return showAttachments_; }
  std::optional<QString> busyUrl() const;
  LernioWebPage* sitePage() const;
  // The links the native list shows, in order.
  QList<PageOutlineLink> shownLinks() const;

  // "附件": the native list of the page's files, for the rest of the view's life.
  void showPageAttachments();
  // A row's "下载". Never fails.
  QCoro::Task<void> downloadPageFile(QString url);

 signals:
  void stateChanged();

 private:
  QCoro::Task<void> loadOutline();
  void onSessionChanged();
  void render();
  QWidget* buildLoading();
  QWidget* buildSitePage();
  QWidget* buildNativeList();
  void refreshBusy();
  void openLink(const PageOutlineLink& link);
  void pushSitePage(QString title, QString url, bool isFile);

  Options options_;
  std::shared_ptr<PageModuleViewState> state_;
  bool outlineStarted_ = false;
  bool outlineDone_ = false;
  std::optional<PageOutline> outline_;
  bool showAttachments_ = false;
  Shown shown_ = Shown::empty;

  QVBoxLayout* layout_;
  QWidget* content_ = nullptr;
  LoadingBar* busyBar_ = nullptr;
  QList<QPointer<KitIconButton>> downloadButtons_;
};

}  // namespace zota
