/*
 * Draws a landmark's rating panel, comment list and toolbar from one state object and sends the
 * user's actions back to it. A change of the state runs render(), which throws the widget tree
 * away and builds a new one through the create methods, so a widget must not hold anything that
 * has to last; which texts are expanded is kept in expandedTexts_ for that reason. The toolbar
 * goes to an outside slot after the frame. Free functions decide what a policy and a viewer allow,
 * and the small painted widgets at the top take their colours from the theme when they paint.
 */
#include "app/community/landmark/landmark_reviews_section.h"

#include "app/base/iso_time.h"
#include "app/base/foreground_ticker.h"
#include "app/campus/catalog/screens/expandable_tag_wrap.h"
#include "app/campus/catalog/screens/life_style_tag.h"
#include "app/community/avatar/community_avatar_view.h"
#include "app/community/landmark/community_review_editor.h"
#include "app/community/landmark/landmark_policy_refresh.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/box_layouts.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace zota {
namespace {

QColor faded(QColor color, qreal alpha) {
  color.setAlphaF(alpha);
  return color;
}

// Text is shown as plain text, so markup typed into a name appears as typed. Callers pass plain =
// true for names, figures and strings they have already translated, which turns translation off
// for the label.
ToneText* sectionText(const QString& value, qreal size, int weight, ToneText::ColorPicker color, bool plain = false) {
  auto* label = new ToneText(QString(), size, weight, std::move(color));
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  label->setTranslated(!plain);
  label->setSourceText(value);
  return label;
}

QVBoxLayout* sectionColumn(QWidget* widget, QMargins margins = {}, int spacing = 0) {
  return columnLayout(widget, margins, spacing);
}

QHBoxLayout* sectionRow(QWidget* widget, int spacing = 0) { return rowLayout(widget, spacing); }

// An unknown icon name gives a chevron, so callers can use the result without a check.
char32_t sectionIcon(const char* name) { return lucideCodePoint(QString::fromLatin1(name)).value_or(kLucideChevronRight); }

// A text button of the section: its size follows the text scale and its colours the theme in force, through
// a style sheet of its own (the theme's sheet would undo a palette), picked again when the theme changes.
class ToneButton : public ZotaButton {
 public:
  // color_ and fill_ are pickers rather than colours, so applyTone() can ask them again under a
  // new theme. Without a fill the sheet sets no background.
  ToneButton(const QString& label, std::function<void()> onPressed, qreal pixelSize, int weight,
             ToneText::ColorPicker color, ToneText::ColorPicker fill = nullptr, int padding = 12)
      : ZotaButton(ZotaButtonStyle::text, label, std::move(onPressed)),
        pixelSize_(pixelSize),
        weight_(weight),
        padding_(padding),
        color_(std::move(color)),
        fill_(std::move(fill)) {
    applyTone();
  }

  void setPixelSize(qreal pixelSize) {
    pixelSize_ = pixelSize;
    applyTone();
  }

 protected:
  void changeEvent(QEvent* event) override {
    ZotaButton::changeEvent(event);
    switch (event->type()) {
      case QEvent::PaletteChange:
      case QEvent::StyleChange:
      // A new parent can bring other theme tokens with it, so a button built without a parent is
      // toned again once it is placed.
      case QEvent::ParentChange:
        applyTone();
        break;
      default:
        break;
    }
  }

 private:
  void applyTone() {
    // setStyleSheet() sends a StyleChange back to this button while it is still running, and
    // changeEvent() would call this method again without end; applying_ cuts that off.
    if (applying_) return;
    applying_ = true;
    const AppThemeTokens tokens = appThemeTokensOf(this);
    // The size is rounded and kept at 1 px or more, so 13 * 1.5 = 19.5 becomes 20px. Colours are
    // written with their alpha, so a translucent tone stays translucent in the sheet.
    QString sheet = QStringLiteral("QPushButton { font-size: %1px; font-weight: %2; padding: 0px %3px; color: %4;")
                        .arg(std::max(1, qRound(pixelSize_)))
                        .arg(weight_)
                        .arg(padding_)
                        .arg(color_(tokens).name(QColor::HexArgb));
    if (fill_) sheet += QStringLiteral(" background: %1;").arg(fill_(tokens).name(QColor::HexArgb));
    sheet += QStringLiteral(" }\nQPushButton:disabled { color: %1; }").arg(tokens.textTertiary.name(QColor::HexArgb));
    // Setting a sheet makes Qt style the widget again, so an unchanged one is skipped.
    if (sheet != styleSheet()) setStyleSheet(sheet);
    applying_ = false;
  }

  qreal pixelSize_;
  int weight_;
  int padding_;
  ToneText::ColorPicker color_;
  ToneText::ColorPicker fill_;
  bool applying_ = false;
};

ToneText::ColorPicker primaryTone() { return tone::of(&AppThemeTokens::primary); }

// Two items at the two ends of one line while `oneLine` holds for the box's width, else the first above
// the second (the second at `stackedAlignment`); arranged again whenever the width crosses the line. The
// rows' action bars and the comments header.
class EndsBox : public QWidget {
 public:
  EndsBox(QWidget* first, QWidget* second, std::function<bool(int width)> oneLine, Qt::Alignment stackedAlignment,
          int spacing = 0)
      : first_(first), second_(second), oneLine_(std::move(oneLine)), stackedAlignment_(stackedAlignment), spacing_(spacing) {
    first_->setParent(this);
    second_->setParent(this);
    // The width is provisional until a parent lays the box out; resizeEvent() decides again with
    // the real one.
    arrange(oneLine_(width()));
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    arrange(oneLine_(width()));
  }

 private:
  void arrange(bool oneLine) {
    // shownOneLine_ starts as true before anything is arranged, so the test for a layout is what
    // lets the first call through. Later calls with the same answer keep the layout they have.
    if (layout() && oneLine == shownOneLine_) return;
    shownOneLine_ = oneLine;
    // A widget takes a new layout only after the old one is gone. Deleting the layout leaves
    // first_ and second_ alive, as they are children of the box and not of the layout.
    delete layout();
    if (oneLine) {
      QHBoxLayout* row = sectionRow(this, spacing_);
      row->addWidget(first_, 1);
      row->addWidget(second_, 0, Qt::AlignVCenter);
    } else {
      QVBoxLayout* column = sectionColumn(this, {}, spacing_);
      column->addWidget(first_);
      column->addWidget(second_, 0, stackedAlignment_);
    }
    setProperty("twoLines", !oneLine);
  }

  QWidget* first_;
  QWidget* second_;
  std::function<bool(int)> oneLine_;
  Qt::Alignment stackedAlignment_;
  int spacing_;
  bool shownOneLine_ = true;
};

// The accent picked from the widget the text sits in (the review accent follows the brightness, not a token).
class AccentText : public ToneText {
 public:
  AccentText(const QString& value, qreal size, int weight)
      : ToneText(QString(), size, weight, [](const AppThemeTokens& tokens) { return tokens.primary; }) {
    setTextFormat(Qt::PlainText);
    setTranslated(false);
    setSourceText(value);
    // The picker needs the finished widget to look up the accent, so it is set here in the body;
    // the one given to the base does not look at the widget. Capturing this holds as long as the
    // label keeps its own picker.
    setColorPicker([this](const AppThemeTokens&) { return reviewAccentColor(this); });
  }
};

// One star glyph painted in the accent or the muted colour.
class StarGlyph : public QWidget {
 public:
  StarGlyph(bool lit, int size, qreal mutedAlpha, qreal litAlpha = 1) : lit_(lit), mutedAlpha_(mutedAlpha), litAlpha_(litAlpha) {
    setFixedSize(size, size);
    // Inside the rating row the glyph lies on top of its button, so clicks have to pass through
    // it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QColor color = lit_ ? faded(reviewAccentColor(this), litAlpha_)
                              : faded(appThemeTokensOf(this).textSecondary, mutedAlpha_);
    // A lit star is filled; the glyph font only has the outline.
    QPainterPath path;
    // The centre sits a little low because a star reaches further up than down. At 24 px the outer
    // radius is 11.52, but the two lower tips end about 9.32 below the centre. Centred exactly,
    // that leaves 0.48 px above and 2.68 below; moved down by 0.96 it leaves 1.44 and 1.72.
    const QPointF centre(width() / 2.0, height() / 2.0 + width() * 0.04);
    const qreal outer = width() * 0.48;
    const qreal inner = outer * 0.45;
    // Ten corners, 36 degrees apart, starting straight up: even ones lie on the outer radius and
    // odd ones on the inner, which is 45 % of it.
    for (int point = 0; point < 10; ++point) {
      const qreal angle = -M_PI / 2 + point * M_PI / 5;
      const qreal radius = point % 2 == 0 ? outer : inner;
      const QPointF corner(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
      if (point == 0) {
        path.moveTo(corner);
      } else {
        path.lineTo(corner);
      }
    }
    path.closeSubpath();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline grows with the star but stays at least 1 px: 24 px gives about 1.7, while 14 px
    // and 8 px both give 1.
    painter.setPen(QPen(color, std::max(1.0, width() / 14.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(lit_ ? QBrush(color) : Qt::NoBrush);
    painter.drawPath(path);
  }

 private:
  bool lit_;
  qreal mutedAlpha_;
  qreal litAlpha_;
};

// A 3 px bar with square ends: the track at 9 % of the accent, the share in the accent.
class ShareLine : public QWidget {
 public:
  // The share is held within 0 to 1, so the painted part cannot run past the track.
  explicit ShareLine(qreal share) : share_(std::clamp(share, 0.0, 1.0)) { setFixedHeight(3); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QColor accent = reviewAccentColor(this);
    painter.fillRect(rect(), faded(accent, 0.09));
    if (share_ > 0) painter.fillRect(QRectF(0, 0, width() * share_, height()), accent);
  }

 private:
  qreal share_;
};

// The rating block's panel: corners of 4 px in the accent at 3.5 %.
class RatingPanel : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(reviewAccentColor(this), 0.035));
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
  }
};

// Review pictures come from the back end under the review image form only; the avatar store's bounds hold
// (10 s to the head, 15 s in all, 1 MiB, 2048 px a side).
CommunityAvatarImages& sharedReviewImages() {
  // Built at first use and kept until the program ends. Sections whose state brings no image store
  // share this one, so a row that is built again asks the same store for its picture.
  static CommunityAvatarImages images(nullptr, QString(), isLandmarkReviewImagePath);
  return images;
}

// Draws the icon in the middle of the widget, or nothing when the icon font has no such glyph. The
// pixmap is made for the widget's pixel ratio, while the position is in logical pixels.
void paintBrokenImage(QPainter& painter, const QWidget* widget, int iconSize) {
  const std::optional<char32_t> broken = lucideCodePoint(QStringLiteral("image-off"));
  if (!broken) return;
  const QPixmap icon = lucideIconPixmap(*broken, iconSize, appThemeTokensOf(widget).textSecondary, LucideWeight::regular,
                                        widget->devicePixelRatioF());
  painter.drawPixmap(QPointF((widget->width() - iconSize) / 2.0, (widget->height() - iconSize) / 2.0), icon);
}

// The full picture fitted inside, zoomed with the wheel (1 to 4) and panned by dragging.
class ReviewImageView : public QWidget {
 public:
  ReviewImageView(CommunityAvatarImages* images, QString path) {
    setObjectName(QStringLiteral("review-image-view"));
    setMinimumSize(320, 320);
    const QPointer<ReviewImageView> alive(this);
    // The coroutine takes what it needs as parameters, because those are copied into its frame.
    // Captures would live in the lambda object, which is gone after this statement while the load
    // is still waiting. The store is a raw pointer and must outlive the load.
    [](QPointer<ReviewImageView> view, CommunityAvatarImages* store, QString wanted) -> QCoro::Task<void> {
      const std::optional<QImage> image = co_await store->load(wanted);
      // The dialog may have been closed during the wait, so nothing of the view is touched before
      // this check.
      if (!view) co_return;
      view->failed_ = !image;
      if (image) view->image_ = *image;
      view->setProperty("failed", view->failed_);
      view->update();
    }(alive, images, std::move(path));
  }
  bool hasFailed() const { return failed_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // An empty picture means either still loading, which paints nothing, or failed, which paints
    // the icon.
    if (image_.isNull()) {
      if (failed_) paintBrokenImage(painter, this, 40);
      return;
    }
    // The smaller of the two ratios makes the whole picture fit. An 800 x 400 picture in a 400 x
    // 300 view gets min(0.5, 0.75) = 0.5, so it is drawn 400 x 200 with 50 px free above and
    // below; at zoom 2 it is 800 x 400 and runs over the edges.
    const qreal fit = std::min(width() / qreal(image_.width()), height() / qreal(image_.height())) * zoom_;
    const QSizeF size(image_.width() * fit, image_.height() * fit);
    painter.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2) + offset_, size), image_);
  }
  void wheelEvent(QWheelEvent* event) override {
    // The two factors undo each other, so one step in and one step out returns to the same zoom.
    // From 1, six steps in give about 3.81 and the seventh is held at 4.
    zoom_ = std::clamp(zoom_ * (event->angleDelta().y() > 0 ? 1.25 : 0.8), 1.0, 4.0);
    // The clamp yields exactly 1.0 at the lower end, so the comparison is reliable. The whole
    // picture fits again there, and an old pan would leave it off centre.
    if (zoom_ == 1.0) offset_ = {};
    update();
  }
  void mousePressEvent(QMouseEvent* event) override { last_ = event->position(); }
  void mouseMoveEvent(QMouseEvent* event) override {
    // At zoom 1 the whole picture is visible, so there is nothing to pan to.
    if (zoom_ <= 1.0) return;
    // The offset grows by the distance since the last event, so last_ has to move on with each
    // one; otherwise the same distance would be added again.
    offset_ += event->position() - last_;
    last_ = event->position();
    update();
  }

 private:
  QImage image_;
  bool failed_ = false;
  qreal zoom_ = 1;
  QPointF offset_;
  QPointF last_;
};

// A 76 px review thumbnail: the picture cropped to fill, or a broken-image icon in its box; a click opens
// the picture in a dialog.
class ReviewThumbnail : public QAbstractButton {
 public:
  ReviewThumbnail(CommunityAvatarImages* images, QString path) : images_(images), path_(std::move(path)) {
    setObjectName(QStringLiteral("review-thumbnail"));
    setFixedSize(76, 76);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // render() builds thumbnails anew each time, so a picture the store already holds is taken at
    // once and the rebuilt row does not flash an empty box.
    if (const std::optional<QImage> cached = images_->cached(path_)) {
      image_ = *cached;
      setProperty("loaded", true);
    } else {
      const QPointer<ReviewThumbnail> alive(this);
      // As in ReviewImageView, parameters instead of captures keep the values alive across the
      // wait, and the QPointer tells whether a later render() has already deleted this thumbnail.
      [](QPointer<ReviewThumbnail> view, CommunityAvatarImages* store, QString wanted) -> QCoro::Task<void> {
        const std::optional<QImage> image = co_await store->load(wanted);
        if (!view) co_return;
        view->failed_ = !image;
        if (image) view->image_ = *image;
        view->setProperty(image ? "loaded" : "failed", true);
        view->update();
      }(alive, images_, path_);
    }
    connect(this, &QAbstractButton::clicked, this, [this] { openViewer(); });
  }
  bool hasFailed() const { return failed_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppThemeTokens tokens = appThemeTokensOf(this);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 4, 4);
    painter.setClipPath(clip);
    // The muted fill shows while the picture loads, and behind the icon when it fails.
    painter.fillRect(rect(), tokens.surfaceMuted);
    if (!image_.isNull()) {
      // The larger ratio fills the box and lets the rest run over. A 152 x 304 picture gets
      // max(0.5, 0.25) = 0.5, so it is drawn 76 x 152 from y = -38, and the clip cuts 38 px off
      // the top and the bottom.
      const qreal cover = std::max(width() / qreal(image_.width()), height() / qreal(image_.height()));
      const QSizeF size(image_.width() * cover, image_.height() * cover);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), image_);
    } else if (failed_) {
      paintBrokenImage(painter, this, 24);
    }
  }

 private:
  void openViewer() {
    // On a panel of its own, most of the window large, so the close button does not float over the page.
    auto* frame = new TapSurface;
    frame->setObjectName(QStringLiteral("review-image-dialog"));
    frame->setFill(tone::of(&AppThemeTokens::surface));
    frame->setRadius(12);
    const QSize room = window()->size();
    // A 1000 x 800 window gives 850 x 640. A 1400 x 1000 window would give 1190 x 800 and is held
    // at 960 x 720, and a 360 px wide one is raised from 306 to 320.
    frame->setFixedSize(std::clamp(int(room.width() * 0.85), 320, 960), std::clamp(int(room.height() * 0.8), 320, 720));
    QVBoxLayout* layout = sectionColumn(frame, {8, 8, 8, 8}, 4);
    auto* close = new KitIconButton(lucide::close, 20, QStringLiteral("关闭"));
    close->setObjectName(QStringLiteral("review-image-close"));
    close->setFixedSize(44, 44);
    layout->addWidget(close, 0, Qt::AlignRight);
    layout->addWidget(new ReviewImageView(images_, path_), 1);
    Route* route = nullptr;
    try {
      route = showZotaDialogRoute(frame, this);
    } catch (const std::exception&) {
      // When no route could be opened, the frame was not taken over and has no parent, so it is
      // deleted here with its children.
      delete frame;
      return;
    }
    const QPointer<Route> shown(route);
    // The action is set last because it needs the route, which exists only after the dialog is
    // shown. The QPointer covers a route that has already gone when the button is pressed.
    close->setAction([shown] {
      if (shown) shown->close();
    });
  }

  CommunityAvatarImages* images_;
  QString path_;
  QImage image_;
  bool failed_ = false;
};

}  // namespace

// ---- rules ----

bool landmarkStarsEnabled(bool saving, bool pageShown, const CommunityPolicy& policy, bool canReview, bool bound) {
  // All four conditions must hold. saving comes first in the list because a rating under way
  // blocks a second one whatever the policy allows.
  return !saving && pageShown && policy.writeRatings && landmarkMayContribute(canReview, bound);
}

std::optional<QString> landmarkToolbarReadOnlyText(const CommunityPolicy& policy, bool canReview, bool bound) {
  // No text means that the viewer may write and the toolbar shows the comment entry. Otherwise
  // level 1 has its own wording; a viewer who may not contribute under a level 0 policy gets the
  // general one.
  if (policy.writeComments && landmarkMayContribute(canReview, bound)) return std::nullopt;
  return policy.level == 1 ? QStringLiteral("评论暂为只读") : QStringLiteral("评价功能当前不可用。");
}

bool isOwnLandmarkReview(const LandmarkReview& review, const LandmarkViewerState& viewer) {
  // Either source is enough: the viewer's own comment, or the list of owned ids, which also works
  // when no own comment is given.
  return (viewer.comment && viewer.comment->id == review.id) || viewer.ownedCommentIds.contains(review.id);
}

// Puts the viewer's own comment into the loaded list. With [a, b] loaded, a visible own b replaces
// the listed b; an own c awaiting approval is appended, giving [a, b, c], so its author can see
// its status. A visible own c that is not loaded yet is left out, since paging will bring it, and
// a deleted one is not appended.
QList<LandmarkReview> shownLandmarkReviews(const QList<LandmarkReview>& reviews, const LandmarkViewerState& viewer) {
  QList<LandmarkReview> shown = reviews;
  const std::optional<LandmarkReview>& own = viewer.comment;
  if (!own) return shown;
  bool listed = false;
  for (LandmarkReview& review : shown) {
    // The listed copy counts as found even when the own version is not visible; in that case the
    // copy stays as it is and nothing is appended.
    if (review.id != own->id) continue;
    listed = true;
    if (own->status == QStringLiteral("visible")) review = *own;
  }
  if (!listed && !own->deleted && own->status != QStringLiteral("visible")) shown.append(*own);
  return shown;
}

QString landmarkReviewDate(Instant instant) {
  return campusDateTime(instant).toString(QStringLiteral("yyyy-MM-dd"));
}

// With a rating summary the outside ratings are added to the page's own: 12 own and 30 outside
// ones give 42 and the word for ratings. Without a summary it is the own count with the other
// wording. Both words come in translated.
QString landmarkRatingCountLine(const LandmarkReviewPage& page, const QString& ratingsWord, const QString& zotaerWord) {
  const Json& summary = page.ratingSummary;
  if (summary.is_object() && !summary.empty()) {
    qint64 external = 0;
    const auto outside = summary.find("external");
    if (outside != summary.end() && outside->is_object()) {
      const auto count = outside->find("count");
      // A missing or non-integer count leaves external at 0, so an odd summary costs only the
      // outside part of the figure.
      if (count != outside->end() && count->is_number_integer()) external = count->get<qint64>();
    }
    return QString::number(page.ratingCount + external) + u' ' + ratingsWord;
  }
  return QString::number(page.ratingCount) + QStringLiteral(" ZOTAer ") + zotaerWord;
}

// Star counts are stored from one star upwards, so n stars sit at index n - 1. With counts 1, 0,
// 0, 3, 6 and 10 ratings, five stars give 0.6. A page without ratings returns 0 before the
// division, and so does a star number outside 1 to 5.
qreal landmarkStarShare(const LandmarkReviewPage& page, int stars) {
  if (page.ratingCount <= 0 || stars < 1 || stars > 5) return 0;
  // A missing entry counts as no ratings.
  const qint64 count = stars <= page.starCounts.size() ? page.starCounts.at(stars - 1) : 0;
  return static_cast<qreal>(count) / static_cast<qreal>(page.ratingCount);
}

// ---- ReviewStarRow ----

ReviewStarRow::ReviewStarRow(int value, int size, bool interactive, bool enabled, std::function<void(int)> onRate,
                             QWidget* parent)
    : QWidget(parent), value_(value) {
  setObjectName(interactive ? QStringLiteral("qx-rating-row") : QStringLiteral("review-stars"));
  QHBoxLayout* layout = sectionRow(this, interactive ? 0 : 1);
  for (int i = 1; i <= 5; ++i) {
    const bool lit = i <= value;
    // A row for display has bare glyphs with no buttons, and neither enabled nor onRate has any
    // effect on it.
    if (!interactive) {
      layout->addWidget(new StarGlyph(lit, size, 0.22));
      continue;
    }
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("qx-rating-") + QString::number(i));
    button->setAutoRaise(true);
    button->setFixedSize(32, 44);
    button->setCursor(Qt::PointingHandCursor);
    // Five stars stand for a scale of ten, so the third one reads "6 / 10". The same text is the
    // accessible name, since the button has no caption.
    button->setToolTip(QString::number(2 * i) + QStringLiteral(" / 10"));
    button->setAccessibleName(button->toolTip());
    button->setEnabled(enabled);
    auto* glyph = new StarGlyph(lit, size, 0.25);
    glyph->setParent(button);
    // The glyph is centred by hand because the button has no layout: a 24 px star in the 32 x 44
    // button sits at (4, 10).
    glyph->move((32 - size) / 2, (44 - size) / 2);
    // onRate is copied into the connection, which ends with the button. The lit stars do not
    // change here; they follow when the state makes the section render again.
    if (onRate) connect(button, &QToolButton::clicked, button, [onRate, i] { onRate(i); });
    layout->addWidget(button);
  }
  layout->addStretch(0);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// ---- ExpandableReviewText ----

ExpandableReviewText::ExpandableReviewText(QString text, QWidget* parent)
    : QWidget(parent),
      text_(std::move(text)),
      label_(new QLabel),
      toggle_(new ToneButton(QString(), nullptr, 13, 500, primaryTone(), nullptr, 0)) {
  QVBoxLayout* layout = sectionColumn(this, {}, 0);
  label_->setTextFormat(Qt::RichText);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The label's own preferred width is ignored, so a long unbroken line cannot push the row wider
  // than its column.
  label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(label_);
  toggle_->setMinimumSize(44, 44);
  toggle_->setOnPressed([this] { setExpanded(!expanded_); });
  layout->addWidget(toggle_, 0, Qt::AlignLeft);
  refresh();
}

void ExpandableReviewText::setExpanded(bool expanded) {
  // Nothing is emitted when the value stays the same, so listeners hear real changes only.
  if (expanded_ == expanded) return;
  expanded_ = expanded;
  refresh();
  emit expandedChanged(expanded_);
}

void ExpandableReviewText::setTextScale(qreal scale) {
  if (qFuzzyCompare(textScale_, scale)) return;
  textScale_ = scale;
  refresh();
}

void ExpandableReviewText::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Refreshing can change the height, which leads to another resize. Comparing the width with the
  // measured one stops that from going round, and only the width affects the line breaks.
  if (width() != measuredWidth_) refresh();
}

void ExpandableReviewText::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
    refresh();
}

void ExpandableReviewText::refresh() {
  // Setting the fonts, texts and visibility below can send events that lead back here; the flag
  // drops those nested calls.
  if (refreshing_) return;
  refreshing_ = true;
  QFont font = label_->font();
  font.setPixelSize(std::max(1, qRound(16 * textScale_)));
  if (label_->font() != font) label_->setFont(font);
  static_cast<ToneButton*>(toggle_)->setPixelSize(13 * textScale_);
  const QString color = appThemeTokensOf(this).textPrimary.name(QColor::HexArgb);
  // Lines are 1.4 times the font size: 22.4 rounds to 22 px at scale 1, and 33.6 to 34 px at scale
  // 1.5.
  const int lineHeight = qRound(16 * textScale_ * 1.4);
  // Without a width yet, 320 px is assumed for the breaks. measuredWidth_ keeps the real value, so
  // the first resize to another width measures again.
  const int available = std::max(1, width() > 0 ? width() : 320);
  measuredWidth_ = width();
  // The lines as the label breaks them at this width: each paragraph laid out on its own.
  QStringList lines;
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  for (const QString& paragraph : text_.split(u'\n')) {
    // A blank line yields no text line in a layout, so it is added by hand and counts towards the
    // limit like any other.
    if (paragraph.isEmpty()) {
      lines << QString();
      continue;
    }
    QTextLayout layout(paragraph, font);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // The line has no length until its width is set, so the width must come before textStart()
      // and textLength() are read. createLine() gives an invalid line when the paragraph is used
      // up.
      line.setLineWidth(available);
      lines << paragraph.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
  }
  needsToggle_ = lines.size() > kCollapsedLines;
  const bool clamped = needsToggle_ && !expanded_;
  QString html;
  if (clamped) {
    // Exactly five lines, the fifth ending in an ellipsis within the width; nothing is re-wrapped.
    QStringList shown = lines.mid(0, kCollapsedLines);
    const QFontMetricsF metrics(font);
    // Trailing space goes first so the ellipsis follows the text directly; then characters are
    // dropped from the end until text and ellipsis fit. If nothing is left, the line is the
    // ellipsis alone.
    QString last = shown.last().trimmed();
    while (!last.isEmpty() && metrics.horizontalAdvance(last + QStringLiteral("…")) > available) last.chop(1);
    shown.last() = last + QStringLiteral("…");
    // Escaping comes after the cutting, so widths are measured on the real characters and an
    // entity such as &amp; is not cut in half.
    for (QString& line : shown) line = line.toHtmlEscaped();
    html = shown.join(QStringLiteral("<br>"));
    shownLines_ = kCollapsedLines;
  } else {
    // The text is escaped before the line breaks go in; the other way round, the break tags would
    // be escaped and shown as text.
    html = text_.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
    shownLines_ = int(lines.size());
  }
  // The clamped lines are already broken at this width, and wrapping them again could add a sixth
  // line.
  label_->setWordWrap(!clamped);
  // Colour and text go in through one arg() call, which fills both places in a single pass. With
  // separate calls, a "%1" typed into a review could be taken for a place to fill.
  label_->setText(QStringLiteral("<div style=\"-qt-line-height-type: fixed; line-height: %1px; color: %2;\">%3</div>")
                      .arg(lineHeight)
                      .arg(color, html));
  // The shortened form cannot be selected, so its ellipsis and added breaks do not end up in
  // copied text.
  label_->setTextInteractionFlags(clamped ? Qt::NoTextInteraction : Qt::TextSelectableByMouse);
  toggle_->setVisible(needsToggle_);
  toggle_->setLabel(expanded_ ? QStringLiteral("收起") : QStringLiteral("展开全文"));
  refreshing_ = false;
}

// ---- LandmarkReviewsSection ----

LandmarkReviewsSection::LandmarkReviewsSection(LandmarkReviewsServices services, QString landmarkId, QString landmarkName,
                                               std::optional<QString> accountId, ToolbarSlot toolbarSlot,
                                               ShareAction onShare, QWidget* parent, ForegroundTicker* ticker)
    : QWidget(parent),
      state_(new LandmarkReviewsSectionState(std::move(services), std::move(landmarkId), std::move(landmarkName),
                                             std::move(accountId), this)),
      refresh_(nullptr),
      toolbarSlot_(std::move(toolbarSlot)),
      onShare_(std::move(onShare)),
      layout_(sectionColumn(this)) {
  setObjectName(QStringLiteral("landmark-reviews-section"));
  state_->setContext(this);
  // The refresh needs the finished state, so it is made here and not in the initialiser list;
  // render() checks refresh_ for null for the same reason.
  refresh_ = new LandmarkPolicyRefresh(state_, this, ticker ? *ticker : ForegroundTicker::instance());
  // Bound before the first load starts, so the changes that load makes reach render(). The load
  // itself is not awaited; its outcome arrives through the state as a page or an error.
  bindScreenState(this, state_, [this] { render(); });
  state_->loadLandmarkReviews();
}

LandmarkReviewsSection::~LandmarkReviewsSection() {
  // The refresh goes first, while the view and the state it points at still exist, and its
  // destructor removes the ticker listener. The slot is then told to drop the toolbar, whose
  // buttons call into this section. dispose() ends the state now, although as a child it is
  // deleted later by the base class.
  delete refresh_;
  refresh_ = nullptr;
  if (toolbarSlot_) toolbarSlot_(nullptr);
  state_->dispose();
}

void LandmarkReviewsSection::setInputs(QString landmarkId, QString landmarkName, std::optional<QString> accountId) {
  // The keys of expanded texts belong to one landmark and one account, so a change of either
  // clears them, while a new name alone keeps them. The comparison has to come before the values
  // are moved into the state.
  if (landmarkId != state_->landmarkId() || accountId != state_->accountId()) expandedTexts_.clear();
  state_->setInputs(std::move(landmarkId), std::move(landmarkName), std::move(accountId));
}

void LandmarkReviewsSection::setTextScale(qreal scale) {
  if (qFuzzyCompare(textScale_, scale)) return;
  textScale_ = scale;
  render();
}

void LandmarkReviewsSection::render() {
  while (QLayoutItem* item = layout_->takeAt(0)) {
    // Out of the tree at once; deleted later, as the pressed button may be among them.
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    // takeAt() hands the item over to the caller, so it is deleted here apart from its widget.
    delete item;
  }
  // The old header is in the tree just removed. createComments() sets a new one; when comments are
  // not shown it stays null and scrollToComments() does nothing.
  header_ = nullptr;
  layout_->addWidget(createBody());
  if (refresh_) refresh_->updateRegistration();
  // The slot is called after the frame and not in the middle of this rebuild. The state may have
  // changed by then, so publishToolbar() looks at it again and does not rely on what was drawn
  // here.
  addPostFrameCallback(this, [this] { publishToolbar(); });
}

void LandmarkReviewsSection::publishToolbar() {
  if (!toolbarSlot_ || !state_->isMounted()) return;
  // A null toolbar tells the slot to show none. That is the case without a page and at level 3,
  // where createBody() leaves the section empty as well.
  const bool shown = state_->page() && state_->policy().level != 3;
  toolbarSlot_(shown ? createToolbar() : nullptr);
}

QWidget* LandmarkReviewsSection::createBody() {
  const std::optional<LandmarkReviewPage>& page = state_->page();
  // With neither page nor error the first load is still running. Once a page is there it stays on
  // screen, and a later error does not replace it here.
  if (!page && !state_->error()) {
    auto* bar = new LoadingBar(nullptr, 2);
    bar->setObjectName(QStringLiteral("qx-reviews-loading"));
    bar->setLoading(true);
    return bar;
  }
  if (!page) {
    // The error text itself is the button's label, and pressing it starts the load again.
    auto* retry = new ToneButton(*state_->error(), [state = state_] { state->loadLandmarkReviews(); }, px(14), 500, primaryTone());
    retry->setObjectName(QStringLiteral("qx-reviews-retry"));
    auto* box = new QWidget;
    sectionColumn(box)->addWidget(retry, 0, Qt::AlignLeft);
    return box;
  }
  const CommunityPolicy& policy = state_->policy();
  auto* body = new QWidget;
  QVBoxLayout* column = sectionColumn(body);
  // Level 3 hides everything whatever the read flags say. A body of no size is returned instead of
  // null, because render() adds the result to the layout unchecked.
  if (policy.level == 3) {
    body->setFixedSize(0, 0);
    return body;
  }
  if (policy.readRatings) column->addWidget(createRatingBlock());
  if (policy.readComments) column->addWidget(createComments());
  if (policy.level == 1) {
    ToneText* notice = sectionText(QStringLiteral("评论暂为只读"), px(13), 400, tone::of(&AppThemeTokens::textSecondary));
    notice->setObjectName(QStringLiteral("qx-comments-read-only"));
    notice->setContentsMargins(16, 12, 16, 12);
    column->addWidget(notice);
  }
  return body;
}

QWidget* LandmarkReviewsSection::createRatingBlock() {
  const LandmarkReviewPage& page = *state_->page();
  const LandmarkViewerState& viewer = state_->viewer();
  // Above a text scale of 4/3 the parts are stacked: 1.3 still has the heading beside the bars,
  // and 1.4 has it above them.
  const bool compact = textScale_ > 4.0 / 3.0;
  auto* outer = new QWidget;
  QVBoxLayout* outerLayout = sectionColumn(outer, {16, 12, 16, 0});
  auto* panel = new RatingPanel;
  panel->setObjectName(QStringLiteral("qx-rating-card"));
  panel->setProperty("compact", compact);
  outerLayout->addWidget(panel);
  QVBoxLayout* panelLayout = sectionColumn(panel, {12, 12, 12, 8}, compact ? 8 : 6);

  auto* heading = new QWidget;
  QVBoxLayout* headingLayout = sectionColumn(heading, {}, 2);
  auto* title = new AccentText(QStringLiteral("QX评分"), px(13), 700);
  headingLayout->addWidget(title);
  // A page without a score shows a dash, so missing is not taken for zero; a score of 8 reads
  // "8.0".
  auto* score = new AccentText(page.score ? QString::number(*page.score, 'f', 1) : QStringLiteral("—"), px(30), 700);
  score->setObjectName(QStringLiteral("qx-rating-score"));
  score->setWordWrap(false);
  headingLayout->addWidget(score);
  const AppText appText = appTextOf(this);
  // The two words are translated before the line is put together, so the finished line is marked
  // plain and not looked up as a whole.
  ToneText* countLine = sectionText(landmarkRatingCountLine(page, translateAppText(appText, QStringLiteral("条评分")),
                                                            translateAppText(appText, QStringLiteral("评分"))),
                                    px(11), 400, tone::of(&AppThemeTokens::textSecondary), true);
  countLine->setObjectName(QStringLiteral("qx-rating-count"));
  countLine->setWordWrap(false);
  headingLayout->addWidget(countLine);

  auto* distribution = new QWidget;
  QVBoxLayout* distributionLayout = sectionColumn(distribution, {}, compact ? 0 : 2);
  // With a summary the count above includes outside ratings, but the bars below divide the page's
  // own counts by its own total. The label says which ratings the bars cover.
  if (page.ratingSummary.is_object() && !page.ratingSummary.empty()) {
    ToneText* label = sectionText(QStringLiteral("ZOTA.QX评分分布"), px(11), 400, tone::of(&AppThemeTokens::textSecondary));
    label->setObjectName(QStringLiteral("qx-rating-distribution-label"));
    distributionLayout->addWidget(label);
  }
  for (int stars = 5; stars >= 1; --stars) {
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("qx-rating-bar-") + QString::number(stars));
    // The percentage's line may need more than the row's own height once the text grows.
    line->setFixedHeight(std::max(compact ? 20 : 11, qRound(px(10) * 1.1)));
    QHBoxLayout* lineLayout = sectionRow(line);
    auto* starBox = new QWidget;
    starBox->setFixedWidth(40);
    QHBoxLayout* starLayout = sectionRow(starBox, 0);
    starLayout->addStretch(1);
    // The box is 40 px wide, just enough for five 8 px stars without gaps; the stretch before them
    // keeps shorter rows at the right edge beside the bar.
    for (int i = 0; i < stars; ++i) starLayout->addWidget(new StarGlyph(true, 8, 0, 0.42));
    lineLayout->addWidget(starBox);
    lineLayout->addSpacing(8);
    const qreal share = landmarkStarShare(page, stars);
    lineLayout->addWidget(new ShareLine(share), 1, Qt::AlignVCenter);
    lineLayout->addSpacing(7);
    // Bar and figure come from the same share, so 0.125 draws an eighth of the line and reads
    // "12.5%". Each figure is rounded on its own, so the five need not add up to exactly 100.
    ToneText* percent = sectionText(QString::number(share * 100, 'f', 1) + u'%', px(10), 400,
                                    tone::of(&AppThemeTokens::textSecondary), true);
    percent->setObjectName(QStringLiteral("qx-rating-percent-") + QString::number(stars));
    percent->setWordWrap(false);
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The widest figure, "100.0%", always fits.
    percent->setFixedWidth(std::max(compact ? 56 : 38, QFontMetrics(percent->font()).horizontalAdvance(QStringLiteral("100.0%")) + 1));
    lineLayout->addWidget(percent);
    distributionLayout->addWidget(line);
  }

  const bool rated = viewer.stars.has_value();
  ToneText* rateText = sectionText(rated ? QStringLiteral("已评分") : QStringLiteral("立即评分"), px(rated ? 13 * 0.85 : 13),
                                   600, tone::of(&AppThemeTokens::textPrimary));
  rateText->setObjectName(QStringLiteral("qx-rating-prompt"));
  // The block is built only when a page exists, so pageShown is simply true here. While a rating
  // is being saved the rebuilt stars are disabled.
  const bool enabled = landmarkStarsEnabled(state_->isSaving(), true, page.policy, viewer.canReview, bound());
  // Without a rating of the viewer's own the value is 0 and no star is lit.
  auto* stars = new ReviewStarRow(static_cast<int>(viewer.stars.value_or(0)), 24, true, enabled,
                                  [state = state_](int value) { state->rateLandmark(value); });

  if (compact) {
    panelLayout->addWidget(heading, 0, Qt::AlignLeft);
    panelLayout->addWidget(distribution);
    panelLayout->addWidget(rateText, 0, Qt::AlignLeft);
    panelLayout->addWidget(stars, 0, Qt::AlignLeft);
  } else {
    auto* top = new QWidget;
    QHBoxLayout* topLayout = sectionRow(top);
    // At least the 66 px column; the count line stays on one line, so it may widen it.
    heading->setMinimumWidth(66);
    topLayout->addWidget(heading, 0, Qt::AlignTop);
    topLayout->addSpacing(6);
    topLayout->addWidget(distribution, 1, Qt::AlignVCenter);
    panelLayout->addWidget(top);
    auto* bottom = new QWidget;
    QHBoxLayout* bottomLayout = sectionRow(bottom);
    bottomLayout->addWidget(rateText, 1, Qt::AlignVCenter);
    bottomLayout->addWidget(stars);
    panelLayout->addWidget(bottom);
  }
  return outer;
}

QWidget* LandmarkReviewsSection::createComments() {
  const LandmarkReviewPage& page = *state_->page();
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("qx-comments"));
  QVBoxLayout* column = sectionColumn(block);
  column->addSpacing(16);
  auto* band = new TapSurface;
  band->setObjectName(QStringLiteral("qx-comments-refresh-gap"));
  band->setFixedHeight(8);
  band->setFill(tone::of(&AppThemeTokens::surfaceMuted));
  // This bar marks a reload while a page is already shown; createBody() covers the first load. The
  // band has a fixed height, so the list does not move when the bar comes and goes.
  if (state_->isLoading()) {
    auto* progress = new LoadingBar(band, 2);
    progress->setObjectName(QStringLiteral("qx-comments-refresh-progress"));
    progress->setLoading(true);
    sectionColumn(band)->addWidget(progress, 0, Qt::AlignTop);
  }
  column->addWidget(band);
  column->addSpacing(16);

  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("qx-comments-header"));
  // Kept as the target for scrollToComments() until the next render().
  header_ = header;
  const QString sort = state_->sort();
  const AppText appText = appTextOf(this);
  // The heading word depends on the sort order. The number is the page's total, which can be
  // larger than the count of rows loaded so far.
  ToneText* title = sectionText(translateAppText(appText, sort == QStringLiteral("helpful") ? QStringLiteral("热评")
                                                                                          : QStringLiteral("全部评论")) +
                                    QStringLiteral(" / ") + QString::number(page.total),
                                px(18), 700, tone::of(&AppThemeTokens::textPrimary), true);
  title->setObjectName(QStringLiteral("qx-comments-title"));
  auto* strip = new TapSurface;
  strip->setFill(tone::of(&AppThemeTokens::surfaceMuted));
  strip->setRadius(6);
  QHBoxLayout* stripLayout = sectionRow(strip, 2);
  stripLayout->setContentsMargins(2, 2, 2, 2);
  const std::pair<const char*, const char*> chips[] = {{"helpful", "最有用"}, {"newest", "最晚"}, {"oldest", "最早"}};
  for (const auto& [key, label] : chips) {
    const QString chipKey = QString::fromLatin1(key);
    const bool current = chipKey == sort;
    // The current chip is raised on the surface in the primary text colour; the others are flat and muted.
    auto* chip = new ToneButton(QString::fromUtf8(label), [state = state_, chipKey] { state->changeSort(chipKey); }, px(13),
                                current ? 600 : 500,
                                tone::of(current ? &AppThemeTokens::textPrimary : &AppThemeTokens::textSecondary),
                                current ? tone::of(&AppThemeTokens::surface) : nullptr, 12);
    chip->setObjectName(QStringLiteral("qx-sort-") + chipKey);
    chip->setMinimumSize(48, 24);
    // The order cannot be changed while a load runs, so a second request does not start on top of
    // the first.
    chip->setEnabled(!state_->isLoading());
    chip->setProperty("current", current);
    stripLayout->addWidget(chip);
  }
  // The chips move below the title when both do not fit on one line.
  auto* ends = new EndsBox(
      title, strip,
      [title, strip](int width) {
        // The 8 is the gap between the two. A 90 px title and a 200 px strip need 298 px, so they
        // share a line at 300 and stack at 297. The strip's size hint is read on each call, so it
        // follows its chips.
        return QFontMetrics(title->font()).horizontalAdvance(title->text()) + 8 + strip->sizeHint().width() <= width;
      },
      Qt::AlignLeft, 8);
  sectionColumn(header, {16, 0, 16, 0})->addWidget(ends);
  column->addWidget(header);
  column->addSpacing(8);

  const QList<LandmarkReview> shown = shownLandmarkReviews(state_->reviews(), state_->viewer());
  for (const LandmarkReview& review : shown) {
    column->addWidget(createReviewRow(review, false));
    auto* divider = new QWidget;
    QHBoxLayout* dividerLayout = sectionRow(divider);
    // The left inset lines the divider up with the text of a row: 16 px margin, 32 px avatar and
    // 12 px gap make 60.
    dividerLayout->setContentsMargins(60, 0, 16, 0);
    auto* line = new TapSurface;
    line->setFixedHeight(1);
    line->setFill([](const AppThemeTokens& tokens) { return faded(tokens.textSecondary, 0.12); });
    dividerLayout->addWidget(line);
    column->addWidget(divider);
  }
  if (shown.isEmpty()) {
    ToneText* empty = sectionText(QStringLiteral("暂无评论"), px(14), 400, tone::of(&AppThemeTokens::textSecondary));
    empty->setObjectName(QStringLiteral("qx-comments-empty"));
    empty->setContentsMargins(16, 16, 16, 16);
    column->addWidget(empty);
  }
  // This counts the loaded reviews and not the shown ones. With 9 of 10 loaded and the viewer's
  // pending comment appended, 10 rows are shown, and counting those would hide the button while
  // one review is still missing.
  if (state_->reviews().size() < page.total) {
    auto* more = new ToneButton(QStringLiteral("加载更多"), [state = state_] { state->loadMoreLandmarkReviews(); }, px(14), 500,
                                primaryTone());
    more->setObjectName(QStringLiteral("qx-comments-more"));
    more->setEnabled(!state_->isPaging());
    column->addWidget(more, 0, Qt::AlignHCenter);
  }
  return block;
}

QWidget* LandmarkReviewsSection::createReviewText(const QString& text, const QString& key) {
  auto* view = new ExpandableReviewText(text);
  view->setObjectName(key);
  view->setTextScale(textScale_);
  // The remembered state is restored before the signal is connected, so a rebuild does not write
  // back what it has just read. The key joins a prefix and the review id, so a review's body and
  // its merchant reply open separately.
  view->setExpanded(expandedTexts_.contains(key));
  connect(view, &ExpandableReviewText::expandedChanged, this, [this, key](bool expanded) {
    if (expanded) {
      expandedTexts_.insert(key);
    } else {
      expandedTexts_.remove(key);
    }
  });
  return view;
}

// Builds one review with its replies beneath it by calling itself with reply = true. Replies get a
// smaller avatar and no side margins, and they skip the thread part at the end, so the nesting
// stops after one level.
QWidget* LandmarkReviewsSection::createReviewRow(const LandmarkReview& review, bool reply) {
  const bool pageShown = state_->page().has_value();
  const CommunityPolicy& policy = state_->policy();
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("review-row-") + review.id);
  QHBoxLayout* rowLayout = sectionRow(row, reply ? 4 : 12);
  rowLayout->setContentsMargins(reply ? 0 : 16, 10, reply ? 0 : 16, 6);
  auto* avatar = new CommunityAvatarView(review.authorSeed, review.authorAvatarUrl.value_or(QString()), reply ? 24 : 32);
  rowLayout->addWidget(avatar, 0, Qt::AlignTop);
  auto* column = new QWidget;
  QVBoxLayout* columnLayout = sectionColumn(column, {}, 4);
  rowLayout->addWidget(column, 1);

  auto* nameLine = new QWidget;
  QHBoxLayout* nameLayout = sectionRow(nameLine, 6);
  nameLayout->addWidget(sectionText(review.authorName, px(reply ? 12 : 13), 500, tone::of(&AppThemeTokens::textSecondary), true), 1);
  if (review.featured) {
    ToneText* featured = sectionText(QStringLiteral("精选"), px(11), 600, [](const AppThemeTokens&) { return QColor(); });
    // The accent is looked up from the label itself, which has to exist first, so the picker given
    // at creation is replaced at once.
    featured->setColorPicker([featured](const AppThemeTokens&) { return reviewAccentColor(featured); });
    featured->setObjectName(QStringLiteral("review-featured"));
    nameLayout->addWidget(featured);
  }
  columnLayout->addWidget(nameLine);
  if (review.readOnly) {
    ToneText* outside = sectionText(QStringLiteral("星渡评价"), px(11), 500, tone::of(&AppThemeTokens::textTertiary));
    outside->setObjectName(QStringLiteral("review-outside"));
    columnLayout->addWidget(outside);
  }
  // The score out of ten is for outside reviews only, and like the stars below it needs a policy
  // that lets ratings be read.
  if (pageShown && policy.readRatings && review.ratingScore && review.readOnly) {
    auto* score = new AccentText(QString::number(*review.ratingScore, 'f', 1) + QStringLiteral(" / 10"), px(13), 600);
    score->setObjectName(QStringLiteral("review-score"));
    columnLayout->addWidget(score);
  }
  if (pageShown && policy.readRatings && review.stars)
    columnLayout->addWidget(new ReviewStarRow(static_cast<int>(*review.stars), 14, false), 0, Qt::AlignLeft);
  columnLayout->addWidget(createReviewText(review.body, QStringLiteral("body-") + review.id));
  if (!review.images.isEmpty()) {
    auto* images = new QWidget;
    QHBoxLayout* imagesLayout = sectionRow(images, 8);
    // A store provided by the state takes precedence over the shared one. It is passed on as a raw
    // pointer, so it must outlive the thumbnails' loads.
    CommunityAvatarImages* store = state_->reviewImages() ? state_->reviewImages() : &sharedReviewImages();
    for (const QString& path : review.images) imagesLayout->addWidget(new ReviewThumbnail(store, path));
    imagesLayout->addStretch(1);
    columnLayout->addWidget(images);
  }
  if (review.merchantReply && !review.merchantReply->isEmpty()) {
    columnLayout->addWidget(sectionText(QStringLiteral("商家回复"), px(11), 600, tone::of(&AppThemeTokens::textSecondary)));
    columnLayout->addWidget(createReviewText(*review.merchantReply, QStringLiteral("merchant-") + review.id));
  }
  if (!review.tags.isEmpty()) {
    QList<QWidget*> chips;
    const AppText appText = appTextOf(this);
    for (const LandmarkReviewTag& tag : review.tags)
      chips << new LifeStyleTag(localizedField(tag.texts, appText, QStringLiteral("zh-Hans")), tag.style, 0.88 * textScale_, false);
    columnLayout->addWidget(new ExpandableTagWrap(chips, false, 4));
  }
  // Any status other than visible gets a label: "hidden" has its own, and the rest read as
  // awaiting approval.
  if (review.status != QStringLiteral("visible")) {
    ToneText* status = sectionText(review.status == QStringLiteral("hidden") ? QStringLiteral("管理员已隐藏")
                                                                             : QStringLiteral("待审核"),
                                   px(12), 500, tone::of(&AppThemeTokens::warningForeground));
    status->setObjectName(QStringLiteral("review-status"));
    columnLayout->addWidget(status);
  }
  if (!review.hiddenReason.isEmpty())
    columnLayout->addWidget(sectionText(review.hiddenReason, px(12), 400, tone::of(&AppThemeTokens::textSecondary), true));
  columnLayout->addWidget(createActionBar(review));

  if (!reply) {
    // An entry for this review in replies() means its thread is open, even when the list is empty.
    // A closed thread shows at most the one preview reply.
    const auto thread = state_->replies().constFind(review.id);
    const bool open = thread != state_->replies().constEnd();
    QList<LandmarkReview> replies;
    if (open) {
      replies = *thread;
    } else if (review.replyPreview) {
      replies << *review.replyPreview;
    }
    for (const LandmarkReview& answer : replies) columnLayout->addWidget(createReviewRow(answer, true));
    // open is tested first because the iterator must not be read when there is no entry. An open
    // thread without replies has nothing to collapse.
    if (open && !thread->isEmpty()) {
      const QString rootId = review.id;
      auto* collapse = new ToneButton(QStringLiteral("收起回复"), [state = state_, rootId] { state->closeThread(rootId); },
                                      px(13), 500, primaryTone(), nullptr, 8);
      collapse->setObjectName(QStringLiteral("replies-collapse-") + review.id);
      columnLayout->addWidget(collapse, 0, Qt::AlignLeft);
    }
    // A preview with replyCount 5 shows 1 < 5 and gets the button, labelled with the full 5 and
    // not the 4 still missing. With replyCount 1 the preview is already everything and there is no
    // button.
    if (replies.size() < review.replyCount) {
      // The review is captured by value, because the list it comes from may be replaced before the
      // click.
      auto* more = new ToneButton(QString(), [state = state_, review] { state->loadLandmarkReplies(review); }, px(13), 500,
                                  primaryTone(), nullptr, 8);
      more->setObjectName(QStringLiteral("replies-more-") + review.id);
      // The count is plain; only the words are translated.
      more->setLabel(translateAppText(appTextOf(this), QStringLiteral("查看回复")) + QStringLiteral(" (") +
                     QString::number(review.replyCount) + u')');
      more->setEnabled(!state_->isPaging());
      columnLayout->addWidget(more, 0, Qt::AlignLeft);
    }
  }
  return row;
}

QWidget* LandmarkReviewsSection::createActionBar(const LandmarkReview& review) {
  const CommunityPolicy& policy = state_->policy();
  const LandmarkViewerState& viewer = state_->viewer();
  // Outside reviews are shown for reading: they get no edit, reply, helpful or share button, only
  // their date and the edited mark.
  const bool internal = !review.readOnly;

  // The meta items wrap, so one line needs only the widest of them beside the actions.
  QList<QWidget*> metaItems;
  // The second entry is null for a review that was not edited, and the loop skips it.
  for (ToneText* item : {sectionText(landmarkReviewDate(review.createdAt), px(12), 400, tone::of(&AppThemeTokens::textSecondary), true),
                         review.editedAt ? sectionText(QStringLiteral("已编辑"), px(12), 400, tone::of(&AppThemeTokens::textSecondary))
                                         : nullptr}) {
    if (!item) continue;
    item->setWordWrap(false);
    metaItems << item;
  }
  if (internal && policy.writeComments && landmarkMayContribute(viewer.canReview, bound())) {
    const bool own = isOwnLandmarkReview(review, viewer);
    auto* action = new ToneButton(
        own ? QStringLiteral("编辑") : QStringLiteral("回复"),
        [state = state_, review, own] {
          // The first argument is the review being answered and the second the one being edited.
          // An own review therefore passes an empty first one; swapping them would turn an edit
          // into a reply.
          if (own) {
            state->openLandmarkCommentEditor(std::nullopt, review);
          } else {
            state->openLandmarkCommentEditor(review);
          }
        },
        px(12), 700, tone::of(&AppThemeTokens::textSecondary), nullptr, 8);
    action->setObjectName((own ? QStringLiteral("review-edit-") : QStringLiteral("review-reply-")) + review.id);
    action->setToolTip(translateAppText(appTextOf(this), own ? QStringLiteral("编辑") : QStringLiteral("回复")));
    action->setMinimumSize(44, 44);
    metaItems << action;
  }
  auto* meta = new ExpandableTagWrap(metaItems, false, 8);
  meta->setObjectName(QStringLiteral("review-meta-") + review.id);
  // A row without actions (an outside review) keeps some air under its last line.
  meta->setMinimumHeight(32);

  auto* actions = new QWidget;
  QHBoxLayout* actionsLayout = sectionRow(actions, 0);
  if (internal && policy.react) {
    const bool voted = viewer.helpfulIds.contains(review.id);
    auto* helpful = new QToolButton;
    helpful->setObjectName(QStringLiteral("review-helpful-") + review.id);
    helpful->setAutoRaise(true);
    helpful->setMinimumSize(44, 44);
    helpful->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const std::optional<char32_t> thumb = lucideCodePoint(QStringLiteral("thumbs-up"));
    const QColor color = voted ? reviewAccentColor(this) : appThemeTokensOf(this).textSecondary;
    if (thumb) helpful->setIcon(lucideIcon(*thumb, color, voted ? LucideWeight::w500 : LucideWeight::regular));
    helpful->setText(QString::number(review.helpfulCount));
    const QString label = translateAppText(appTextOf(this), QStringLiteral("有用")) + u' ' + QString::number(review.helpfulCount);
    helpful->setToolTip(label);
    helpful->setAccessibleName(label);
    // The button keeps no pressed state of its own. Whether a vote counts is read from
    // viewer.helpfulIds when the row is built, so a click shows only once the state has changed.
    helpful->setCheckable(false);
    QFont countFont = helpful->font();
    countFont.setPixelSize(std::max(1, qRound(px(12))));
    helpful->setFont(countFont);
    helpful->setProperty("voted", voted);
    helpful->setEnabled(!state_->isSaving());
    connect(helpful, &QToolButton::clicked, helpful, [state = state_, review] { state->toggleLandmarkHelpful(review); });
    actionsLayout->addWidget(helpful);
  }
  // A review that is hidden or awaiting approval has no share button, since others do not see it
  // in the list.
  if (internal && review.status == QStringLiteral("visible")) {
    auto* share = new KitIconButton(sectionIcon("share-2"), 16, QStringLiteral("分享"));
    share->setObjectName(QStringLiteral("review-share-") + review.id);
    share->setFixedSize(44, 44);
    share->setColorPicker(tone::of(&AppThemeTokens::textSecondary));
    share->setAction([this, review] {
      // The page is looked up at the moment of the click, as it may have gone since the row was
      // built; without a share action the click does nothing.
      if (onShare_ && state_->page()) onShare_(*state_->page(), review);
    });
    actionsLayout->addWidget(share);
  }

  // The scale is copied into the test, which the box calls on later resizes. A new scale arrives
  // with a new box, as setTextScale() renders everything again.
  auto* bar = new EndsBox(meta, actions, [scale = textScale_](int width) { return reviewActionBarOneLine(width, scale); },
                          Qt::AlignRight);
  bar->setObjectName(QStringLiteral("review-actions-") + review.id);
  return bar;
}

QWidget* LandmarkReviewsSection::createToolbar() {
  const LandmarkReviewsSectionState* state = state_;
  // The page is read without a check, so this may be called only where one exists;
  // publishToolbar() makes sure of that. The bar is returned without a parent, for the slot to
  // place.
  const LandmarkReviewPage& page = *state->page();
  const CommunityPolicy& policy = state->policy();
  const LandmarkViewerState& viewer = state->viewer();
  auto* bar = new TapSurface;
  bar->setObjectName(QStringLiteral("qx-community-toolbar"));
  bar->setFill(tone::of(&AppThemeTokens::surface));
  QHBoxLayout* layout = sectionRow(bar, 8);
  layout->setContentsMargins(16, 6, 16, 6);
  if (const std::optional<QString> readOnly = landmarkToolbarReadOnlyText(policy, viewer.canReview, bound())) {
    ToneText* text = sectionText(*readOnly, px(13), 400, tone::of(&AppThemeTokens::textSecondary));
    text->setObjectName(QStringLiteral("qx-toolbar-read-only"));
    layout->addWidget(text, 1);
  } else {
    auto* entry = new TapSurface;
    entry->setObjectName(QStringLiteral("qx-comment-entry"));
    entry->setFill(tone::of(&AppThemeTokens::surfaceMuted));
    entry->setRadius(3);
    entry->setTappable(true);
    entry->setCursor(Qt::PointingHandCursor);
    // The field grows with the text between 32 and 64 px: scale 1.5 gives 48, and from 2 upwards
    // it stays at 64.
    entry->setFixedHeight(qRound(32 * std::clamp(textScale_, 1.0, 2.0)));
    // A deleted own comment counts as none, so the entry offers to write a new one.
    const bool hasOwn = viewer.comment && !viewer.comment->deleted;
    QHBoxLayout* entryLayout = sectionRow(entry);
    entryLayout->setContentsMargins(12, 0, 12, 0);
    ToneText* entryText = sectionText(hasOwn ? QStringLiteral("编辑我的评论") : QStringLiteral("写评论"), px(14), 400,
                                      tone::of(&AppThemeTokens::textSecondary));
    entryText->setObjectName(QStringLiteral("qx-comment-entry-text"));
    entryLayout->addWidget(entryText, 1, Qt::AlignVCenter);
    connect(entry, &TapSurface::tapped, entry, [section = state_] { section->openLandmarkCommentEditor(); });
    layout->addWidget(entry, 1);
  }
  // Makes a button with its caption below the icon. The tooltip doubles as the accessible name,
  // because a caption such as a bare count says little when read aloud.
  const auto iconAbove = [this](const QString& caption, const QString& tooltip, const QString& key) {
    auto* button = new QToolButton;
    QFont captionFont = button->font();
    captionFont.setPixelSize(std::max(1, qRound(px(11))));
    button->setFont(captionFont);
    button->setObjectName(key);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setMinimumSize(44, 44);
    button->setText(caption);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    return button;
  };
  const AppText appText = appTextOf(this);
  const QColor muted = appThemeTokensOf(this).textSecondary;
  // Without readable comments there is no header to scroll to, so the button is left out.
  if (policy.readComments) {
    QToolButton* comments = iconAbove(QString::number(page.total),
                                      translateAppText(appText, QStringLiteral("评论")) + u' ' + QString::number(page.total),
                                      QStringLiteral("qx-toolbar-comments"));
    comments->setIcon(lucideIcon(sectionIcon("message-circle"), muted));
    // The toolbar lives outside this section, so the section is the context of the connection:
    // once it is destroyed, a click no longer calls into it.
    connect(comments, &QToolButton::clicked, this, [this] { scrollToComments(); });
    layout->addWidget(comments);
  }
  const QString shareText = translateAppText(appText, QStringLiteral("分享"));
  QToolButton* share = iconAbove(shareText, shareText, QStringLiteral("qx-toolbar-share"));
  share->setIcon(lucideIcon(sectionIcon("share-2"), muted));
  connect(share, &QToolButton::clicked, this, [this] {
    // An empty second argument shares the landmark as a whole; the share button of a row passes
    // its review there.
    if (onShare_ && state_->page()) onShare_(*state_->page(), std::nullopt);
  });
  layout->addWidget(share);
  return bar;
}

void LandmarkReviewsSection::scrollToComments() {
  QWidget* header = header_;
  if (!header) return;
  QScrollArea* area = nullptr;
  // Takes the nearest scroll area above the section, so an outer one around it is left alone.
  // Outside any scroll area the request has no effect.
  for (QWidget* parent = parentWidget(); parent && !area; parent = parent->parentWidget())
    area = qobject_cast<QScrollArea*>(parent);
  if (!area || !area->widget()) return;
  QScrollBar* bar = area->verticalScrollBar();
  const int top = header->mapTo(area->widget(), QPoint(0, 0)).y();
  // The header lands 12 % of the viewport below its top edge. A header at 900 in a 600 px viewport
  // gives 900 - 72 = 828, held to what the bar can reach, so a short list ends at the bottom.
  const int target = std::clamp(top - qRound(area->viewport()->height() * 0.12), bar->minimum(), bar->maximum());
  // A duration of 0 means that the style has animations turned off, so the bar jumps straight to
  // the target.
  if (!style()->styleHint(QStyle::SH_Widget_Animation_Duration, nullptr, this)) {
    bar->setValue(target);
    return;
  }
  // The animation belongs to the scroll bar, so it ends with it if the page closes midway, and
  // otherwise deletes itself when done.
  auto* animation = new QPropertyAnimation(bar, "value", bar);
  animation->setDuration(200);
  animation->setEndValue(target);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace zota

#include "moc_landmark_reviews_section.cpp"
