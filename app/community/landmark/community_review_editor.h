// The comment editor of a landmark's reviews: a new comment, a reply, or an edit or delete of one of the
// user's own, with the landmark's rating stars beside it.
//
// CommunityReviewEditorState is the working state of one opened editor (made when it opens, dropped 400 ms
// after it closed): the account at opening, the review being edited and the reply target, the text (its
// QTextDocument is the text field's), the request id (an edited reply's own id, else a fresh random UUID),
// the anonymous flag, the busy flags, whether the community profile was published from this editor, and
// the error text. It reads the section's viewer state and follows its published policy. A named save
// publishes the profile once per editor, first; a failed save keeps the text, the versions and the
// request id for the next attempt.
//
// CommunityReviewEditor is its sheet: it draws its own surface (top corners 22 px) on the modal's
// transparent background. showCommunityReviewEditor opens it at most 460 px wide and completes when it
// has closed. UI thread only.
#pragma once

#include "app/community/records/landmark_records.h"
#include "app/ui/state/screen_state.h"
#include "app/ui/text/app_enumerations.h"

#include <QCoroTask>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <optional>

class QToolButton;
class QTextDocument;

namespace zota {

class KitIconButton;
class LandmarkReviewsSectionState;
class ToneText;
class ZotaButton;
class ZotaCheckRow;

inline constexpr int kLandmarkCommentLimit = 4000;

class CommunityReviewEditorState : public ScreenState {
  Q_OBJECT

 public:
  CommunityReviewEditorState(LandmarkReviewsSectionState* section, QString account,
                             std::optional<LandmarkReview> edited, std::optional<LandmarkReview> replyTarget);

  LandmarkReviewsSectionState* section() const { return section_; }
  const QString& account() const { return account_; }
  const std::optional<LandmarkReview>& edited() const { return edited_; }
  const std::optional<LandmarkReview>& replyTarget() const { return replyTarget_; }
  QTextDocument* document() const { return document_; }
  const QString& requestId() const { return requestId_; }
  bool isAnonymous() const { return anonymous_; }
  void setAnonymous(bool anonymous);
  bool isSaving() const { return saving_; }
  bool isRatingBusy() const { return ratingBusy_; }
  bool profilePublished() const { return profilePublished_; }
  const std::optional<QString>& errorText() const { return error_; }

  // Derived, from this state, the section's viewer state and its published policy.
  bool isBlocked() const;
  bool isEditable() const;
  bool isEditingExisting() const { return edited_ && !edited_->deleted; }
  bool accountUnchanged() const;

  // What the sheet shows and allows.
  QString title() const;
  // The answered author, "评论" for an edited reply without its target, none when not a reply.
  std::optional<QString> replyName() const;
  std::optional<QString> replyExcerpt() const;
  bool isReply() const { return replyName().has_value(); }
  int currentStars() const;
  bool showsStars() const;
  std::optional<QString> shownError() const;
  QString anonymousName() const;
  bool canChangeAnonymous() const { return isEditable(); }
  bool canRate() const;
  bool canClose() const { return !saving_; }
  bool canPublish() const { return isEditable(); }
  bool canDelete() const { return isEditable() && isEditingExisting(); }

  QCoro::Task<void> saveLandmarkComment();
  QCoro::Task<void> deleteCommentFromEditor();
  QCoro::Task<void> rateFromEditor(int stars);

  // The sheet has closed: nothing is shown or sent from it any more.
  void markClosed() { closed_ = true; }
  bool isClosed() const { return closed_; }

 signals:
  void closeRequested();

 private:
  void fail(const QString& text);

  QPointer<LandmarkReviewsSectionState> section_;
  QString account_;
  std::optional<LandmarkReview> edited_;
  std::optional<LandmarkReview> replyTarget_;
  QTextDocument* document_;
  QString requestId_;
  bool anonymous_ = false;
  bool saving_ = false;
  bool ratingBusy_ = false;
  bool profilePublished_ = false;
  bool closed_ = false;
  std::optional<QString> error_;
};

// The text field: at most 4000 characters, the excess cut only once an input method has finished composing.
class CommentInput : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit CommentInput(QWidget* parent = nullptr);
  bool isComposing() const { return composing_; }

 protected:
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  void enforceLimit();

  bool composing_ = false;
};

class CommunityReviewEditor : public QWidget {
  Q_OBJECT

 public:
  CommunityReviewEditor(CommunityReviewEditorState* state, ZotaAdaptiveModalPresentation presentation,
                        QWidget* parent = nullptr);

  CommunityReviewEditorState* state() const { return state_; }
  CommentInput* input() const { return input_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render();
  void place();
  int surfaceTop() const;

  QPointer<CommunityReviewEditorState> state_;
  ZotaAdaptiveModalPresentation presentation_;
  QWidget* photo_ = nullptr;
  QList<QToolButton*> stars_;
  ToneText* quote_ = nullptr;
  CommentInput* input_;
  ToneText* error_;
  ZotaButton* delete_;
  ZotaCheckRow* anonymous_;
  ZotaButton* submit_;
  KitIconButton* close_;
};

// Shows the editor for the working state (which it then owns) and completes once it has closed; the state
// and its text go 400 ms later.
QCoro::Task<void> showCommunityReviewEditor(CommunityReviewEditorState* state);

// The accent of review stars and votes: the theme's primary colour when dark, else #25A5E8.
QColor reviewAccentColor(const QWidget* context);

}  // namespace zota
