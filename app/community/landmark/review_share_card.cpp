/*
 * Builds the picture card for sharing a landmark's rating, optionally with one review, and saves
 * it as a PNG. The share entry point loads the photo, rereads the page and the review, checks the
 * policy and only then opens the card in a modal. The card lays its widgets out once from that
 * data, and saving renders those same widgets into an image. Before it renders, saving asks the
 * server again whether sharing is still allowed and whether the review is unchanged. Both
 * coroutines can outlive their widget, so they hold it through a QPointer and check it after the
 * server reads before going on.
 */
#include "app/community/landmark/review_share_card.h"

#include "app/base/async_latch.h"
#include "app/base/atomic_file.h"
#include "app/base/base_url.h"
#include "app/base/build_settings.h"
#include "app/base/errors.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/community/avatar/community_avatar_view.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/notices/toast.h"
#include "app/ui/text/app_text_scope.h"
#include "plugins/file_selector/file_selector_service.h"

#include <QApplication>
#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <qrencode.h>

#include <cmath>

namespace zota {

namespace {

const QColor kCardText(0xFF, 0xFF, 0xFF);
const QColor kReviewText(0x17, 0x23, 0x2D);
const QColor kStarColour(0x24, 0x9A, 0xDC);

// Sizes are in pixels rather than points, so the card's proportions do not depend on the screen's
// DPI setting.
QLabel* cardLabel(const QString& text, int pixelSize, int weight, const QColor& colour, QWidget* parent = nullptr) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setWeight(QFont::Weight(weight));
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  // QLabel guesses the format by default. Plain text makes a title or an author name that contains
  // markup appear literally.
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The card's gradient from the top-left corner to the bottom-right one.
class ShareCardArea : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, QColor(0x20, 0x33, 0x45));
    gradient.setColorAt(1, QColor(0x67, 0x77, 0x77));
    painter.fillRect(rect(), gradient);
  }
};

// Paints its own white, so the box comes out the same on screen and in the rendered image whatever
// the palette is.
class WhiteBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::white); }
};

// Shows an image in a fixed box with rounded corners, scaled to cover the box and centred, with
// the overhang clipped away.
class PictureBox : public QWidget {
 public:
  PictureBox(QImage image, QSize size, qreal radius, QWidget* parent = nullptr)
      : QWidget(parent), image_(std::move(image)), radius_(radius) {
    setFixedSize(size);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.setClipPath(clip);
    // Apart from giving a white box, this guard keeps the divisions below from dividing by zero.
    if (image_.isNull() || image_.width() == 0 || image_.height() == 0) {
      painter.fillRect(rect(), Qt::white);
      return;
    }
    // Cropped to fill.
    const QSizeF target = size();
    // The larger ratio wins, so no edge stays uncovered. A 400 x 300 image in a 96 x 84 box has
    // ratios 0.24 and 0.28; at 0.28 it becomes 112 x 84 and starts at x = -8, losing 8 px on each
    // side.
    const qreal scale = std::max(target.width() / image_.width(), target.height() / image_.height());
    const QSizeF scaled(image_.width() * scale, image_.height() * scale);
    painter.drawImage(QRectF(QPointF((target.width() - scaled.width()) / 2, (target.height() - scaled.height()) / 2), scaled),
                      image_);
  }

 private:
  QImage image_;
  qreal radius_;
};

// Wrapped plain text with a line height of its own (QLabel knows none).
class SpacedText : public QWidget {
 public:
  SpacedText(QString text, int pixelSize, QColor colour, qreal lineHeight, QWidget* parent = nullptr)
      : QWidget(parent), text_(std::move(text)), colour_(std::move(colour)), lineHeight_(lineHeight) {
    QFont shown = font();
    shown.setPixelSize(pixelSize);
    setFont(shown);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  const QString& text() const { return text_; }
  bool hasHeightForWidth() const override { return true; }
  // Measures with the same layout pass that paints, so the reserved height and the drawn lines
  // cannot disagree. Rounded up so that a fractional last step is not cut off: three lines at 17
  // px with factor 1.5 take 76.5, hence 77.
  int heightForWidth(int width) const override { return int(std::ceil(layoutLines(width, nullptr))); }
  QSize sizeHint() const override { return {kBodyWidth, heightForWidth(kBodyWidth)}; }
  // The review box's inner width on the 480 px card: 24 px of card padding and 16 px of box padding aside.
  static constexpr int kBodyWidth = 480 - 2 * 24 - 2 * 16;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(colour_);
    layoutLines(width(), &painter);
  }

 private:
  // Lays the text out at the width, drawing it when given a painter; the height it takes.
  qreal layoutLines(int width, QPainter* painter) const {
    const QFontMetricsF metrics(font());
    const qreal step = font().pixelSize() * lineHeight_;
    // Half of the extra space goes above the glyphs and half below, which centres each line in its
    // step. It turns negative when the font is taller than the step, and lines then move closer
    // together.
    const qreal lead = (step - metrics.height()) / 2;
    qreal y = 0;
    // QTextLayout does not break at a newline character itself, so each paragraph gets a layout of
    // its own. Empty parts are kept: "a", a blank line and "b" make three steps.
    for (const QString& paragraph : text_.split(u'\n')) {
      QTextLayout layout(paragraph, font());
      layout.beginLayout();
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y + lead));
        y += step;
      }
      layout.endLayout();
      // Drawn at the origin because the line positions already carry the running y.
      if (painter) layout.draw(painter, QPointF());
      // A blank paragraph advances y here only if its layout made no line, so it counts once and
      // never twice.
      if (paragraph.isEmpty() && layout.lineCount() == 0) y += step;
    }
    return y;
  }

  QString text_;
  QColor colour_;
  qreal lineHeight_;
};

// Completes after the current frame (the pending paint and layout work has gone through).
QCoro::Task<void> afterThisFrame() {
  // Shared by the callback and this coroutine, so the latch stays valid whichever of the two ends
  // first.
  auto latch = std::make_shared<detail::AsyncLatch>();
  addPostFrameCallback(qApp, [latch] { latch->open(); });
  co_await latch->wait();
}

// Each share or save gets a client of its own, which the caller closes. Without a makeClient
// factory, services.storage must be set, since it is dereferenced here.
std::unique_ptr<CommunityClient> shareClient(const ReviewShareServices& services) {
  if (services.makeClient) return services.makeClient();
  return std::make_unique<CommunityClient>(*services.storage, CommunityClient::Options());
}

// Both conditions must hold: level 0 or 1 with readable ratings passes, while level 2 is refused
// even if ratings can be read.
bool allowsSharing(const CommunityPolicy& policy) { return policy.level < 2 && policy.readRatings; }

}  // namespace

// Surrounding whitespace is dropped before the check, so the checked text is exactly the one
// returned. The card catches an Error from here and shows an empty code box instead.
QString appDownloadAddress() {
  const QString written = buildSettingText(BuildSetting::appDownloadUrl).trimmed();
  requireHttpsBaseUrl(written, buildSettingName(BuildSetting::appDownloadUrl));
  return written;
}

// Returns an image of the same size in every case, so the card's layout does not depend on the
// data. Empty data, or data the encoder refuses, leaves it plain white.
QImage reviewShareQrImage(const QByteArray& data) {
  const int side = kShareQrSide + 2 * kShareQrPadding;
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::white);
  if (data.isEmpty()) return image;
  // Version 0 lets the library pick the smallest symbol that fits, and level L spends the least on
  // error correction, which keeps the modules as large as possible.
  QRcode* code = QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char*>(data.constData()), 0, QR_ECLEVEL_L);
  if (!code) return image;
  const int modules = code->width;
  QPainter painter(&image);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  const qreal module = qreal(kShareQrSide) / modules;
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      // libqrencode keeps the colour in the lowest bit of each byte, 1 for black; the other bits
      // describe the module's role and must be masked off.
      if ((code->data[y * modules + x] & 1) == 0) continue;
      // Whole pixels from edge to edge, so neighbouring modules meet without seams.
      const int left = kShareQrPadding + int(std::lround(x * module));
      // A module's bottom is computed by the same formula as the next one's top. With modules of
      // 2.5 px, the first covers 0 to 3 and the second 3 to 5: sizes differ by a pixel, but no gap
      // appears.
      const int top = kShareQrPadding + int(std::lround(y * module));
      const int right = kShareQrPadding + int(std::lround((x + 1) * module));
      const int bottom = kShareQrPadding + int(std::lround((y + 1) * module));
      painter.drawRect(QRect(left, top, right - left, bottom - top));
    }
  }
  painter.end();
  QRcode_free(code);
  return image;
}

// The page and review given here are a snapshot: the widgets are built from them once and are not
// updated later. refresh() comes last because it needs save_.
ReviewShareCard::ReviewShareCard(ReviewShareServices services, ReviewShareSubject subject, QImage photo,
                                 LandmarkReviewPage page, std::optional<LandmarkReview> review, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      subject_(std::move(subject)),
      photo_(std::move(photo)),
      page_(std::move(page)),
      review_(std::move(review)) {
  setObjectName(QStringLiteral("qx-share-card"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);
  area_ = buildArea();
  column->addWidget(area_, 0, Qt::AlignHCenter);
  column->addSpacing(12);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  buttons->addStretch(1);
  save_ = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("保存图片"), [this] { saveReviewShareImage(); });
  save_->setObjectName(QStringLiteral("qx-share-save"));
  close_ = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("关闭"), [this] { emit closeRequested(); });
  close_->setObjectName(QStringLiteral("qx-share-close"));
  buttons->addWidget(save_);
  buttons->addWidget(close_);
  buttons->addStretch(1);
  column->addLayout(buttons);
  column->addStretch(1);
  scroll->setWidget(content);
  // The modal's surface shows through.
  scroll->viewport()->setAutoFillBackground(false);
  // QScrollArea::setWidget() turns background filling on for its widget, so this has to stay after
  // that call.
  content->setAutoFillBackground(false);
  outer->addWidget(scroll);
  scroll_ = scroll;
  refresh();
}

QSize ReviewShareCard::sizeHint() const {
  // The whole card, not the scroll view's capped hint: the modal grows to its limit before the card scrolls.
  const QSize whole = scroll_->widget()->sizeHint();
  return {whole.width() + 2, whole.height() + 2};
}

// Builds everything that ends up in the picture; the buttons stay outside so that they are not
// rendered. The returned widget has no parent until the caller adds it to a layout.
QWidget* ReviewShareCard::buildArea() {
  auto* area = new ShareCardArea;
  area->setObjectName(QStringLiteral("qx-share-card-area"));
  // SpacedText::kBodyWidth is derived from this width and the margins of 24 and 16 below, giving
  // 400. Change them together, or the height reserved for the review text will be wrong.
  area->setFixedWidth(480);
  auto* column = new QVBoxLayout(area);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);
  column->addWidget(cardLabel(QStringLiteral("ZOTA.QX"), 18, 700, kCardText));
  column->addSpacing(26);

  auto* head = new QHBoxLayout;
  head->setSpacing(16);
  auto* left = new QVBoxLayout;
  left->setSpacing(0);
  // Without a photo the title moves up to the top; no placeholder is shown.
  if (!photo_.isNull()) {
    auto* picture = new PictureBox(photo_, QSize(96, 84), 8);
    picture->setObjectName(QStringLiteral("qx-share-card-photo"));
    left->addWidget(picture);
    left->addSpacing(12);
  }
  QLabel* title = cardLabel(subject_.title, 26, 700, kCardText);
  title->setObjectName(QStringLiteral("qx-share-card-title"));
  title->setWordWrap(true);
  left->addWidget(title);
  left->addSpacing(8);
  QColor faded = kCardText;
  faded.setAlphaF(0.7);
  QLabel* subtitle = cardLabel(subject_.subtitle, 13, 400, faded);
  subtitle->setWordWrap(true);
  left->addWidget(subtitle);
  left->addStretch(1);
  head->addLayout(left, 1);
  auto* right = new QVBoxLayout;
  right->setSpacing(0);
  right->addWidget(cardLabel(QStringLiteral("QX评分"), 16, 400, kCardText), 0, Qt::AlignRight);
  // One decimal is kept even for whole scores, so 4 shows as 4.0. A dash stands for a page without
  // a score, which differs from a score of zero.
  QLabel* score = cardLabel(page_.score ? QString::number(*page_.score, 'f', 1) : QStringLiteral("—"), 48, 600, kCardText);
  score->setObjectName(QStringLiteral("qx-share-card-score"));
  right->addWidget(score, 0, Qt::AlignRight);
  right->addWidget(cardLabel(QString::number(page_.ratingCount) + QStringLiteral(" ZOTAer"), 12, 400, kCardText), 0,
                   Qt::AlignRight);
  right->addStretch(1);
  head->addLayout(right);
  column->addLayout(head);

  if (review_) {
    column->addSpacing(26);
    auto* box = new WhiteBox;
    box->setObjectName(QStringLiteral("qx-share-card-review"));
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(16, 16, 16, 16);
    lines->setSpacing(0);
    auto* author = new QHBoxLayout;
    author->setSpacing(10);
    author->addWidget(new CommunityAvatarView(review_->authorSeed, review_->authorAvatarUrl.value_or(QString()), 32));
    author->addWidget(cardLabel(review_->authorName, 13, 400, kReviewText), 1);
    author->addWidget(cardLabel(QString::number(review_->helpfulCount) + u' ' + translateAppText(this, QStringLiteral("有用")),
                                12, 400, kReviewText));
    lines->addLayout(author);
    // One character per star, so 4 gives four. A review without stars, or with zero, gets no row
    // at all instead of an empty one.
    if (review_->stars && *review_->stars > 0) {
      QLabel* stars = cardLabel(QString(int(*review_->stars), QChar(u'★')), 17, 400, kStarColour);
      stars->setObjectName(QStringLiteral("qx-share-card-stars"));
      lines->addWidget(stars);
    }
    lines->addSpacing(12);
    auto* body = new SpacedText(review_->body, 17, kReviewText, 1.5);
    body->setObjectName(QStringLiteral("qx-share-card-body"));
    // Reserves the full wrapped height at the inner width, so the layout cannot squeeze a long
    // review and cut off its last lines.
    body->setMinimumHeight(body->heightForWidth(SpacedText::kBodyWidth));
    lines->addWidget(body);
    column->addWidget(box);
  }

  column->addSpacing(30);
  auto* foot = new QHBoxLayout;
  foot->addWidget(cardLabel(QStringLiteral("QX生活"), 20, 600, kCardText), 1, Qt::AlignVCenter);
  // An address from the services takes precedence; the build setting is read only when that one is
  // empty.
  QString address = services_.downloadAddress;
  if (address.isEmpty()) {
    try {
      address = appDownloadAddress();
    } catch (const Error&) {
      address.clear();  // the empty white box
    }
  }
  auto* code = new QLabel;
  code->setObjectName(QStringLiteral("qx-share-card-qr"));
  code->setPixmap(QPixmap::fromImage(reviewShareQrImage(address.toUtf8())));
  // Exactly the size of the generated image, so the code is shown pixel for pixel without scaling.
  code->setFixedSize(kShareQrSide + 2 * kShareQrPadding, kShareQrSide + 2 * kShareQrPadding);
  foot->addWidget(code, 0, Qt::AlignRight);
  column->addLayout(foot);
  return area;
}

void ReviewShareCard::refresh() { save_->setEnabled(!saving_); }

// Renders the card area itself rather than the scroll view, so parts scrolled out of sight are
// included. With a pixel ratio of 1 the picture is 480 px wide on any screen.
QImage ReviewShareCard::renderedImage() const {
  area_->ensurePolished();
  QImage image(area_->size(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(1);
  image.fill(Qt::transparent);
  area_->render(&image);
  return image;
}

QCoro::Task<void> ReviewShareCard::saveReviewShareImage() {
  // saving_ is set before the first suspension, so a second click during a running save ends here.
  if (saving_) co_return;
  const QPointer<ReviewShareCard> self(this);
  saving_ = true;
  refresh();
  // Owned by the coroutine, not by the card, so it can still be closed after the card is gone.
  std::unique_ptr<CommunityClient> client = shareClient(services_);
  bool failed = false;
  try {
    QCoro::Task<LandmarkReviewPage> reading = client->listLandmarkReviews(subject_.landmarkId);
    const LandmarkReviewPage fresh = co_await std::move(reading);
    if (!self) {
      client->closeCommunityClient();
      co_return;
    }
    // Only the policy of the fresh page is used; the picture keeps the score and count the card
    // opened with.
    if (!allowsSharing(fresh.policy)) throw StateError(QStringLiteral("share policy"));
    if (review_) {
      QCoro::Task<LandmarkReview> rereading = client->fetchLandmarkComment(subject_.landmarkId, review_->id);
      const LandmarkReview current = co_await std::move(rereading);
      if (!self) {
        client->closeCommunityClient();
        co_return;
      }
      // Keeps outdated text out of the picture: if the card opened with version 1 and the review
      // is now at version 2, the save fails and nothing is written.
      if (current.version != review_->version) throw StateError(QStringLiteral("review changed"));
    }
    QCoro::Task<void> framing = afterThisFrame();
    co_await std::move(framing);
    if (!self) {
      client->closeCommunityClient();
      co_return;
    }
    QByteArray png;
    {
      // Encoded before the dialog opens, so the file holds the card as it was at this point,
      // however long the user takes to choose.
      const QImage image = renderedImage();
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      if (image.isNull() || !image.save(&buffer, "PNG")) throw FileError(QStringLiteral("png"));
    }
    if (!services_.fileSelector) throw StateError(QStringLiteral("no save dialog"));
    plugins::SaveDialogRequest request;
    request.title = QStringLiteral("QX生活");
    request.proposedName = QStringLiteral("QX-life.png");
    request.allowedExtensions = {QStringLiteral("png")};
    QCoro::Task<std::optional<QString>> choosing = services_.fileSelector->getSavePath(request);
    const std::optional<QString> path = co_await std::move(choosing);
    // A cancelled dialog gives no path and counts as neither a failure nor a reason for a toast.
    // Only local values are used here, so the card need not exist any more.
    if (path && !path->isEmpty()) replaceFileAtomically(*path, png);
  } catch (const std::exception&) {
    // Refused policy, changed review, failed request and failed write all end in the same toast.
    failed = true;
  }
  client->closeCommunityClient();
  // Past this point members are touched, so a destroyed card has to leave first.
  if (!self) co_return;
  if (failed) showToast(this, QStringLiteral("分享未完成，请重试"), ZotaToastKind::danger);
  saving_ = false;
  refresh();
}

// Loads everything before showing anything, so a failure gives a toast on the context widget and
// no half-filled card. If that widget disappears during a load, the share ends silently.
QCoro::Task<void> shareLandmarkReview(QWidget* context, ReviewShareServices services, ReviewShareSubject subject,
                                      std::optional<LandmarkReview> review) {
  const QPointer<QWidget> page(context);
  std::unique_ptr<CommunityClient> client;
  std::optional<QString> toast;
  try {
    std::optional<QString> file;
    if (subject.photoId) {
      // A subject with a photo id needs a catalog; without one the whole share fails, unlike a
      // load that merely yields no file.
      if (!services.catalog) throw StateError(QStringLiteral("no catalog"));
      LandmarkPhoto wanted;
      wanted.id = *subject.photoId;
      QCoro::Task<std::optional<QString>> loading = services.catalog->loadLandmarkImage(wanted, true);
      file = co_await std::move(loading);
      if (!page) co_return;
    }
    client = shareClient(services);
    QCoro::Task<LandmarkReviewPage> reading = client->listLandmarkReviews(subject.landmarkId);
    const LandmarkReviewPage fresh = co_await std::move(reading);
    if (!page) {
      client->closeCommunityClient();
      co_return;
    }
    // A refusal is an expected answer and gets its own text, apart from the general failure below.
    if (!allowsSharing(fresh.policy)) {
      toast = QStringLiteral("分享暂不可用");
    } else {
      // The card receives the review as just read; the one passed in only supplies the id. Its
      // version is the one a later save compares against.
      std::optional<LandmarkReview> current;
      if (review) {
        QCoro::Task<LandmarkReview> rereading = client->fetchLandmarkComment(subject.landmarkId, review->id);
        current = co_await std::move(rereading);
        if (!page) {
          client->closeCommunityClient();
          co_return;
        }
      }
      // The card makes its own client when it saves, so this one ends before the modal opens.
      // Resetting it also makes the close at the end a no-op on this path.
      client->closeCommunityClient();
      client.reset();
      // Decoded before the card opens, so that it opens complete; no file, or one that does not decode,
      // gives a card without the photo.
      QImage photo;
      if (file) {
        QImageReader reader(*file);
        photo = reader.read();
      }
      ZotaAdaptiveModalOptions options;
      options.maxWidth = 560;
      options.frameKey = QStringLiteral("qx-share-card-modal");
      options.semanticTitle = QStringLiteral("QX生活");
      // The card's close handler needs the route, which exists only once the modal call has
      // returned. The shared pointer is filled in afterwards, and the QPointer inside turns null
      // if the route is destroyed first.
      auto shown = std::make_shared<QPointer<Route>>();
      Route* route = showZotaAdaptiveModal(
          [services, subject, photo, fresh, current, shown](QWidget*, ZotaAdaptiveModalPresentation) -> QWidget* {
            auto* card = new ReviewShareCard(services, subject, photo, fresh, current);
            QObject::connect(card, &ReviewShareCard::closeRequested, card, [shown] {
              if (*shown) (*shown)->close();
            });
            return card;
          },
          page, options);
      *shown = route;
    }
  } catch (const std::exception&) {
    toast = QStringLiteral("分享生成失败，请重试");
  }
  // Still set after a refusal or an exception, when the close above was not reached.
  if (client) client->closeCommunityClient();
  if (toast && page) showToast(page, *toast, toastKindForText(*toast));
}

}  // namespace zota

#include "moc_review_share_card.cpp"
