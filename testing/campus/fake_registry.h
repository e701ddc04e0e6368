// FakeRegistry: the school's academic registry site as a route set for a FakeHttpsServer on its own host
// (port 443, since registry links carry no port), shared by the tests and the sandbox.
//
// The student handbook page links this semester's two calendar PDFs (a few pages of text each); both PDFs
// are served under the built-in paths and under the demo catalog's paths. Fault paths: a PDF behind two redirects, an HTML page
// served as a PDF, a declared length of 30 MiB, redirects to another host, to http, to another port, with
// user information, a query or a fragment, without a location, a chain of four redirects, and a PDF that
// stalls between its chunks. Nothing here depends on a test framework. UI thread only.
#pragma once

#include "testing/fake_https_server.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>

namespace zota::testing::campus {

class FakeRegistry {
 public:
  static inline const QString handbookPath = QStringLiteral("/current_students/student_handbook/Academic_Calendar.htm");
  static inline const QString calendarPdfPath = QStringLiteral("/attachment/file/Academic_Calendar_for_S1_AY202627.pdf");
  static inline const QString schedulePdfPath = QStringLiteral("/attachment/file/Class_schedule_for_S1_AY202627.pdf");
  static inline const QString catalogCalendarPdfPath = QStringLiteral("/attachment/file/Academic_Calendar_S1_AY202627.pdf");
  static inline const QString catalogSchedulePdfPath = QStringLiteral("/attachment/file/Class_Schedule_S1_AY202627.pdf");
  static inline const QString twoRedirectsPath = QStringLiteral("/faults/two-redirects.pdf");
  static inline const QString htmlAsPdfPath = QStringLiteral("/faults/html-page.pdf");
  static inline const QString declaredHugePath = QStringLiteral("/faults/declared-30-mib.pdf");
  static inline const QString otherHostPath = QStringLiteral("/faults/to-other-host.pdf");
  static inline const QString plainHttpPath = QStringLiteral("/faults/to-http.pdf");
  static inline const QString otherPortPath = QStringLiteral("/faults/to-other-port.pdf");
  static inline const QString userInfoPath = QStringLiteral("/faults/to-user-info.pdf");
  static inline const QString queryPath = QStringLiteral("/faults/to-query.pdf");
  static inline const QString fragmentPath = QStringLiteral("/faults/to-fragment.pdf");
  static inline const QString noLocationPath = QStringLiteral("/faults/no-location.pdf");
  static inline const QString fourRedirectsPath = QStringLiteral("/faults/four-redirects.pdf");
  static inline const QString stallPath = QStringLiteral("/faults/stall.pdf");
  static inline const QString largePdfPath = QStringLiteral("/attachment/file/large.pdf");

  // A small valid one-page PDF showing the line of text.
  static QByteArray minimalPdf(const QByteArray& line);
  // A valid PDF of Latin-1 text in Helvetica, one list of lines per page; an empty list makes a page
  // without text.
  static QByteArray textPdf(const QList<QList<QByteArray>>& pages);

  void mount(FakeHttpsServer& server);

  // How long the stalling PDF waits between its two chunks.
  void setStallDelay(std::chrono::milliseconds delay) { stallDelay_ = delay; }
  // The size of the PDF at largePdfPath (a valid PDF padded with a comment); 24 MiB by default.
  void setLargePdfSize(qint64 size) { largePdfSize_ = size; }

  QByteArray calendarPdf() const;
  QByteArray schedulePdf() const;

 private:
  std::chrono::milliseconds stallDelay_{35'000};
  qint64 largePdfSize_ = qint64(24) * 1024 * 1024;
};

}  // namespace zota::testing::campus
