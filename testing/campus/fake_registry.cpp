#include "testing/campus/fake_registry.h"

#include <QList>

namespace zota::testing::campus {

QByteArray FakeRegistry::minimalPdf(const QByteArray& line) { return textPdf({{line}}); }

QByteArray FakeRegistry::textPdf(const QList<QList<QByteArray>>& pages) {
  const int pageCount = int(pages.size());
  // Objects: 1 catalog, 2 page tree, 3 font, then a page and its contents for each page.
  QByteArray kids;
  for (int i = 0; i < pageCount; ++i) kids += QByteArray::number(4 + 2 * i) + " 0 R ";
  QList<QByteArray> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " + QByteArray::number(pageCount) + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };
  for (int i = 0; i < pageCount; ++i) {
    QByteArray stream;
    int y = 740;
    for (const QByteArray& line : pages[i]) {
      QByteArray escaped = line;
      escaped.replace('\\', "\\\\").replace('(', "\\(").replace(')', "\\)");
      // The first line of a page is its heading.
      const int size = y == 740 ? 18 : 12;
      stream += "BT /F1 " + QByteArray::number(size) + " Tf 72 " + QByteArray::number(y) + " Td (" + escaped + ") Tj ET\n";
      y -= y == 740 ? 34 : 20;
    }
    objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + QByteArray::number(5 + 2 * i) +
                   " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    objects.append("<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
  }
  QByteArray pdf = "%PDF-1.4\n";
  QList<qsizetype> offsets;
  for (int i = 0; i < objects.size(); ++i) {
    offsets.append(pdf.size());
    pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = pdf.size();
  pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const qsizetype offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}

QByteArray FakeRegistry::calendarPdf() const {
  return textPdf({
      {"Academic Calendar for Semester 1 of AY2026-27", "Academic Registry", "",
       "Semester 1 begins: Tuesday, 1 September 2026", "Registration and add/drop: 1 September to 11 September 2026",
       "Teaching weeks: 1 September 2026 to 15 January 2027", "Last day of classes: Friday, 15 January 2027",
       "Final examinations: 18 January to 29 January 2027", "",
       "All dates are in campus time (Asia/Shanghai)."},
      {"Holidays and Reading Week", "",
       "Mid-Autumn Festival: Friday, 25 September 2026 (no classes)",
       "National Day holidays: Thursday, 1 October to Wednesday, 7 October 2026 (no classes)",
       "Reading Week: Sunday, 25 October to Saturday, 31 October 2026 (no classes)",
       "Winter Solstice break: Monday, 21 December to Friday, 25 December 2026 (no classes)",
       "New Year's Day: Friday, 1 January 2027 (no classes)"},
      {"Make-up days", "",
       "Sunday, 27 December 2026: classes follow the Friday timetable.",
       "Saturday, 10 October 2026: classes follow the Wednesday timetable.", "",
       "Students should check the class schedule for room changes on make-up days."},
  });
}

QByteArray FakeRegistry::schedulePdf() const {
  return textPdf({
      {"Class Schedule for Semester 1 of AY2026-27", "Academic Registry", "",
       "Period 1: 08:30 - 09:20", "Period 2: 09:30 - 10:20", "Period 3: 10:30 - 11:20", "Period 4: 11:30 - 12:20",
       "Period 5: 13:30 - 14:20", "Period 6: 14:30 - 15:20", "Period 7: 15:30 - 16:20", "Period 8: 16:30 - 17:20",
       "Period 9: 18:30 - 19:20", "Period 10: 19:30 - 20:20"},
      {"Teaching weeks", "",
       "Week 1: 1 September 2026", "Week 5: 28 September 2026", "Week 9: 2 November 2026 (after Reading Week)",
       "Week 13: 30 November 2026", "Week 17: 28 December 2026", "Week 19: 11 January 2027 (last teaching week)"},
      {"Room changes and notes", "",
       "Lectures in the Main Hall move to Room E11-1001 during the examination period.",
       "Laboratory sessions are not held in Reading Week."},
  });
}

void FakeRegistry::mount(FakeHttpsServer& server) {
  const QByteArray handbook =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Academic Calendar</title></head><body>"
      "<h1>Student Handbook</h1><ul>"
      "<li><a href=\"/attachment/file/Academic_Calendar_for_S1_AY202627.pdf\">Academic Calendar for S1 of AY2026-27.pdf</a></li>"
      "<li><a href=\"../../attachment/file/Class_schedule_for_S1_AY202627.pdf\">Class Schedule for S1 of AY2026-27.pdf</a></li>"
      "</ul></body></html>";
  server.route("GET", handbookPath).respond(FakeResponse::html(handbook));
  const QByteArray calendar = calendarPdf();
  const QByteArray schedule = schedulePdf();
  for (const QString& path : {calendarPdfPath, catalogCalendarPdfPath})
    server.route("GET", path).respond(FakeResponse::text(200, calendar, "application/pdf"));
  for (const QString& path : {schedulePdfPath, catalogSchedulePdfPath})
    server.route("GET", path).respond(FakeResponse::text(200, schedule, "application/pdf"));

  server.route("GET", twoRedirectsPath).respond(FakeResponse::redirect(302, "/faults/hop-2.pdf"));
  server.route("GET", QStringLiteral("/faults/hop-2.pdf")).respond(FakeResponse::redirect(301, calendarPdfPath.toUtf8()));
  server.route("GET", htmlAsPdfPath).respond(FakeResponse::html(handbook));
  server.route("GET", declaredHugePath).respond(FakeResponse::oversized(qint64(30) * 1024 * 1024, "application/pdf"));
  server.route("GET", otherHostPath).respond(FakeResponse::redirect(302, "https://files.elsewhere.test/calendar.pdf"));
  // The redirects that stay on the host name it from the request, so they hold wherever the host lies.
  const auto onThisHost = [](int status, QByteArray prefix, QByteArray rest) {
    return [status, prefix, rest](const FakeHttpRequest& request) {
      return FakeResponse::redirect(status, prefix + request.host() + rest);
    };
  };
  server.route("GET", plainHttpPath).handle(onThisHost(302, "http://", calendarPdfPath.toUtf8()));
  server.route("GET", otherPortPath).handle([](const FakeHttpRequest& request) {
    const QByteArray host = request.host().split(':').value(0);
    return FakeResponse::redirect(307, "https://" + host + ":8443/attachment/file/calendar.pdf");
  });
  server.route("GET", userInfoPath).handle(onThisHost(302, "https://student@", calendarPdfPath.toUtf8()));
  server.route("GET", queryPath).handle(onThisHost(302, "https://", calendarPdfPath.toUtf8() + "?v=2"));
  server.route("GET", fragmentPath).handle(onThisHost(302, "https://", calendarPdfPath.toUtf8() + "#page=2"));
  server.route("GET", noLocationPath).respond(FakeResponse(302));
  server.route("GET", fourRedirectsPath).respond(FakeResponse::redirect(302, "/faults/chain-2.pdf"));
  server.route("GET", QStringLiteral("/faults/chain-2.pdf")).respond(FakeResponse::redirect(303, "/faults/chain-3.pdf"));
  server.route("GET", QStringLiteral("/faults/chain-3.pdf")).respond(FakeResponse::redirect(307, "/faults/chain-4.pdf"));
  server.route("GET", QStringLiteral("/faults/chain-4.pdf")).respond(FakeResponse::redirect(308, calendarPdfPath.toUtf8()));
  server.route("GET", stallPath).handle([this, calendar](const FakeHttpRequest&) {
    return FakeResponse::chunked({calendar.left(16), calendar.mid(16)}, stallDelay_, "application/pdf");
  });
  server.route("GET", largePdfPath).handle([this](const FakeHttpRequest&) {
    QByteArray pdf = minimalPdf("Large calendar");
    // A comment after the end marker keeps the file a valid PDF of the wanted size.
    if (largePdfSize_ > pdf.size()) pdf += '%' + QByteArray(largePdfSize_ - pdf.size() - 1, 'x');
    return FakeResponse::text(200, pdf, "application/pdf");
  });
}

}  // namespace zota::testing::campus
