#include "app/lernio/course_data/page_sides.h"

#include "app/base/errors.h"
#include "app/lernio/client/moodle_api_exception.h"

namespace zota {

QCoro::Task<void> loadForumDiscussion(QPointer<SchoolSessionController> controller,
                                      std::shared_ptr<ForumDiscussionState> state) {
  if (!controller || state->closed) co_return;
  state->loading = true;
  state->errorText.clear();
  std::optional<QList<MoodleForumPost>> posts;
  QString failure;
  try {
    QCoro::Task<QList<MoodleForumPost>> reading = fetchForumDiscussionPosts(*controller, state->discussionId);
    posts = co_await std::move(reading);
  } catch (const MoodleApiException& error) {
    failure = error.text();
  } catch (...) {
    failure = QStringLiteral("讨论内容加载失败，请稍后重试。");
  }
  if (state->closed) co_return;
  state->loading = false;
  if (posts) {
    state->posts = *posts;
  } else {
    state->errorText = failure;
  }
}

bool pageViewSessionValid(PageModuleViewState& view) {
  if (!view.mounted || !view.controller) return false;
  if (!view.ticket) view.ticket = view.controller->currentSchoolSession();
  return view.ticket && view.controller->isSchoolSessionCurrent(*view.ticket);
}

QCoro::Task<PageOutline> loadPageModuleOutline(std::shared_ptr<PageModuleViewState> view) {
  if (!pageViewSessionValid(*view)) throw FormatError(QStringLiteral("内容暂不可用"));
  QCoro::Task<QString> reading =
      fetchPageModuleContent(*view->controller, view->courseId, view->module.id, view->module.instance);
  const QString html = co_await std::move(reading);
  if (!pageViewSessionValid(*view)) throw FormatError(QStringLiteral("内容暂不可用"));
  co_return extractPageOutline(html, view->controller->moodleClient().baseUrl());
}

}  // namespace zota
