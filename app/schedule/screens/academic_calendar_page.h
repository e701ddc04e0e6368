// The academic calendar screen: this semester's official calendar or class schedule PDF, chosen in a
// two-entry selector, with "保存或分享" and "刷新" in the bar's menu.
//
// The page shows its state's current documents task: loading, the error view (a failure of either PDF,
// or no data) with "重试", or the selector above the viewer. Choosing the other entry shows the PDF already
// loaded; a new viewer is made whenever the shown document changes. From the page's making to its end a new
// calendar revision starts a new load. Results that arrive after the page went are dropped. UI thread only.
#pragma once

#include "app/documents/download_services.h"
#include "app/schedule/calendar/academic_calendar_page_state.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>

namespace zota {

class PdfViewer;
class ScreenState;
class ZotaMorePageBar;

struct AcademicCalendarPageOptions {
  int initialIndex = 0;  // 1: the class schedule; anything else: the academic calendar
  DownloadServices downloads;
  // The state's steps; saveAs, isShown, showSaveFailure and documentsReplaced are the page's own when empty.
  AcademicCalendarPageState::Steps steps;
};

class AcademicCalendarPage : public QWidget {
  Q_OBJECT

 public:
  explicit AcademicCalendarPage(AcademicCalendarPageOptions options, QWidget* parent = nullptr);
  ~AcademicCalendarPage() override;

  AcademicCalendarPageState& state() { return *state_; }
  ZotaMorePageBar* pageBar() const { return bar_; }
  // Null unless the documents are shown.
  PdfViewer* viewer() const { return viewer_; }
  QWidget* body() const { return body_; }

  void select(AcademicCalendarDocumentKind kind);
  // "刷新" and "重试": a forced catalog check, then a new load.
  void reload();
  QCoro::Task<void> saveOrShare();

 private:
  void documentsReplaced();
  QCoro::Task<void> watch(int load);
  void render();
  void setBody(QWidget* body);
  QWidget* failureView();
  QWidget* documentsView();

  std::unique_ptr<AcademicCalendarPageState> state_;
  DownloadServices downloads_;
  ScreenState* screen_;
  ZotaMorePageBar* bar_;
  QWidget* body_ = nullptr;
  PdfViewer* viewer_ = nullptr;
  int load_ = 0;
  std::optional<LoadedOfficialDocuments> loaded_;
  bool failed_ = false;
  // What the viewer shows, so a render of the same document keeps it.
  QString viewerTitle_;
  QByteArray viewerBytes_;
};

}  // namespace zota
