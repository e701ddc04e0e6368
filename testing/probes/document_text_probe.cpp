// document_text_probe FILE...: prints each file's text as the assistant gets it from extractDocumentText,
// under a "== name ==" line, or "failed: message". Exits 1 when any file failed.
// document_text_probe --office-entries FILE: reads the archive's entries only and prints how many and their
// total size (the benchmark's peak-memory child).
#include "app/base/errors.h"
#include "app/documents/document_text.h"
#include "app/documents/office_zip_reader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTextStream out(stdout);
  int status = 0;
  const QStringList arguments = app.arguments();
  if (arguments.size() == 3 && arguments[1] == QLatin1String("--office-entries")) {
    QFile file(arguments[2]);
    if (!file.open(QIODevice::ReadOnly)) return 1;
    try {
      qint64 total = 0;
      const QList<zota::OfficeZipEntry> entries = zota::readOfficeXmlEntries(file.readAll());
      for (const zota::OfficeZipEntry& entry : entries) total += entry.bytes.size();
      out << entries.size() << " entries, " << total << " bytes\n";
      return 0;
    } catch (const zota::Error& error) {
      out << "failed: " << error.text() << '\n';
      return 1;
    }
  }
  for (const QString& path : app.arguments().mid(1)) {
    out << "== " << QFileInfo(path).fileName() << " ==\n";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      out << "failed: " << file.errorString() << '\n';
      status = 1;
      continue;
    }
    try {
      out << zota::extractDocumentText(QFileInfo(path).fileName(), file.readAll()) << '\n';
    } catch (const zota::Error& error) {
      out << "failed: " << error.text() << '\n';
      status = 1;
    }
  }
  return status;
}
