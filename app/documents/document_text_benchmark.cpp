// Reading documents beside the usual command-line tools on the same files:
// - the Office reader on a 60 MiB presentation (XML slides and incompressible media) beside `unzip -p`;
//   both also as child processes for their peak memory (rss_mib);
// - the text of a 100-page PDF beside `pdftotext`;
// - a 4000 x 3000 photo compacted for the assistant beside `convert -resize 1800x1800 -quality 88`.
// Counter rss_mib: the peak resident set of a child process doing the same (ours: document_text_probe
// --office-entries), measured by GNU time.
// Targets, each beside its tool (wall time): ratio_to_unzip at most 2, ratio_to_pdftotext at most 1.5,
// ratio_to_convert at most 1.
#include "app/documents/document_pictures.h"
#include "app/documents/document_text.h"
#include "app/documents/office_zip_reader.h"
#include "testing/test_programs.h"
#include "testing/benchmark_target.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace zota;

void ensureApplication() {
  static int argc = 1;
  static char name[] = "zota_document_text_benchmark";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication application(argc, argv);
}

struct ChildRun {
  double seconds = 0;
  int status = -1;
};

// Runs the program with its output thrown away; wall time and exit status.
ChildRun runChild(const QString& program, const QStringList& arguments) {
  std::vector<QByteArray> storage{QFile::encodeName(program)};
  for (const QString& argument : arguments) storage.push_back(QFile::encodeName(argument));
  std::vector<char*> argv;
  for (QByteArray& item : storage) argv.push_back(item.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  QElapsedTimer timer;
  timer.start();
  pid_t pid = 0;
  ChildRun run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) ::waitpid(pid, &run.status, 0);
  run.seconds = timer.nsecsElapsed() / 1e9;
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// The program's peak resident set in MiB, as GNU time reports it. Not our own wait4: a child forked from
// this process counts the benchmark's resident pages until it execs, which hides the child's own peak.
double peakMemoryMib(const QString& program, const QStringList& arguments) {
  QTemporaryDir folder;
  const QString report = folder.filePath("rss");
  runChild(testing::testProgram(QStringLiteral("time")),
           QStringList{QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), report, program} + arguments);
  QFile file(report);
  file.open(QIODevice::ReadOnly);
  return file.readAll().trimmed().toDouble() / 1024.0;
}

struct Fixtures {
  QTemporaryDir folder;
  QString pptx = folder.filePath("big.pptx");
  QString pdf = folder.filePath("hundred.pdf");
  QString photo = folder.filePath("photo.png");
  QString converted = folder.filePath("photo.jpg");
  QByteArray pptxBytes;
  QByteArray pdfBytes;
  QByteArray photoBytes;

  Fixtures() {
    ensureApplication();
    // 200 slides of text (deflated) and 58 MiB of media that does not compress.
    QProcess python;
    python.start(testing::testProgram(QStringLiteral("python3")),
                 {QStringLiteral("-c"),
                  QStringLiteral("import os,sys,zipfile\n"
                                 "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
                                 "for i in range(1,201):\n"
                                 "  z.writestr(f'ppt/slides/slide{i}.xml','<p:sld xmlns:p=\"p\" xmlns:a=\"a\">'+''.join(f'<a:t>Slide {i} line {j} of the lecture</a:t>' for j in range(200))+'</p:sld>')\n"
                                 "for i in range(29):\n"
                                 "  z.writestr(f'ppt/media/image{i}.bin',os.urandom(2*1024*1024))\n"
                                 "z.close()\n"),
                  pptx});
    python.waitForFinished(120'000);
    pptxBytes = read(pptx);

    QBuffer buffer(&pdfBytes);
    buffer.open(QIODevice::WriteOnly);
    {
      QPdfWriter writer(&buffer);
      writer.setResolution(72);
      QPainter painter(&writer);
      for (int page = 0; page < 100; ++page) {
        if (page > 0) writer.newPage();
        for (int line = 0; line < 40; ++line) {
          painter.drawText(QPointF(40, 40 + line * 18), QStringLiteral("Page %1, line %2: 线性代数第 %1 讲的讲义内容").arg(page + 1).arg(line + 1));
        }
      }
    }
    buffer.close();
    writeFile(pdf, pdfBytes);

    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 4000, 3000);
    sky.setColorAt(0, QColor(60, 120, 200));
    sky.setColorAt(1, QColor(240, 210, 150));
    painter.fillRect(image.rect(), sky);
    QRandomGenerator random(3);
    for (int i = 0; i < 3000; ++i) {
      painter.setBrush(QColor::fromRgb(random.generate() | 0xFF000000u));
      painter.drawEllipse(QPoint(random.bounded(4000), random.bounded(3000)), random.bounded(10, 90), random.bounded(10, 90));
    }
    painter.end();
    image.save(photo, "PNG");
    photoBytes = read(photo);
  }

  static QByteArray read(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
  }
  static void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
  }
};

Fixtures& fixtures() {
  static Fixtures made;
  return made;
}

void BM_OfficeReader60MiB(benchmark::State& state) {
  Fixtures& f = fixtures();
  qint64 total = 0;
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    const QList<OfficeZipEntry> entries = readOfficeXmlEntries(f.pptxBytes);
    for (const OfficeZipEntry& entry : entries) total += entry.bytes.size();
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * f.pptxBytes.size());
  state.counters["rss_mib"] = peakMemoryMib(QStringLiteral(ZOTA_DOCUMENT_TEXT_PROBE), {QStringLiteral("--office-entries"), f.pptx});
  zota::testing::reportRatioToBaseline(state, "ratio_to_unzip", clock.secondsPerIteration(state), "unzip", 2.0);
}

void BM_UnzipPipe60MiB(benchmark::State& state) {
  Fixtures& f = fixtures();
  const QString unzip = testing::testProgram(QStringLiteral("unzip"));
  const zota::testing::LoopClock clock;
  for (auto _ : state) state.SetIterationTime(runChild(unzip, {QStringLiteral("-p"), f.pptx}).seconds);
  state.SetBytesProcessed(state.iterations() * f.pptxBytes.size());
  state.counters["rss_mib"] = peakMemoryMib(unzip, {QStringLiteral("-p"), f.pptx});
  zota::testing::baselineSeconds()["unzip"] = clock.secondsPerIteration(state);
}

void BM_PdfText100Pages(benchmark::State& state) {
  Fixtures& f = fixtures();
  const zota::testing::LoopClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(extractDocumentText(QStringLiteral("hundred.pdf"), f.pdfBytes));
  zota::testing::reportRatioToBaseline(state, "ratio_to_pdftotext", clock.secondsPerIteration(state), "pdftotext", 1.5);
}

void BM_Pdftotext100Pages(benchmark::State& state) {
  Fixtures& f = fixtures();
  const QString pdftotext = testing::testProgram(QStringLiteral("pdftotext"));
  const zota::testing::LoopClock clock;
  for (auto _ : state) state.SetIterationTime(runChild(pdftotext, {f.pdf, QStringLiteral("-")}).seconds);
  zota::testing::baselineSeconds()["pdftotext"] = clock.secondsPerIteration(state);
}

void BM_CompactPhoto4000x3000(benchmark::State& state) {
  Fixtures& f = fixtures();
  const zota::testing::LoopClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(decodeAndCompactImage(QStringLiteral("photo.png"), f.photoBytes));
  zota::testing::reportRatioToBaseline(state, "ratio_to_convert", clock.secondsPerIteration(state), "convert", 1.0);
}

void BM_ConvertPhoto4000x3000(benchmark::State& state) {
  Fixtures& f = fixtures();
  const QString convert = testing::testProgram(QStringLiteral("convert"));
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    state.SetIterationTime(runChild(convert, {f.photo, QStringLiteral("-resize"), QStringLiteral("1800x1800"),
                                              QStringLiteral("-quality"), QStringLiteral("88"), f.converted})
                               .seconds);
  }
  zota::testing::baselineSeconds()["convert"] = clock.secondsPerIteration(state);
}

}  // namespace

BENCHMARK(BM_UnzipPipe60MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);
BENCHMARK(BM_OfficeReader60MiB)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Pdftotext100Pages)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);
BENCHMARK(BM_PdfText100Pages)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ConvertPhoto4000x3000)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);
BENCHMARK(BM_CompactPhoto4000x3000)->Unit(benchmark::kMillisecond)->MinTime(2);
