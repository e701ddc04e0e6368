#include "app/lernio/screens/page_module_download.h"

#include "app/base/errors.h"
#include "app/documents/downloads.h"
#include "app/ui/notices/toast.h"

#include <QUrl>

#include <algorithm>

namespace zota {

namespace {

// Made outside the coroutine: a capturing lambda moved out of a coroutine frame is not safe with g++ 12.
std::function<bool()> viewValidity(std::shared_ptr<PageModuleViewState> view) {
  return [view] { return pageViewSessionValid(*view); };
}

}  // namespace

QString pageLinkFileName(const QString& linkUrl) {
  const QString path = QUrl(linkUrl).path(QUrl::FullyEncoded);
  return QUrl::fromPercentEncoding(path.section(u'/', -1).toUtf8());
}

QCoro::Task<void> downloadPageLinkedFile(QPointer<QWidget> host, DownloadServices services,
                                         std::shared_ptr<PageModuleViewState> view, QString linkUrl) {
  if (!pageViewSessionValid(*view) || view->downloadingLink) co_return;
  view->downloadingLink = linkUrl;
  try {
    // The pack's cap is for packs: a single download checks its link against every file of the course.
    QCoro::Task<CourseFileSelection> reading = fetchCourseFiles(*view->controller, view->courseId, std::nullopt);
    const CourseFileSelection manifest = co_await std::move(reading);
    const bool stillValid = pageViewSessionValid(*view);
    if (stillValid) {
      const bool listed = std::any_of(manifest.files.begin(), manifest.files.end(),
                                      [&](const CourseFileEntry& file) { return file.url == linkUrl; });
      if (!listed) throw StateError(QStringLiteral("The link is not a file of the course"));
      std::function<bool()> valid = viewValidity(view);
      QCoro::Task<void> downloading = downloadToDownloadFolder(host, view->controller.data(), std::move(services),
                                                               pageLinkFileName(linkUrl), std::move(valid), linkUrl);
      co_await std::move(downloading);
    }
  } catch (...) {
    if (pageViewSessionValid(*view)) showToast(host, QStringLiteral("下载未完成，请重试"), ZotaToastKind::warning);
  }
  view->downloadingLink.reset();
}

}  // namespace zota
