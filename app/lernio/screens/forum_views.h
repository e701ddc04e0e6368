// The read-only forum pieces of the activity detail page: the forum view (name, description, posting
// permission and the latest discussions as cards) and ForumDiscussionPage, the posts of one discussion.
// UI thread only.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/lernio/activities/activity_detail.h"
#include "app/lernio/course_data/course_data_reads.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;

namespace zota {

class KitIconButton;
class ToneText;
class ZotaAppBar;

// "Pinned", "Locked" and "回复 n" (translated), as they apply, joined by " · ".
QString forumDiscussionLabels(const MoodleForumDiscussion& discussion, const QWidget* context);
// The author, " · " and the time, or "未知时间" (translated) for a time of 0 or less.
QString forumAuthorLine(const QString& author, qint64 seconds, const QWidget* context);

// The forum view's section; a tapped discussion goes to `onOpenDiscussion`.
QWidget* buildForumView(const LernioActivityDetail& detail, const QWidget* context,
                        std::function<void(MoodleForumDiscussion)> onOpenDiscussion);

class ForumDiscussionPage : public QWidget {
  Q_OBJECT

 public:
  ForumDiscussionPage(SchoolSessionController& controller, MoodleForumDiscussion discussion, QWidget* parent = nullptr);
  ~ForumDiscussionPage() override;

  bool isLoading() const { return loading_; }
  const std::optional<QString>& errorText() const { return errorText_; }
  const QList<MoodleForumPost>& posts() const { return posts_; }
  KitIconButton* refreshButton() const { return refresh_; }
  ZotaAppBar* appBar() const { return bar_; }

  // Never fails: a failure becomes the error text.
  QCoro::Task<void> loadForumDiscussion();

 signals:
  void stateChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void render();

  QPointer<SchoolSessionController> controller_;
  MoodleForumDiscussion discussion_;
  bool loading_ = true;
  std::optional<QString> errorText_;
  QList<MoodleForumPost> posts_;
  bool started_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  ZotaAppBar* bar_;
  KitIconButton* refresh_;
  QStackedLayout* body_;
  QWidget* spinner_;
  QWidget* errorView_;
  ToneText* errorLabel_;
  QWidget* empty_;
  QWidget* listSlot_;
  QWidget* list_ = nullptr;
};

}  // namespace zota
