// The academic calendar page's state without its widgets: the document source, the documents task the
// page shows, the kind on screen and the one save that may run.
//
// The documents task is replaced, never restarted: a retry, a forced refresh or a new calendar revision
// makes a new one, and a save awaits whichever task is current when it starts. The save writes the PDF to
// a private temporary folder (unique, 0700) and hands that file to the page's save step; the folder goes
// in every case. Results are shown only while the page is. UI thread only.
#pragma once

#include "app/schedule/calendar/official_calendar_documents.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace zota {

struct LoadedOfficialDocuments {
  OfficialDocumentSet documents;
  QByteArray academicCalendar;
  QByteArray classSchedule;

  const QByteArray& bytes(AcademicCalendarDocumentKind kind) const {
    return kind == AcademicCalendarDocumentKind::academicCalendar ? academicCalendar : classSchedule;
  }
  const OfficialDocumentLink& link(AcademicCalendarDocumentKind kind) const {
    return kind == AcademicCalendarDocumentKind::academicCalendar ? documents.academicCalendar : documents.classSchedule;
  }
};

// The current set with both PDFs, fetched at the same time; the first failure fails the load.
QCoro::Task<LoadedOfficialDocuments> loadOfficialDocuments(OfficialCalendarDocuments& source);

// The name a saved PDF gets: ".pdf" appended unless the name already ends in it, in any letter case.
QString officialDocumentSaveName(const QString& fileName);

class AcademicCalendarPageState {
 public:
  struct Steps {
    // The page's document source; none: the registry over the real network, nothing kept between loads.
    std::function<std::unique_ptr<OfficialCalendarDocuments>()> makeSource;
    // The save dialog and the copy of the written file (path, suggested name, MIME type).
    std::function<QCoro::Task<void>(QString path, QString fileName, QString mimeType)> saveAs;
    std::function<bool()> isShown;          // none: always
    std::function<void()> showSaveFailure;  // the toast "文件操作未完成，请重试。"
    // The catalog check; none: academicCalendarService()'s refresh.
    std::function<QCoro::Task<void>(bool force)> refreshCalendar;
    // A new documents task took the place of the last one (the page shows it from now on).
    std::function<void()> documentsReplaced;
  };

  AcademicCalendarPageState(AcademicCalendarDocumentKind initialKind, Steps steps);
  ~AcademicCalendarPageState();
  AcademicCalendarPageState(const AcademicCalendarPageState&) = delete;
  AcademicCalendarPageState& operator=(const AcademicCalendarPageState&) = delete;

  OfficialCalendarDocuments& source();
  // The current documents task (started on first use); every caller awaits the same outcome.
  QCoro::Task<LoadedOfficialDocuments> documents();
  // Replaces the documents task by a new load.
  void reloadDocuments();
  bool hasFinishedDocuments() const;

  AcademicCalendarDocumentKind kind() const { return kind_; }
  void setKind(AcademicCalendarDocumentKind kind) { kind_ = kind; }
  bool isSaving() const;

  // The page is shown: an unforced catalog check starts (not awaited) and every new calendar revision
  // from now on replaces the documents task. closed() stops that.
  void opened();
  void closed();
  // The page's refresh: a forced catalog check, then a new documents task.
  QCoro::Task<void> refresh();

  // Saves the PDF of the current kind; a second call while one runs returns at once.
  QCoro::Task<void> saveOfficialDocument();

 private:
  struct Load;
  struct Shared;
  std::shared_ptr<Shared> shared_;
  AcademicCalendarDocumentKind kind_;
};

}  // namespace zota
