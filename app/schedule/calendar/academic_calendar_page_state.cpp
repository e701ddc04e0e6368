#include "app/schedule/calendar/academic_calendar_page_state.h"

#include "app/base/async_latch.h"
#include "app/base/atomic_file.h"
#include "app/base/errors.h"
#include "app/base/sanitize_file_name.h"
#include "app/schedule/calendar/academic_calendar_service.h"
#include "app/schedule/calendar/current_academic_calendar.h"
#include "app/schedule/calendar/official_document_download.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <exception>
#include <optional>

namespace zota {
namespace {

// The page downloads afresh on every load; its PDFs are held by its documents task.
constexpr std::chrono::seconds kDocumentTimeToLive{0};

}  // namespace

QCoro::Task<LoadedOfficialDocuments> loadOfficialDocuments(OfficialCalendarDocuments& source) {
  QCoro::Task<OfficialDocumentSet> current = source.currentOfficialDocuments();
  OfficialDocumentSet set = co_await std::move(current);
  // Both start before either is awaited, so they download together.
  QCoro::Task<QByteArray> calendar = source.officialDocumentBytes(set.academicCalendar);
  QCoro::Task<QByteArray> schedule = source.officialDocumentBytes(set.classSchedule);
  QByteArray calendarBytes = co_await std::move(calendar);
  QByteArray scheduleBytes = co_await std::move(schedule);
  co_return LoadedOfficialDocuments{std::move(set), std::move(calendarBytes), std::move(scheduleBytes)};
}

QString officialDocumentSaveName(const QString& fileName) {
  return fileName.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ? fileName : fileName + QStringLiteral(".pdf");
}

struct AcademicCalendarPageState::Load {
  detail::AsyncLatch latch;
  std::optional<LoadedOfficialDocuments> value;
  std::exception_ptr error;
};

struct AcademicCalendarPageState::Shared {
  Steps steps;
  std::unique_ptr<OfficialCalendarDocuments> source;
  std::shared_ptr<Load> load;
  bool saving = false;
  QMetaObject::Connection revisionObservation;
  bool destroyed = false;  // the page state went while a step of it still runs

  QCoro::Task<void> refreshCalendar(bool force) {
    if (steps.refreshCalendar) return steps.refreshCalendar(force);
    return academicCalendarService().refreshAcademicCalendar(force);
  }

  bool isShown() const { return !steps.isShown || steps.isShown(); }
};

AcademicCalendarPageState::AcademicCalendarPageState(AcademicCalendarDocumentKind initialKind, Steps steps)
    : shared_(std::make_shared<Shared>()), kind_(initialKind) {
  shared_->steps = std::move(steps);
}

AcademicCalendarPageState::~AcademicCalendarPageState() {
  closed();
  shared_->destroyed = true;
}

void AcademicCalendarPageState::opened() {
  if (!shared_->revisionObservation) {
    shared_->revisionObservation = QObject::connect(&academicCalendarRevision(), &AcademicCalendarRevision::revisionChanged,
                                                    [this] { reloadDocuments(); });
  }
  QCoro::Task<void> checking = shared_->refreshCalendar(false);
  Q_UNUSED(checking);
}

void AcademicCalendarPageState::closed() {
  if (shared_->revisionObservation) QObject::disconnect(shared_->revisionObservation);
  shared_->revisionObservation = {};
}

QCoro::Task<void> AcademicCalendarPageState::refresh() {
  const std::shared_ptr<Shared> shared = shared_;
  QCoro::Task<void> checking = shared->refreshCalendar(true);
  co_await std::move(checking);
  if (!shared->destroyed) reloadDocuments();
}

OfficialCalendarDocuments& AcademicCalendarPageState::source() {
  if (!shared_->source) {
    shared_->source = shared_->steps.makeSource
                          ? shared_->steps.makeSource()
                          : std::make_unique<OfficialCalendarDocuments>(officialDocumentNetwork(), kDocumentTimeToLive);
  }
  return *shared_->source;
}

void AcademicCalendarPageState::reloadDocuments() {
  auto load = std::make_shared<Load>();
  shared_->load = load;
  QCoro::Task<LoadedOfficialDocuments> task = loadOfficialDocuments(source());
  // The load reads the page's document source: it keeps the source alive when the page goes first.
  QCoro::Task<void> driving = [](std::shared_ptr<Shared> keep, std::shared_ptr<Load> load,
                                 QCoro::Task<LoadedOfficialDocuments> task) -> QCoro::Task<void> {
    Q_UNUSED(keep);
    try {
      LoadedOfficialDocuments loaded = co_await std::move(task);
      load->value.emplace(std::move(loaded));
    } catch (...) {
      load->error = std::current_exception();
    }
    load->latch.open();
  }(shared_, load, std::move(task));
  Q_UNUSED(driving);
  if (shared_->steps.documentsReplaced) shared_->steps.documentsReplaced();
}

bool AcademicCalendarPageState::hasFinishedDocuments() const { return shared_->load && shared_->load->latch.isOpen(); }

QCoro::Task<LoadedOfficialDocuments> AcademicCalendarPageState::documents() {
  if (!shared_->load) reloadDocuments();
  const std::shared_ptr<Load> load = shared_->load;
  co_await load->latch.wait();
  if (load->error) std::rethrow_exception(load->error);
  co_return LoadedOfficialDocuments(*load->value);
}

bool AcademicCalendarPageState::isSaving() const { return shared_->saving; }

QCoro::Task<void> AcademicCalendarPageState::saveOfficialDocument() {
  const std::shared_ptr<Shared> shared = shared_;  // the page may go while the save runs
  if (shared->saving) co_return;
  shared->saving = true;
  const AcademicCalendarDocumentKind kind = kind_;
  QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("zota-calendar-XXXXXX")));
  bool failed = false;
  try {
    QCoro::Task<LoadedOfficialDocuments> pending = documents();
    const LoadedOfficialDocuments loaded = co_await std::move(pending);
    if (!folder.isValid()) throw FileError(QStringLiteral("Cannot create a temporary folder"));
    const QString fileName = officialDocumentSaveName(loaded.link(kind).title);
    const QString path = folder.path() + u'/' + sanitizeFileName(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(loaded.bytes(kind)) != loaded.bytes(kind).size() || !file.flush())
      throw FileError(QStringLiteral("Cannot write ") + path);
    file.close();
    if (shared->isShown() && shared->steps.saveAs) {
      QCoro::Task<void> saving = shared->steps.saveAs(path, fileName, QStringLiteral("application/pdf"));
      co_await std::move(saving);
    }
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed && shared->isShown() && shared->steps.showSaveFailure) shared->steps.showSaveFailure();
  folder.remove();
  shared->saving = false;
}

}  // namespace zota
