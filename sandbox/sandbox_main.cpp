// zota_sandbox: the campus sandbox as a program (scripts/run.sh starts it). Runs until SIGINT or SIGTERM.
#include "sandbox/campus_sandbox.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QDir>
#include <QSaveFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
  // The sandbox draws its pictures (the campus map, portraits, catalog photos) with fonts, which need a GUI
  // application; it never shows a window, so the offscreen platform serves on any machine.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("zota_sandbox"));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("A school on loopback for ZOTA.QX, with demo data."));
  parser.addHelpOption();
  const QCommandLineOption folder(QStringLiteral("folder"), QStringLiteral("The sandbox folder (kept between runs)."),
                                  QStringLiteral("path"));
  const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("The demo data folder."), QStringLiteral("path"));
  const QCommandLineOption delay(QStringLiteral("delay"), QStringLiteral("Milliseconds every HTTPS answer waits."),
                                 QStringLiteral("ms"), QStringLiteral("40"));
  const QCommandLineOption fault(QStringLiteral("fault"), QStringLiteral("Switches one peer into a failure mode."),
                                 QStringLiteral("name"));
  const QCommandLineOption listFaults(QStringLiteral("list-faults"), QStringLiteral("Lists the failure modes."));
  const QCommandLineOption readyFile(QStringLiteral("ready-file"),
                                     QStringLiteral("Written once every peer listens, removed at the end."),
                                     QStringLiteral("path"));
  const QCommandLineOption stopOnEof(QStringLiteral("stop-on-eof"),
                                     QStringLiteral("Stops when standard input closes (the starting script ended)."));
  const QCommandLineOption ownBlock(QStringLiteral("own-address-block"),
                                    QStringLiteral("Moves every system to a free block of 127.0.0.0/8 (tests)."));
  const QCommandLineOption printRoutes(QStringLiteral("print-routes"),
                                       QStringLiteral("Prints every listed route before \"ready\" (tests)."));
  parser.addOptions({folder, data, delay, fault, listFaults, readyFile, stopOnEof, ownBlock, printRoutes});
  parser.process(application);

  if (parser.isSet(listFaults)) {
    try {
      for (const QString& line : zota::sandbox::CampusSandbox::faultDescriptions()) std::printf("%s\n", qPrintable(line));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "zota_sandbox: %s\n", error.what());
      return 1;
    }
    return 0;
  }
  if (!parser.isSet(folder)) {
    std::fprintf(stderr, "zota_sandbox: --folder is required\n");
    return 2;
  }
  bool delayRead = false;
  const int delayMs = parser.value(delay).toInt(&delayRead);
  if (!delayRead || delayMs < 0 || delayMs > 60'000) {
    std::fprintf(stderr, "zota_sandbox: --delay takes 0 to 60000 ms\n");
    return 2;
  }

  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return 1;
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::signal(SIGHUP, onSignal);
  QSocketNotifier stop(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&stop, &QSocketNotifier::activated, &application, &QCoreApplication::quit);

  std::unique_ptr<QSocketNotifier> input;
  if (parser.isSet(stopOnEof)) {
    input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(input.get(), &QSocketNotifier::activated, &application, [&] {
      char buffer[256];
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got <= 0) application.quit();
    });
  }

  zota::sandbox::CampusSandbox::Options options;
  options.folder = parser.value(folder);
  options.dataFolder = parser.value(data);
  options.answerDelay = std::chrono::milliseconds(delayMs);
  options.fault = parser.value(fault);
  options.ownAddressBlock = parser.isSet(ownBlock);
  std::unique_ptr<zota::sandbox::CampusSandbox> sandbox;
  try {
    sandbox = std::make_unique<zota::sandbox::CampusSandbox>(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zota_sandbox: %s\n", error.what());
    return 1;
  }
  for (const QString& line : sandbox->listening()) std::printf("listening %s\n", qPrintable(line));
  if (parser.isSet(printRoutes))
    for (const QString& line : sandbox->routes()) std::printf("route %s\n", qPrintable(line));
  if (!options.fault.isEmpty()) std::printf("fault %s\n", qPrintable(options.fault));
  std::printf("ready\n");
  std::fflush(stdout);
  if (parser.isSet(readyFile)) {
    QSaveFile ready(parser.value(readyFile));
    const QByteArray text = sandbox->listening().join('\n').toUtf8() + '\n';
    if (!ready.open(QIODevice::WriteOnly) || ready.write(text) != text.size() || !ready.commit()) {
      std::fprintf(stderr, "zota_sandbox: cannot write %s\n", qPrintable(parser.value(readyFile)));
      return 1;
    }
  }
  const int status = application.exec();
  sandbox.reset();
  if (parser.isSet(readyFile)) QFile::remove(parser.value(readyFile));
  return status;
}
