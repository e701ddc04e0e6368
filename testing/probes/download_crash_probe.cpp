// Child process of the download crash test. It is killed (SIGKILL) at a chosen point of a download:
//   copy FOLDER SOURCE NAME STEP   copies SOURCE into FOLDER as NAME, killed after copy step STEP
//                                  (0 written, 1 synced, 2 renamed, 3 folder synced; -1: never)
//   fetch FOLDER WORK              fetches a slow body from an in-process HTTPS server into a temporary
//                                  folder of WORK and is killed after the first piece is on disk
// Prints "done PATH" when it was not killed.
#include "app/documents/download_folder.h"
#include "app/documents/fetch_file.h"
#include "app/base/private_work_folder.h"
#include "testing/fake_https_server.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>

using namespace zota;

namespace {

QCoro::Task<void> run(QStringList arguments, int* exitCode) {
  DownloadServices services;
  const QString folder = arguments.value(1);
  services.systemDownloadsFolder = [folder] { return folder; };
  try {
    std::optional<QString> saved;
    if (arguments.value(0) == "copy") {
      const int step = arguments.value(4).toInt();
      setDownloadCopyStepHookForTesting([step](DownloadCopyStep reached) {
        if (int(reached) == step) ::raise(SIGKILL);
      });
      auto copying = saveIntoDownloadFolder(services, arguments.value(3), std::function<bool()>(), arguments.value(2));
      saved = co_await std::move(copying);
    } else {
      testing::FakeHttpsServer server;
      server.route("GET", "/file.pdf")
          .respond(testing::FakeResponse::slow(QByteArray(64 * 1024, 'p'), 16 * 1024, std::chrono::milliseconds(50),
                                               "application/pdf"));
      services.tls = testing::testTlsConfiguration();
      setFetchChunkHookForTesting([](qint64) { ::raise(SIGKILL); });
      const QString temporary = createTemporaryFolder(arguments.value(2), QStringLiteral("zota-desktop-download-"));
      auto fetching = fetchFileToFolder(services, server.url("/file.pdf"), QString(), QString(), "file.pdf", temporary);
      const QString fetched = co_await std::move(fetching);
      auto copying = saveIntoDownloadFolder(services, "file.pdf", std::function<bool()>(), fetched);
      saved = co_await std::move(copying);
    }
    std::printf("done %s\n", qPrintable(saved.value_or(QStringLiteral("none"))));
    *exitCode = 0;
  } catch (const std::exception& error) {
    std::printf("failed %s\n", error.what());
    *exitCode = 2;
  }
  std::fflush(stdout);
  QCoreApplication::exit(*exitCode);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QStringList arguments = application.arguments().mid(1);
  int exitCode = 1;
  QTimer::singleShot(0, [&] { run(arguments, &exitCode); });
  return application.exec();
}
