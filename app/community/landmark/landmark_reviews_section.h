// LandmarkReviewsSection: the community block of a landmark page, drawn from its LandmarkReviewsSectionState —
// the progress bar of the first load, the failure as a retry button, nothing at level 3, else the rating
// block, the comments (header with sort chips, rows with their threads, "加载更多") and the read-only notice.
// After every build it publishes its community toolbar (comment entry, jump to the comments, share) to the
// page's slot, or none while no page is shown or the policy is level 3. It keeps the policy fresh while on
// screen (LandmarkPolicyRefresh) and loads once at construction. UI thread only.
#pragma once

#include "app/community/landmark/landmark_reviews_section_state.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace zota {

class ForegroundTicker;
class LandmarkPolicyRefresh;
class ToneText;
class ZotaButton;

// The rules the rows, the stars and the toolbar share.
// May contribute: the viewer can review, or the account is not bound yet (the write asks for the binding).
inline bool landmarkMayContribute(bool canReview, bool bound) { return canReview || !bound; }
bool landmarkStarsEnabled(bool saving, bool pageShown, const CommunityPolicy& policy, bool canReview, bool bound);
// The toolbar's read-only text instead of the comment entry, or none when the entry is offered.
std::optional<QString> landmarkToolbarReadOnlyText(const CommunityPolicy& policy, bool canReview, bool bound);
// The action bar fits one line from 255 px and up to a text scale of 1.3.
inline bool reviewActionBarOneLine(int width, qreal textScale) { return width >= 255 && textScale <= 1.3; }
// The first-level list shown: the own visible copy swapped in, a non-visible own comment added once at the end.
QList<LandmarkReview> shownLandmarkReviews(const QList<LandmarkReview>& reviews, const LandmarkViewerState& viewer);
bool isOwnLandmarkReview(const LandmarkReview& review, const LandmarkViewerState& viewer);
// "yyyy-MM-dd" in local time.
QString landmarkReviewDate(Instant instant);
// The rating block's count line and the share of k stars (1 … 5) among the page's ratings.
QString landmarkRatingCountLine(const LandmarkReviewPage& page, const QString& ratingsWord, const QString& zotaerWord);
qreal landmarkStarShare(const LandmarkReviewPage& page, int stars);

// Five stars; the interactive row's buttons ("qx-rating-i", tooltip "2i / 10") call onRate.
class ReviewStarRow : public QWidget {
  Q_OBJECT

 public:
  ReviewStarRow(int value, int size, bool interactive, bool enabled = false,
                std::function<void(int)> onRate = nullptr, QWidget* parent = nullptr);

  int value() const { return value_; }

 private:
  int value_;
};

// A review body or merchant reply: at most five lines until "展开全文", then the whole text selectable.
class ExpandableReviewText : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kCollapsedLines = 5;

  explicit ExpandableReviewText(QString text, QWidget* parent = nullptr);

  bool isExpanded() const { return expanded_; }
  bool needsToggle() const { return needsToggle_; }
  QLabel* label() const { return label_; }
  ZotaButton* toggle() const { return toggle_; }
  void setExpanded(bool expanded);
  // The size of 1 px text after scaling: the text is 16 px times it, and its lines are counted at it.
  void setTextScale(qreal scale);
  qreal textScale() const { return textScale_; }
  // The lines the label shows at its width (five while collapsed when the text needs more).
  int shownLineCount() const { return shownLines_; }

 signals:
  void expandedChanged(bool expanded);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refresh();

  QString text_;
  QLabel* label_;
  ZotaButton* toggle_;
  bool expanded_ = false;
  bool needsToggle_ = false;
  bool refreshing_ = false;
  int measuredWidth_ = -1;
  int shownLines_ = 0;
  qreal textScale_ = 1;
};

class LandmarkReviewsSection : public QWidget {
  Q_OBJECT

 public:
  // Takes the new toolbar (or none); the receiver owns it and drops the one it held.
  using ToolbarSlot = std::function<void(QWidget* toolbar)>;
  using ShareAction = std::function<void(const LandmarkReviewPage& page, std::optional<LandmarkReview> review)>;

  LandmarkReviewsSection(LandmarkReviewsServices services, QString landmarkId, QString landmarkName,
                         std::optional<QString> accountId, ToolbarSlot toolbarSlot, ShareAction onShare,
                         QWidget* parent = nullptr, ForegroundTicker* ticker = nullptr);
  ~LandmarkReviewsSection() override;

  LandmarkReviewsSectionState* state() const { return state_; }
  LandmarkPolicyRefresh* refresh() const { return refresh_; }
  void setInputs(QString landmarkId, QString landmarkName, std::optional<QString> accountId);
  void setShareAction(ShareAction onShare) { onShare_ = std::move(onShare); }
  // The size of 1 px text after scaling (1 unless the page scales its text): every text of the section and
  // its toolbar grows with it, and it picks the action bars' and the rating block's layouts.
  void setTextScale(qreal scale);
  qreal textScale() const { return textScale_; }
  // The comments header, while shown.
  QWidget* commentsHeader() const { return header_; }
  // Scrolls the comments header to 12 % from the top of the enclosing scroll area over 200 ms.
  void scrollToComments();

 private:
  void render();
  void publishToolbar();
  QWidget* createBody();
  QWidget* createRatingBlock();
  QWidget* createComments();
  QWidget* createReviewRow(const LandmarkReview& review, bool reply);
  QWidget* createActionBar(const LandmarkReview& review);
  QWidget* createToolbar();
  bool bound() const { return state_->isBound(); }
  // A pixel size of the section's text at its text scale.
  qreal px(qreal size) const { return size * textScale_; }
  // A body or merchant reply, kept open across rebuilds once the reader opened it.
  QWidget* createReviewText(const QString& text, const QString& key);

  LandmarkReviewsSectionState* state_;
  LandmarkPolicyRefresh* refresh_;
  ToolbarSlot toolbarSlot_;
  ShareAction onShare_;
  QVBoxLayout* layout_;
  QPointer<QWidget> header_;
  qreal textScale_ = 1;
  QSet<QString> expandedTexts_;
};

}  // namespace zota
