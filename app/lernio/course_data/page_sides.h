// The states of the forum discussion screen and the page module view over the course data reads; their
// widgets come with the Lernio screens. A result that arrives after its screen closed (or after the
// session moved on) is dropped.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/lernio/course_data/course_data_reads.h"
#include "app/lernio/course_data/course_files.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace zota {

struct ForumDiscussionState {
  qint64 discussionId = 0;
  bool loading = false;
  QString errorText;
  QList<MoodleForumPost> posts;
  bool closed = false;  // the screen is gone
};

// Loads the posts into the state: a MoodleApiException shows its message, any other failure
// "讨论内容加载失败，请稍后重试。". Never fails.
QCoro::Task<void> loadForumDiscussion(QPointer<SchoolSessionController> controller,
                                      std::shared_ptr<ForumDiscussionState> state);

struct PageModuleViewState {
  QPointer<SchoolSessionController> controller;
  qint64 courseId = 0;
  MoodleModule module;
  std::optional<SchoolSessionTicket> ticket;  // taken on first use
  bool mounted = true;
  std::optional<QString> downloadingLink;  // the linked file being downloaded
};

// The view exists, its ticket is there and still current. Takes the ticket on first use.
bool pageViewSessionValid(PageModuleViewState& view);
// The page's HTML read and outlined; FormatError "内容暂不可用" when the view is no longer valid then.
QCoro::Task<PageOutline> loadPageModuleOutline(std::shared_ptr<PageModuleViewState> view);

}  // namespace zota
