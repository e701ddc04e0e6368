// The source of this semester's two official calendar PDFs (the academic calendar and the class schedule):
// which links to use and their bytes, with a small memory cache and one download in flight per document.
//
// Links come from the semester's catalog documents, else the registry's student-handbook page, else the
// built-in set. The two network steps are given at construction (the owner supplies the real HTTP ones,
// tests fakes): fetchDocumentSet answers the handbook page's set and itself falls back to the built-in set;
// downloadDocument answers the PDF bytes of a URL, trying the fallback URL once more when it differs.
//
// Caches belong to one academic calendar revision: a new revision drops them at the next
// currentOfficialDocuments, and a download that started under an older one is handed to its callers but
// not cached. At most one document set and two PDFs are held. Each owner makes its own source; the source
// may be destroyed while its tasks run (they keep its state). UI thread only.
#pragma once

#include "app/base/clock.h"
#include "app/base/instant.h"
#include "app/schedule/calendar/academic_calendar.h"
#include "app/schedule/calendar/official_document_url.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zota {

struct OfficialDocumentLink {
  AcademicCalendarDocumentKind kind = AcademicCalendarDocumentKind::academicCalendar;
  QString title;  // shown, and the file name when saved
  QUrl url;       // passes checkOfficialDocumentUrl

  friend bool operator==(const OfficialDocumentLink&, const OfficialDocumentLink&) = default;
};

struct OfficialDocumentSet {
  QString semesterTitle;
  OfficialDocumentLink academicCalendar;
  OfficialDocumentLink classSchedule;

  friend bool operator==(const OfficialDocumentSet&, const OfficialDocumentSet&) = default;
};

struct OfficialDocumentNetwork {
  std::function<QCoro::Task<OfficialDocumentSet>()> fetchDocumentSet;
  std::function<QCoro::Task<QByteArray>(QUrl url, QUrl fallback)> downloadDocument;
};

class OfficialCalendarDocuments {
 public:
  // The semester whose documents are wanted; none (or no provider): defaultAcademicSemester().
  using SemesterProvider = std::function<std::optional<AcademicCalendarSemester>()>;

  // A time-to-live of zero makes nothing fresh: every load downloads again.
  OfficialCalendarDocuments(OfficialDocumentNetwork network, std::chrono::seconds timeToLive,
                            SemesterProvider semesterProvider = {}, const Clock& clock = systemClock(),
                            QString registryHost = academicRegistryHost());

  QCoro::Task<OfficialDocumentSet> currentOfficialDocuments();
  QCoro::Task<QByteArray> officialDocumentBytes(const OfficialDocumentLink& link);
  // A fetch time younger than the time-to-live and not in the future.
  bool isFreshEntry(std::optional<Instant> fetchedAt) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The semester's "academic_calendar" and "class_schedule" documents under its title.
OfficialDocumentSet documentSetFromSemester(const AcademicCalendarSemester& semester);
// The links of the registry's student-handbook page (HTML) named after this semester's two files, resolved
// against the page URL. OfficialDocumentError "官网未找到本学期校历文件。" when either is missing, or the URL
// check's error for an untrusted one.
OfficialDocumentSet parseHandbookDocumentLinks(const QString& html, const QUrl& pageUrl,
                                               const QString& registryHost = academicRegistryHost());
// The set used when the handbook page fails.
OfficialDocumentSet builtInOfficialDocuments(const QString& registryHost = academicRegistryHost());
OfficialDocumentLink builtInOfficialDocument(AcademicCalendarDocumentKind kind,
                                             const QString& registryHost = academicRegistryHost());
QUrl studentHandbookPageUrl(const QString& registryHost = academicRegistryHost());
// At least 5 bytes beginning "%PDF-".
bool isPdfBytes(QByteArrayView bytes);

}  // namespace zota
