// The download of a file linked from a course page module into the download folder: only a link that the
// course's file manifest lists is fetched (with the web session's cookies, by the document services), one
// at a time per view; the view shows the link while it runs.
#pragma once

#include "app/documents/download_services.h"
#include "app/lernio/course_data/page_sides.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace zota {

// Nothing while the view is no longer valid or another of its links downloads. Never fails: a failure
// while the view is still valid shows the warning toast "下载未完成，请重试".
QCoro::Task<void> downloadPageLinkedFile(QPointer<QWidget> host, DownloadServices services,
                                         std::shared_ptr<PageModuleViewState> view, QString linkUrl);
// The file name a link is saved under: its last path segment, percent-decoded.
QString pageLinkFileName(const QString& linkUrl);

}  // namespace zota
