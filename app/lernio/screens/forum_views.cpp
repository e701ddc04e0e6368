/*
 * Builds the widgets for reading a forum: a section with one tappable card per discussion, and a
 * page that loads and lists the posts of one discussion. The section is built once from the detail
 * it is given and hands a tapped discussion to the caller's callback. The page is a small state
 * machine: loadForumDiscussion() sets loading_, errorText_ and posts_, and render() picks one of
 * four stacked views from them, testing loading, error, empty and list in that order. Its first
 * load waits for the first show.
 */
#include "app/lernio/screens/forum_views.h"

#include "app/lernio/client/moodle_api_exception.h"
#include "app/lernio/screens/course_workspace.h"
#include "app/lernio/screens/html_content_view.h"
#include "app/lernio/screens/timeline_detail_page.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_page_width.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme_tokens.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zota {
namespace {


ToneText* smallMuted(const QString& text, QWidget* parent) {
  auto* label = new ToneText(text, 12, 400, tone::of(&AppThemeTokens::textSecondary), parent);
  label->setWordWrap(true);
  return label;
}

// The card is created without a parent and gets one when buildForumView() adds it to the section's
// column.
QWidget* discussionCard(const MoodleForumDiscussion& discussion, const QWidget* context,
                        const std::function<void(MoodleForumDiscussion)>& onOpen) {
  auto* card = new TapSurface();
  card->setObjectName(QStringLiteral("forum-discussion-") + QString::number(discussion.id));
  card->setRadius(12);
  card->setFill(tone::of(&AppThemeTokens::surface));
  card->setBorder(tone::of(&AppThemeTokens::border));
  card->setTappable(true);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(4);
  auto* subject = new ToneText(discussion.subject, 14, 500, tone::of(&AppThemeTokens::textPrimary), card);
  subject->setWordWrap(true);
  column->addWidget(subject);
  column->addWidget(smallMuted(forumAuthorLine(discussion.author, discussion.timeModified, context), card));
  // A discussion without text gets no preview label at all, so no empty line and no extra spacing
  // appear in the card.
  if (!discussion.messageText.isEmpty()) {
    auto* preview = new ToneText(discussion.messageText, 12, 400, tone::of(&AppThemeTokens::textPrimary), card);
    preview->setWordWrap(true);
    preview->setMaximumLines(4);
    preview->setElideMode(Qt::ElideRight);
    column->addWidget(preview);
  }
  auto* foot = new QHBoxLayout();
  foot->setSpacing(4);
  auto* labels = smallMuted(forumDiscussionLabels(discussion, context), card);
  labels->setObjectName(QStringLiteral("forum-discussion-labels"));
  // The stretch factor of 1 gives the labels all the spare width, which keeps the chevron at the
  // right edge.
  foot->addWidget(labels, 1);
  foot->addWidget(new LucideIconView(kLucideChevronRight, 16, tone::of(&AppThemeTokens::textSecondary), card));
  column->addLayout(foot);
  // The lambda holds copies of the callback and the discussion because both parameters are
  // references that may be gone by the time of a tap. With the card as context object, the
  // connection ends when the card is destroyed.
  QObject::connect(card, &TapSurface::tapped, card, [onOpen, discussion] {
    if (onOpen) onOpen(discussion);
  });
  return card;
}

}  // namespace

// The reply count is added in every case, so the result is never empty. A pinned, unlocked
// discussion with 3 replies gives "Pinned · 回复 3" before translation; one that is neither pinned
// nor locked gives just "回复 3".
QString forumDiscussionLabels(const MoodleForumDiscussion& discussion, const QWidget* context) {
  QStringList labels;
  if (discussion.pinned) labels << QStringLiteral("Pinned");
  if (discussion.locked) labels << QStringLiteral("Locked");
  labels << translateAppText(context, QStringLiteral("回复")) + QLatin1Char(' ') + QString::number(discussion.replyCount);
  return labels.join(QStringLiteral(" · "));
}

// Shared by the discussion cards and the posts, so both word an unknown time alike. The time is in
// whole seconds, and a negative value counts as unknown just as 0 does.
QString forumAuthorLine(const QString& author, qint64 seconds, const QWidget* context) {
  const QString time = seconds > 0 ? formatDateTimeLocalized(seconds, context)
                                   : translateAppText(context, QStringLiteral("未知时间"));
  return author + QStringLiteral(" · ") + time;
}

// The section starts without a parent, so translations go through `context`, and the caller has to
// place the returned widget. `onOpenDiscussion` is copied into each card and may be empty, in
// which case a tap does nothing.
QWidget* buildForumView(const LernioActivityDetail& detail, const QWidget* context,
                        std::function<void(MoodleForumDiscussion)> onOpenDiscussion) {
  auto* section = new DetailSection();
  section->setObjectName(QStringLiteral("timeline-detail-forum"));
  QVBoxLayout* column = section->column();
  column->addWidget(detailHeading(QStringLiteral("论坛"), section));
  column->addSpacing(8);
  // The forum's own name wins; the activity's name stands in when the forum sent none.
  column->addWidget(detailFieldRow(context, QStringLiteral("名称"),
                                   detail.forumName.isEmpty() ? detail.item.name : detail.forumName));
  if (!detail.forumIntro.isEmpty()) column->addWidget(detailFieldRow(context, QStringLiteral("简介"), detail.forumIntro));
  column->addWidget(detailFieldRow(context, QStringLiteral("讨论权限"),
                                   translateAppText(context, detail.canStartDiscussion ? QStringLiteral("可发起讨论")
                                                                                       : QStringLiteral("当前不可发起讨论"))));
  if (detail.discussions.isEmpty()) {
    column->addSpacing(6);
    auto* none = new ToneText(QStringLiteral("暂无可见讨论帖子。"), 14, 400, tone::of(&AppThemeTokens::textPrimary), section);
    none->setObjectName(QStringLiteral("forum-no-discussions"));
    column->addWidget(none);
  } else {
    column->addSpacing(8);
    column->addWidget(new ToneText(QStringLiteral("最新讨论"), 14, 500, tone::of(&AppThemeTokens::textPrimary), section));
    column->addSpacing(6);
    for (const MoodleForumDiscussion& discussion : detail.discussions) {
      column->addWidget(discussionCard(discussion, context, onOpenDiscussion));
      column->addSpacing(8);
    }
  }
  // detailNotes() may answer null, and the column then simply ends after the discussions.
  if (QWidget* notes = detailNotes(detail.notes, false)) column->addWidget(notes);
  return section;
}

ForumDiscussionPage::ForumDiscussionPage(SchoolSessionController& controller, MoodleForumDiscussion discussion,
                                         QWidget* parent)
    : QWidget(parent), controller_(&controller), discussion_(std::move(discussion)) {
  setObjectName(QStringLiteral("forum-discussion-page"));
  // The frame supplies the bar, the refresh button, the spinner and the error view. Its callback
  // starts a load directly, without going through the started_ check in showEvent().
  const DetailFrame frame = buildDetailFrame(this, QStringLiteral("forum-discussion"), discussion_.subject, 2,
                                             [this] { loadForumDiscussion(); }, 10);
  bar_ = frame.bar;
  refresh_ = frame.refresh;
  body_ = frame.body;
  spinner_ = frame.spinner;
  errorView_ = frame.error;
  errorLabel_ = frame.errorText;
  // body_ is a layout, not a widget, so the two views added here take the widget that carries it
  // as their parent.
  QWidget* body = body_->parentWidget();
  auto* empty = new ToneText(QStringLiteral("暂无帖子内容"), 14, 400, tone::of(&AppThemeTokens::textSecondary), body);
  empty->setAlignment(Qt::AlignCenter);
  empty_ = empty;
  body_->addWidget(empty_);
  listSlot_ = new QWidget(body);
  auto* slotLayout = new QVBoxLayout(listSlot_);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  body_->addWidget(listSlot_);
  // Must come last, since render() uses the frame's widgets and the stack filled above. loading_
  // is true from the start, so the spinner is up before any load has begun.
  render();
}

// A suspended load holds its own reference to this flag, so it can still read it after the page is
// gone and learn that it must stop.
ForumDiscussionPage::~ForumDiscussionPage() { *alive_ = false; }

void ForumDiscussionPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget is shown again after being hidden, for instance when its screen returns; only the
  // first show may load.
  if (started_) return;
  started_ = true;
  loadForumDiscussion();
}

// Runs up to the first suspension within the call, so the spinner is already showing when the
// caller gets control back. The outcome is gathered in locals, and the page is written to only
// after the alive check.
QCoro::Task<void> ForumDiscussionPage::loadForumDiscussion() {
  const std::shared_ptr<bool> alive = alive_;
  loading_ = true;
  errorText_.reset();
  render();
  // The page does not own the controller. The QPointer turns null if the controller has been
  // destroyed, and the load then ends in the general error text instead of using a dangling
  // pointer.
  QPointer<SchoolSessionController> controller = controller_;
  std::optional<QList<MoodleForumPost>> loaded;
  std::optional<QString> failure;
  if (!controller) {
    failure = QStringLiteral("讨论内容加载失败，请稍后重试。");
  } else {
    try {
      QList<MoodleForumPost> posts = co_await fetchForumDiscussionPosts(*controller, discussion_.id);
      loaded = std::move(posts);
    } catch (const MoodleApiException& error) {
      failure = error.text();
    } catch (const std::exception&) {
      failure = QStringLiteral("讨论内容加载失败，请稍后重试。");
    }
  }
  // The page may have been destroyed while the request ran. Every line below uses members, so this
  // check has to stay first after the suspension.
  if (!*alive) co_return;
  // Posts are replaced only on success. After a failed refresh posts() still answers the earlier
  // list, while the screen shows the error, because render() tests errorText_ first.
  if (loaded) posts_ = std::move(*loaded);
  // Also clears the error after a success, as `failure` is then empty.
  errorText_ = failure;
  loading_ = false;
  render();
}

void ForumDiscussionPage::render() {
  // Keeps the button from starting a second load while one is running.
  refresh_->setEnabled(!loading_);
  // The old list is dropped on every render, also when a reload starts, so list_ is non-null only
  // while posts are on screen. Its scroll position goes with it.
  if (list_) {
    list_->deleteLater();
    list_ = nullptr;
  }
  if (loading_) {
    body_->setCurrentWidget(spinner_);
  } else if (errorText_) {
    errorLabel_->setSourceText(*errorText_);
    body_->setCurrentWidget(errorView_);
  } else if (posts_.isEmpty()) {
    body_->setCurrentWidget(empty_);
  } else {
    auto* cards = new QWidget();
    auto* column = new QVBoxLayout(cards);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    for (const MoodleForumPost& post : posts_) {
      auto* card = new DetailSection(12);
      card->setObjectName(QStringLiteral("forum-post"));
      QVBoxLayout* inner = card->column();
      inner->setSpacing(4);
      // A post without a subject of its own is headed by the discussion's subject.
      const QString subject = post.subject.isEmpty() ? discussion_.subject : post.subject;
      auto* title = new ToneText(subject, 14, 500, tone::of(&AppThemeTokens::textPrimary), card);
      title->setWordWrap(true);
      inner->addWidget(title);
      inner->addWidget(smallMuted(forumAuthorLine(post.author, post.time, this), card));
      if (post.privateReply) {
        inner->addWidget(new ToneText(QStringLiteral("Private reply"), 12, 400, tone::of(&AppThemeTokens::primary), card));
      }
      inner->addSpacing(4);
      auto* message = new ToneText(post.messageText.isEmpty() ? QStringLiteral("（无正文）") : post.messageText, 16, 400,
                                   tone::of(&AppThemeTokens::textPrimary), card);
      message->setObjectName(QStringLiteral("forum-post-message"));
      message->setWordWrap(true);
      message->setTextInteractionFlags(Qt::TextSelectableByMouse);
      inner->addWidget(message);
      column->addWidget(card);
    }
    // The scroll area stretches its content to the viewport, so without this stretch a short
    // thread's cards would be pulled apart to fill the height.
    column->addStretch(1);
    auto* scroll = new QScrollArea(listSlot_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The scroll area takes ownership of the wrapper, so deleting list_ later removes the cards as
    // well.
    scroll->setWidget(new ZotaPageWidth(cards, 1120));
    list_ = scroll;
    listSlot_->layout()->addWidget(list_);
    body_->setCurrentWidget(listSlot_);
  }
  // Emitted after the visible view has been chosen, so a listener finds both the fields and the
  // screen in their new state.
  emit stateChanged();
}

}  // namespace zota

#include "moc_forum_views.cpp"
