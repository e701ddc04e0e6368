#include "app/community/landmark/community_review_editor.h"

#include "app/base/errors.h"
#include "app/base/uuid_text.h"
#include "app/community/client/community_client.h"
#include "app/community/landmark/landmark_reviews_section_state.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextDocumentLayout>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zota {

namespace {

constexpr int kPlacePhotoSize = 52;
constexpr int kPlacePhotoOverlap = 25;
constexpr qreal kSurfaceRadius = 22;

// A star of the editor's rating row: the glyph in the accent or dimmed, "<n> 星" as its label.
class EditorStarButton : public QToolButton {
 public:
  EditorStarButton(int number, QWidget* parent = nullptr) : QToolButton(parent), number_(number) {
    setObjectName(QStringLiteral("qx-editor-rating-") + QString::number(number));
    setAutoRaise(true);
    setFixedSize(36, 44);
    setIconSize(QSize(26, 26));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    relabel();
  }

  void setLit(bool lit) {
    lit_ = lit;
    repaintIcon();
  }

 protected:
  void changeEvent(QEvent* event) override {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) relabel();
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::ParentChange ||
        event->type() == QEvent::EnabledChange) {
      repaintIcon();
    }
  }

 private:
  void relabel() {
    const QString label = QString::number(number_) + u' ' + translateAppText(this, QStringLiteral("星"));
    setAccessibleName(label);
    setToolTip(label);
  }
  void repaintIcon() {
    QColor color = reviewAccentColor(this);
    if (!lit_) {
      color = appThemeTokensOf(this).textSecondary;
      color.setAlphaF(0.35);
    }
    if (!isEnabled()) color.setAlphaF(color.alphaF() * 0.5);
    const std::optional<char32_t> star = lucideCodePoint(QStringLiteral("star"));
    setIcon(star ? lucideIcon(*star, color, lit_ ? LucideWeight::w500 : LucideWeight::regular) : QIcon());
  }

  int number_;
  bool lit_ = false;
};

// The 52 px circle at the top of a comment sheet: the landmark's photo clipped round, or a placeholder.
class PlacePhotoCircle : public QWidget {
 public:
  explicit PlacePhotoCircle(QWidget* photo, QWidget* parent = nullptr) : QWidget(parent), photo_(photo) {
    setObjectName(QStringLiteral("qx-editor-place-photo"));
    setFixedSize(kPlacePhotoSize, kPlacePhotoSize);
    if (photo_) {
      photo_->setParent(this);
      photo_->setGeometry(rect());
      photo_->setMask(QRegion(rect(), QRegion::Ellipse));
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppThemeTokens tokens = appThemeTokensOf(this);
    painter.setPen(QPen(tokens.surface, 2));
    painter.setBrush(tokens.surfaceMuted);
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    if (photo_) return;
    const std::optional<char32_t> pin = lucideCodePoint(QStringLiteral("map-pin"));
    if (!pin) return;
    const QPixmap icon = lucideIconPixmap(*pin, 22, tokens.textSecondary, LucideWeight::regular, devicePixelRatioF());
    const QSizeF size = QSizeF(icon.size()) / icon.devicePixelRatio();
    painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), icon);
  }

 private:
  QWidget* photo_;
};

}  // namespace

QColor reviewAccentColor(const QWidget* context) {
  if (appBrightnessOf(context) == AppBrightness::dark) return appThemeTokensOf(context).primary;
  return QColor(0x25, 0xA5, 0xE8);
}

// ---- working state ----

CommunityReviewEditorState::CommunityReviewEditorState(LandmarkReviewsSectionState* section, QString account,
                                                       std::optional<LandmarkReview> edited,
                                                       std::optional<LandmarkReview> replyTarget)
    // Not the section's child: the sheet's text outlives the section until the sheet has gone.
    : ScreenState(nullptr),
      section_(section),
      account_(std::move(account)),
      edited_(std::move(edited)),
      replyTarget_(std::move(replyTarget)),
      document_(new QTextDocument(this)) {
  document_->setDocumentLayout(new QPlainTextDocumentLayout(document_));
  const bool live = edited_ && !edited_->deleted;
  document_->setPlainText(live ? edited_->body : QString());
  requestId_ = edited_ && edited_->replyTo ? edited_->id : newRandomUuid();
  anonymous_ = live ? edited_->anonymous : false;
  if (section_) {
    listen(section_.data(), &LandmarkReviewsSectionState::policyChanged, [this] { notifyChanged(); });
    listen(section_.data(), &ScreenState::changed, [this] { notifyChanged(); });
  }
}

void CommunityReviewEditorState::setAnonymous(bool anonymous) {
  if (!isEditable()) return;
  if (assignIfChanged(anonymous_, anonymous)) notifyChanged();
}

bool CommunityReviewEditorState::isBlocked() const {
  if (saving_ || ratingBusy_ || !section_) return true;
  if (!section_->policy().writeComments) return true;
  return !section_->viewer().canReview && section_->isBound();
}

bool CommunityReviewEditorState::accountUnchanged() const {
  return section_ && section_->accountId() == std::optional<QString>(account_);
}

bool CommunityReviewEditorState::isEditable() const { return !isBlocked() && accountUnchanged(); }

QString CommunityReviewEditorState::title() const { return section_ ? section_->landmarkName() : QString(); }

std::optional<QString> CommunityReviewEditorState::replyName() const {
  if (replyTarget_) return replyTarget_->authorName;
  if (edited_ && edited_->replyTo) return QStringLiteral("评论");
  return std::nullopt;
}

std::optional<QString> CommunityReviewEditorState::replyExcerpt() const {
  if (!replyTarget_ || !section_ || !section_->policy().readComments) return std::nullopt;
  return replyTarget_->body;
}

int CommunityReviewEditorState::currentStars() const {
  return section_ ? int(section_->viewer().stars.value_or(0)) : 0;
}

bool CommunityReviewEditorState::showsStars() const { return section_ && section_->policy().readRatings; }

std::optional<QString> CommunityReviewEditorState::shownError() const {
  if (section_ && section_->policy().writeComments) return error_;
  return QStringLiteral("评价功能当前不可用。");
}

QString CommunityReviewEditorState::anonymousName() const {
  return section_ ? section_->viewer().anonymousName : QString();
}

bool CommunityReviewEditorState::canRate() const {
  if (saving_ || ratingBusy_ || !section_ || !section_->policy().writeRatings) return false;
  if (!section_->viewer().canReview && section_->isBound()) return false;
  return accountUnchanged();
}

void CommunityReviewEditorState::fail(const QString& text) {
  if (closed_) return;
  saving_ = false;
  error_ = text;
  notifyChanged();
}

QCoro::Task<void> CommunityReviewEditorState::saveLandmarkComment() {
  if (!isEditable()) co_return;
  const QString text = document_->toPlainText().trimmed();
  if (text.isEmpty()) {
    error_ = QStringLiteral("请输入评论内容");
    notifyChanged();
    co_return;
  }
  const QPointer<CommunityReviewEditorState> self(this);
  const QPointer<LandmarkReviewsSectionState> section = section_;
  saving_ = true;
  error_.reset();
  notifyChanged();
  std::optional<QString> failure;
  try {
    if (!anonymous_ && !profilePublished_) {
      std::optional<LernioProfile> identity;
      try {
        QCoro::Task<LernioProfile> reading = section->readLernioIdentity();
        identity = co_await std::move(reading);
      } catch (const std::exception&) {
        // No identity: the refusal below.
      }
      if (!self || closed_) co_return;
      if (!section || section->accountId() != std::optional<QString>(account_) || !identity ||
          identity->displayName.trimmed().isEmpty()) {
        throw CommunityException(422, QStringLiteral("无法读取Lernio身份，请稍后重试"));
      }
      QCoro::Task<void> publishing = section->client().putCommunityProfile(account_, identity->picture,
                                                                           identity->displayName.trimmed(),
                                                                           section->viewer().profileVersion);
      co_await std::move(publishing);
      if (!self) co_return;
      profilePublished_ = true;
      if (closed_) co_return;
    }
    if (!section) throw StateError(QStringLiteral("section gone"));
    std::optional<QString> replyTo;
    if (edited_ && edited_->replyTo) {
      replyTo = edited_->replyTo;
    } else if (replyTarget_) {
      replyTo = replyTarget_->id;
    }
    QCoro::Task<void> posting = section->client().putLandmarkComment(account_, section->landmarkId(), anonymous_, text,
                                                                     replyTo, requestId_, edited_ ? edited_->version : 0);
    co_await std::move(posting);
  } catch (const CommunityException& error) {
    failure = error.text();
  } catch (const std::exception&) {
    failure = QStringLiteral("发布未确认，内容已保留，请重试");
  }
  if (!self) co_return;
  if (failure) {
    fail(*failure);
    co_return;
  }
  if (!closed_) emit closeRequested();
  if (section) section->loadLandmarkReviews(true);
}

QCoro::Task<void> CommunityReviewEditorState::deleteCommentFromEditor() {
  if (!canDelete()) co_return;
  const QPointer<CommunityReviewEditorState> self(this);
  const QPointer<LandmarkReviewsSectionState> section = section_;
  saving_ = true;
  error_.reset();
  notifyChanged();
  bool failed = false;
  try {
    QCoro::Task<void> deleting = section->client().deleteLandmarkComment(account_, section->landmarkId(), *edited_);
    co_await std::move(deleting);
  } catch (const std::exception&) {
    failed = true;
  }
  if (!self) co_return;
  if (failed) {
    fail(QStringLiteral("删除失败，请刷新后重试"));
    co_return;
  }
  if (!closed_) emit closeRequested();
  if (section) section->loadLandmarkReviews(true);
}

QCoro::Task<void> CommunityReviewEditorState::rateFromEditor(int stars) {
  if (!canRate()) co_return;
  const QPointer<CommunityReviewEditorState> self(this);
  ratingBusy_ = true;
  notifyChanged();
  QCoro::Task<void> rating = section_->rateLandmark(stars);
  co_await std::move(rating);
  if (!self || closed_) co_return;
  ratingBusy_ = false;
  notifyChanged();
}

// ---- text field ----

CommentInput::CommentInput(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("qx-comment-input"));
  setTabChangesFocus(true);
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!composing_) enforceLimit();
  });
}

void CommentInput::inputMethodEvent(QInputMethodEvent* event) {
  QPlainTextEdit::inputMethodEvent(event);
  composing_ = !event->preeditString().isEmpty();
  if (!composing_) enforceLimit();
}

void CommentInput::enforceLimit() {
  const QString text = toPlainText();
  if (text.size() <= kLandmarkCommentLimit) return;
  // The excess goes where it came in: just before the cursor.
  QTextCursor cursor = textCursor();
  const int over = int(text.size()) - kLandmarkCommentLimit;
  const int at = std::max(0, cursor.position() - over);
  const QSignalBlocker blocker(this);
  QTextCursor cut(document());
  cut.setPosition(at);
  cut.setPosition(std::min<int>(at + over, int(text.size())), QTextCursor::KeepAnchor);
  cut.removeSelectedText();
  if (toPlainText().size() > kLandmarkCommentLimit) {
    cut.setPosition(kLandmarkCommentLimit);
    cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
  }
  cursor.setPosition(std::min(at, kLandmarkCommentLimit));
  setTextCursor(cursor);
  emit textChanged();
}

// ---- sheet ----

CommunityReviewEditor::CommunityReviewEditor(CommunityReviewEditorState* state, ZotaAdaptiveModalPresentation presentation,
                                             QWidget* parent)
    : QWidget(parent), state_(state), presentation_(presentation) {
  setObjectName(QStringLiteral("qx-comment-editor"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, surfaceTop() + (state->isReply() ? 16 : 0), 20, 16);
  column->setSpacing(12);

  close_ = new KitIconButton(lucideCodePoint(QStringLiteral("x")).value_or(U'x'), 20, QStringLiteral("关闭"), this);
  close_->setObjectName(QStringLiteral("qx-comment-close"));
  close_->setFixedSize(40, 40);
  close_->setColorPicker([](const AppThemeTokens& tokens) { return tokens.textSecondary; });

  if (!state->isReply()) {
    photo_ = new PlacePhotoCircle(state->section() ? state->section()->createPlacePhoto() : nullptr, this);
    column->addSpacing(kPlacePhotoSize - kPlacePhotoOverlap + 8);
    auto* title = new ToneText(state->title(), 17, 700, tone::of(&AppThemeTokens::textPrimary));
    title->setObjectName(QStringLiteral("qx-editor-title"));
    title->setTranslated(false);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    column->addWidget(title);
    auto* starRow = new QWidget;
    starRow->setObjectName(QStringLiteral("qx-editor-rating"));
    auto* stars = new QHBoxLayout(starRow);
    stars->setContentsMargins(0, 0, 0, 0);
    stars->setSpacing(2);
    stars->addStretch(1);
    for (int number = 1; number <= 5; ++number) {
      auto* star = new EditorStarButton(number);
      connect(star, &QToolButton::clicked, this, [this, number] {
        if (state_) state_->rateFromEditor(number);
      });
      stars->addWidget(star);
      stars_.append(star);
    }
    stars->addStretch(1);
    column->addWidget(starRow);
  } else {
    quote_ = new ToneText(QString(), 14, 400, tone::of(&AppThemeTokens::textSecondary));
    quote_->setObjectName(QStringLiteral("qx-editor-quote"));
    quote_->setTranslated(false);
    quote_->setWordWrap(true);
    quote_->setMaximumLines(4);
    quote_->setElideMode(Qt::ElideRight);
    quote_->setContentsMargins(0, 0, 40, 0);  // clear of the close button
    column->addWidget(quote_);
  }

  input_ = new CommentInput;
  input_->setDocument(state->document());
  QFont inputFont = input_->font();
  inputFont.setPixelSize(15);
  input_->setFont(inputFont);
  input_->setFixedHeight(80);
  input_->moveCursor(QTextCursor::End);
  column->addWidget(input_);

  error_ = new ToneText(QString(), 13, 400, tone::of(&AppThemeTokens::dangerForeground));
  error_->setObjectName(QStringLiteral("qx-comment-error"));
  error_->setWordWrap(true);
  column->addWidget(error_);

  auto* divider = new QWidget;
  divider->setFixedHeight(1);
  divider->setObjectName(QStringLiteral("qx-comment-divider"));
  divider->setAutoFillBackground(true);
  column->addWidget(divider);

  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(0, 0, 0, 0);
  actions->setSpacing(8);
  delete_ = new ZotaButton(ZotaButtonStyle::destructive, QStringLiteral("删除"), [this] {
    if (state_) state_->deleteCommentFromEditor();
  });
  delete_->setObjectName(QStringLiteral("qx-comment-delete"));
  actions->addWidget(delete_);
  actions->addStretch(1);

  anonymous_ = new ZotaCheckRow(false, QStringLiteral("匿名发布"));
  anonymous_->setObjectName(QStringLiteral("qx-comment-anonymous"));
  anonymous_->setPlain(true);
  anonymous_->layout()->setContentsMargins(0, 0, 0, 0);
  anonymous_->tile()->layout()->setContentsMargins(8, 0, 8, 0);
  anonymous_->tile()->setObjectName(QStringLiteral("qx-comment-identity"));
  anonymous_->tile()->setRadius(8);
  anonymous_->tile()->setMinimumHeight(44);
  anonymous_->titleText()->setPixelSize(14);
  anonymous_->titleText()->setWordWrap(false);
  connect(anonymous_, &ZotaCheckRow::changed, this, [this](bool checked) {
    if (state_) state_->setAnonymous(checked);
  });
  actions->addWidget(anonymous_);

  submit_ = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("发布"), [this] {
    if (state_ && state_->canPublish() && !input_->toPlainText().trimmed().isEmpty()) state_->saveLandmarkComment();
  });
  submit_->setObjectName(QStringLiteral("qx-comment-submit"));
  submit_->setMinimumHeight(40);
  actions->addWidget(submit_);
  column->addLayout(actions);

  connect(input_, &QPlainTextEdit::textChanged, this, [this] { render(); });
  bindScreenState(this, state, [this] { render(); });
}

int CommunityReviewEditor::surfaceTop() const {
  return state_ && !state_->isReply() ? kPlacePhotoOverlap : 0;
}

QSize CommunityReviewEditor::sizeHint() const {
  const QSize hint = QWidget::sizeHint();
  return QSize(std::max(hint.width(), 360), hint.height());
}

void CommunityReviewEditor::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF surface = QRectF(rect()).adjusted(0, surfaceTop(), 0, 0);
  QPainterPath path;
  // Top corners curved; in the dialog form the bottom ones too, since the modal draws no surface.
  const qreal bottom = presentation_ == ZotaAdaptiveModalPresentation::dialog ? kSurfaceRadius : 0;
  path.moveTo(surface.left(), surface.top() + kSurfaceRadius);
  path.arcTo(QRectF(surface.left(), surface.top(), 2 * kSurfaceRadius, 2 * kSurfaceRadius), 180, -90);
  path.lineTo(surface.right() - kSurfaceRadius, surface.top());
  path.arcTo(QRectF(surface.right() - 2 * kSurfaceRadius, surface.top(), 2 * kSurfaceRadius, 2 * kSurfaceRadius), 90, -90);
  path.lineTo(surface.right(), surface.bottom() - bottom);
  if (bottom > 0) {
    path.arcTo(QRectF(surface.right() - 2 * bottom, surface.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
  }
  path.lineTo(surface.left() + bottom, surface.bottom());
  if (bottom > 0) path.arcTo(QRectF(surface.left(), surface.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
  path.closeSubpath();
  painter.fillPath(path, appThemeTokensOf(this).surface);
}

void CommunityReviewEditor::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void CommunityReviewEditor::place() {
  close_->move(width() - close_->width() - 8, surfaceTop() + 8);
  close_->raise();
  if (photo_) {
    photo_->move((width() - kPlacePhotoSize) / 2, 0);
    photo_->raise();
  }
}

void CommunityReviewEditor::render() {
  if (!state_) return;
  CommunityReviewEditorState* state = state_;
  const AppThemeTokens tokens = appThemeTokensOf(this);
  place();
  close_->setAction(state->canClose() ? std::function<void()>([state] { emit state->closeRequested(); })
                                      : std::function<void()>());
  const bool showStars = state->showsStars();
  const int lit = state->currentStars();
  for (int i = 0; i < stars_.size(); ++i) {
    auto* star = static_cast<EditorStarButton*>(stars_[i]);
    star->setVisible(showStars);
    star->setLit(i + 1 <= lit);
    star->setEnabled(state->canRate());
  }
  if (quote_) {
    QString name = state->replyName().value_or(QString());
    if (!state->replyTarget()) name = translateAppText(this, name);
    quote_->setSourceText(translateAppText(this, QStringLiteral("回复")) + QStringLiteral("「") + name + QStringLiteral("」：") +
                          state->replyExcerpt().value_or(QString()));
  }
  input_->setPlaceholderText(translateAppText(this, state->isReply() ? QStringLiteral("回复内容") : QStringLiteral("写下你的评论")));
  input_->setReadOnly(state->isSaving());
  input_->setEnabled(!state->isSaving());
  const std::optional<QString> error = state->shownError();
  error_->setSourceText(error.value_or(QString()));
  error_->setVisible(error.has_value());
  if (QWidget* divider = findChild<QWidget*>(QStringLiteral("qx-comment-divider"))) {
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, tokens.border);
    divider->setPalette(palette);
  }
  delete_->setVisible(state->canDelete() || (state->isEditingExisting() && state->isSaving()));
  delete_->setEnabled(state->canDelete());
  const bool changeable = state->canChangeAnonymous();
  anonymous_->setEnabled(changeable);
  anonymous_->tile()->setTappable(changeable);
  anonymous_->setChecked(state->isAnonymous());
  anonymous_->titleText()->setColorPicker([changeable, checked = state->isAnonymous()](const AppThemeTokens& tokens) {
    return !changeable ? tokens.textTertiary : checked ? tokens.primary : tokens.textPrimary;
  });
  const QString tip = state->isAnonymous() ? state->anonymousName() : translateAppText(this, QStringLiteral("公开显示Lernio姓名与头像"));
  anonymous_->tile()->setToolTip(tip);
  submit_->setLabel(state->isSaving() ? QStringLiteral("正在保存")
                                      : (state->isEditingExisting() ? QStringLiteral("保存") : QStringLiteral("发布")));
  submit_->setEnabled(state->canPublish() && !input_->toPlainText().trimmed().isEmpty());
}

QCoro::Task<void> showCommunityReviewEditor(CommunityReviewEditorState* state) {
  const QPointer<CommunityReviewEditorState> held(state);
  LandmarkReviewsSectionState* section = state->section();
  QWidget* context = section ? section->context() : nullptr;
  if (!context) {
    state->dispose();
    state->deleteLater();
    co_return;
  }
  ZotaAdaptiveModalOptions options;
  options.maxWidth = 460;
  options.dialogBackgroundColor = QColor(Qt::transparent);
  options.sheetBackgroundColor = QColor(Qt::transparent);
  options.dialogBorderRadius = kSurfaceRadius;
  options.sheetBorderRadius = kSurfaceRadius;
  options.frameKey = QStringLiteral("qx-comment-editor-modal");
  options.semanticTitle = state->isReply() ? QStringLiteral("回复") : state->title();
  Route* route = showZotaAdaptiveModal(
      [state](QWidget*, ZotaAdaptiveModalPresentation presentation) -> QWidget* {
        return new CommunityReviewEditor(state, presentation);
      },
      context, options);
  const QPointer<Route> shown(route);
  QObject::connect(state, &CommunityReviewEditorState::closeRequested, route, [shown] {
    if (shown) shown->close();
  });
  QCoro::Task<QVariant> closing = route->result();
  co_await std::move(closing);
  if (!held) co_return;
  held->markClosed();
  // The text stays a moment longer, for the sheet's closing frames.
  QTimer::singleShot(400, held.data(), [held] {
    if (!held) return;
    held->dispose();
    held->deleteLater();
  });
}

}  // namespace zota

#include "moc_community_review_editor.cpp"
