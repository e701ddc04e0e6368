// The academic calendar page for its tests and screenshots: a navigator holding the page over a registry
// whose answers the test holds, fails or lets through, counted per URL; the catalog check and the save
// dialog are recorded instead of run.
#pragma once

#include "app/base/async_latch.h"
#include "app/base/atomic_file.h"
#include "app/schedule/calendar/current_academic_calendar.h"
#include "app/schedule/calendar/official_calendar_documents.h"
#include "app/schedule/calendar/official_document_url.h"
#include "app/schedule/screens/academic_calendar_page.h"
#include "app/schedule/screens/timetable_page_test_support.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "testing/campus/fake_registry.h"

#include <QApplication>
#include <QFile>
#include <QMap>
#include <QTest>

#include <memory>

namespace zota::schedule_screens_test {

inline const QString kPageRegistryHost = QStringLiteral("registry.campus.test");

inline QString builtInDocumentUrl(AcademicCalendarDocumentKind kind) {
  return builtInOfficialDocument(kind, kPageRegistryHost).url.toString();
}

class CalendarPageHost {
 public:
  struct Saved {
    QString fileName;
    QByteArray bytes;
  };

  explicit CalendarPageHost(int initialIndex = 0, int width = 1280, int height = 820) {
    clearCurrentAcademicCalendarForTests();
    bytes[builtInDocumentUrl(AcademicCalendarDocumentKind::academicCalendar)] = testing::campus::FakeRegistry().calendarPdf();
    bytes[builtInDocumentUrl(AcademicCalendarDocumentKind::classSchedule)] = testing::campus::FakeRegistry().schedulePdf();
    navigator = std::make_unique<Navigator>();
    navigator->resize(width, height);
    navigator->pushPage(new QWidget, QStringLiteral("home"));
    navigator->show();
    initial = initialIndex;
  }
  ~CalendarPageHost() {
    releaseAll();
    navigator.reset();
    clearCurrentAcademicCalendarForTests();
  }

  // Pushes the page; its first load starts at once.
  AcademicCalendarPage* open() {
    AcademicCalendarPageOptions options;
    options.initialIndex = initial;
    options.steps.makeSource = [this] {
      OfficialDocumentNetwork network;
      network.fetchDocumentSet = []() -> QCoro::Task<OfficialDocumentSet> {
        co_return builtInOfficialDocuments(kPageRegistryHost);
      };
      network.downloadDocument = [this](QUrl url, QUrl) -> QCoro::Task<QByteArray> { return download(url.toString()); };
      return std::make_unique<OfficialCalendarDocuments>(std::move(network), std::chrono::seconds(0),
                                                         OfficialCalendarDocuments::SemesterProvider{}, systemClock(),
                                                         kPageRegistryHost);
    };
    options.steps.refreshCalendar = [this](bool force) -> QCoro::Task<void> {
      refreshes.push_back(force);
      co_return;
    };
    options.steps.saveAs = [this](QString path, QString fileName, QString) -> QCoro::Task<void> {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) throw FileError(QStringLiteral("unreadable"));
      saved.push_back({fileName, file.readAll()});
      co_return;
    };
    page = new AcademicCalendarPage(std::move(options));
    navigator->pushPage(page, QStringLiteral("AcademicCalendarPage"));
    settle();
    return page;
  }

  // Answers of later downloads of the URL wait until released.
  void hold(const QString& url) { held[url] = std::make_shared<detail::AsyncLatch>(); }
  void release(const QString& url) {
    if (auto latch = held.take(url)) latch->open();
    settle();
  }
  void releaseAll() {
    for (const auto& latch : held) latch->open();
    held.clear();
  }

  void settle() {
    for (int i = 0; i < 6; ++i) {
      QApplication::processEvents();
      flushPostFrameCallbacks();
    }
  }
  template <typename Predicate>
  void waitFor(Predicate predicate) {
    for (int i = 0; i < 400 && !predicate(); ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      QTest::qWait(1);
    }
    settle();
  }
  template <typename T = QWidget>
  T* shown(const QString& key) const {
    for (T* child : navigator->findChildren<T*>(key)) {
      if (child->isVisibleTo(navigator.get())) return child;
    }
    return nullptr;
  }
  void tap(const QString& key) {
    QWidget* widget = shown(key);
    EXPECT_TRUE(widget) << key.toStdString();
    if (!widget) return;
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    settle();
  }
  int downloadsOf(AcademicCalendarDocumentKind kind) const { return downloads.value(builtInDocumentUrl(kind)); }

  std::unique_ptr<Navigator> navigator;
  AcademicCalendarPage* page = nullptr;
  int initial = 0;
  QMap<QString, QByteArray> bytes;
  QMap<QString, QString> failures;  // the error text a URL answers with
  QMap<QString, int> downloads;
  QMap<QString, std::shared_ptr<detail::AsyncLatch>> held;
  QList<bool> refreshes;
  QList<Saved> saved;

 private:
  QCoro::Task<QByteArray> download(QString url) {
    ++downloads[url];
    if (const std::shared_ptr<detail::AsyncLatch> latch = held.value(url)) co_await latch->wait();
    if (failures.contains(url)) throw OfficialDocumentError(failures.value(url));
    co_return bytes.value(url);
  }
};

}  // namespace zota::schedule_screens_test
