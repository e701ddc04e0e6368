/*
 * Builds the campus card as a tree of plain widgets that is thrown away and made anew whenever
 * inputs or language change, instead of being updated row by row. setInputs stores the inputs and
 * calls rebuild, which creates the column, swaps it into the scroll area and ends in place, the
 * step that sets the width-dependent margins and barcode width; resizes run place alone. The
 * portrait box is the one widget carried from tree to tree, so its decoded photo survives a
 * rebuild.
 */
#include "app/services/campus_card/campus_card_body.h"

#include "app/services/campus_card/card_text.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/painters/code39_barcode.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QBuffer>
#include <QEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zota {

namespace {

constexpr int kPortraitWidth = 140;
constexpr int kPortraitHeight = 154;
constexpr int kPortraitDecodeWidth = 512;
const QColor kNameColor(0x29, 0x29, 0x29);
const QColor kRowColor(0x62, 0x62, 0x62);
const QColor kDividerColor(0xE5, 0xE5, 0xE5);

// Looks an icon up by name; an unknown name still gives an icon. "user" falls back to a circle in
// the portrait placeholder and to the info icon in the gender row.
char32_t glyph(const char* name, char32_t fallback) {
  return lucideCodePoint(QString::fromLatin1(name)).value_or(fallback);
}

// The label has no parent yet: the layout it is added to gives it one. Plain text format keeps a
// name such as "<b>A</b>" literal instead of letting QLabel detect it as rich text.
QLabel* text(const QString& shown, int pixelSize, int weight, const QColor& color, qreal letterSpacing = 0) {
  auto* label = new QLabel(shown);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  styleCardText(label, pixelSize, weight, color, letterSpacing);
  return label;
}

// Names: centred, 20 px, weight 500, line height 1.2.
QLabel* nameLabel(const QString& shown, const QString& key) {
  QLabel* label = text(shown, 20, 500, kNameColor);
  label->setObjectName(key);
  label->setAlignment(Qt::AlignCenter);
  label->setMinimumHeight(24);
  return label;
}

// An icon, a 10 px gap and the text (14 px, line height 1.25, #626262) taking the rest.
QWidget* infoRow(char32_t icon, const QString& shown, const QString& key) {
  auto* row = new QWidget;
  row->setObjectName(key);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addWidget(new LucideIconView(icon, 16, [](const AppThemeTokens&) { return kRowColor; }), 0, Qt::AlignTop);
  QLabel* label = text(shown, 14, 400, kRowColor);
  label->setObjectName(key + QStringLiteral("-text"));
  label->setMinimumHeight(18);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(label, 1);
  return row;
}

// The card's white ground in both themes, painted rather than taken from a palette, which the
// application's style sheet would override.
class WhiteGround : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::white); }
};

}  // namespace

// The size is read before the pixels, so a format that reports it can be scaled while being read.
// 1024 × 1536 comes out as 512 × 768; a very flat 2000 × 1 would round to height 0, hence the
// minimum of 1. Images up to 512 px wide, or of unreported size, are read unscaled.
QImage decodeCardPortrait(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return QImage();
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (size.isValid() && size.width() > kPortraitDecodeWidth) {
    reader.setScaledSize(QSize(kPortraitDecodeWidth, std::max(1, int(std::lround(double(size.height()) * kPortraitDecodeWidth / size.width())))));
  }
  return reader.read();
}

// --- CardPortraitBox ---

CardPortraitBox::CardPortraitBox(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("student-ecard-portrait"));
  setFixedSize(kPortraitWidth, kPortraitHeight);
  // The 20 px spinner sits 4 px in from each edge of its 28 px box, and showing or hiding the box
  // takes the spinner along.
  spinnerBox_ = new QWidget(this);
  spinnerBox_->setFixedSize(28, 28);
  spinner_ = new ProgressSpinner(20, spinnerBox_);
  spinner_->move(4, 4);
  reload_ = new KitIconButton(lucide::refresh, 16, QStringLiteral("重新加载照片"), this);
  reload_->setObjectName(QStringLiteral("student-ecard-refresh-photo"));
  reload_->setFixedSize(32, 32);
  reload_->setColorPicker([](const AppThemeTokens& tokens) { return tokens.surface; });
  reload_->setStyleSheet(QStringLiteral("QToolButton { background: #1F6FEB; border: none; border-radius: 16px; }"));
  // Called by hand to position the children at once; the handler ignores its argument, so null is
  // fine. At 140 × 154 the spinner box lands at (56, 63) and the button at (104, 118).
  resizeEvent(nullptr);
  setInputs(std::nullopt, false, {});
}

// Decodes only when the bytes differ from the last ones, so rebuilds with the same portrait stay
// cheap. Bytes that gave no image are tried again on each call, as photo_ is still null. Passing
// no portrait drops both the photo and the remembered bytes.
void CardPortraitBox::setInputs(const std::optional<QByteArray>& portrait, bool busy, std::function<void()> reloadPhoto) {
  if (!portrait) {
    photo_ = QImage();
    decodedFrom_.clear();
  } else if (*portrait != decodedFrom_ || photo_.isNull()) {
    decodedFrom_ = *portrait;
    photo_ = decodeCardPortrait(*portrait);
  }
  reloadPhoto_ = std::move(reloadPhoto);
  spinnerBox_->setVisible(busy);
  // A photo that does not decode shows the placeholder, but the bytes are there: no reload offered.
  const bool offerReload = !busy && !portrait && reloadPhoto_;
  reload_->setVisible(offerReload);
  std::function<void()> action = reloadPhoto_;
  // A hidden button also loses its action, so the callback is attached only while a reload is
  // offered.
  reload_->setAction(offerReload ? action : std::function<void()>());
  update();
}

void CardPortraitBox::resizeEvent(QResizeEvent*) {
  spinnerBox_->move((width() - spinnerBox_->width()) / 2, (height() - spinnerBox_->height()) / 2);
  reload_->move(width() - reload_->width() - 4, height() - reload_->height() - 4);
}

void CardPortraitBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setClipRect(rect());
  painter.fillRect(rect(), Qt::white);
  if (!photo_.isNull()) {
    // Cover: scaled to fill the box, the overflow cut off evenly.
    const QSizeF scaled = QSizeF(photo_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    const QRectF target(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    painter.drawImage(target, photo_);
    return;
  }
  const QPixmap person = lucideIconPixmap(glyph("user", lucide::circle), 54, appThemeTokensOf(this).textSecondary,
                                          LucideWeight::regular, devicePixelRatioF());
  painter.drawPixmap(QPointF((width() - 54) / 2.0, (height() - 54) / 2.0), person);
}

// --- CampusCardBody ---

CampusCardBody::CampusCardBody(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("student-ecard-scroll-view"));
  // Must come before rebuild, which reads token colours through this widget.
  applyAppTheme(this, lightThemeData());
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  viewport()->setAutoFillBackground(false);
  // Created once, without a parent; rebuild puts it into each new column.
  portrait_ = new CardPortraitBox;
  rebuild();
}

int CampusCardBody::horizontalPadding() const { return viewport()->width() >= 380 ? 24 : 20; }

// The width left for the bars, computed from the viewport rather than the column, which may not be
// laid out yet. A 360 px viewport gives 360 - 40 = 320; 500 px gives 460 - 48 = 412, cut to 400; a
// viewport narrower than its padding gives 0, not a negative width.
int CampusCardBody::barcodeWidth() const {
  const int content = std::min(viewport()->width(), maxContentWidth);
  return std::clamp(content - 2 * horizontalPadding(), 0, maxBarcodeWidth);
}

void CampusCardBody::setInputs(CampusCardBodyInputs inputs) {
  inputs_ = std::move(inputs);
  rebuild();
}

void CampusCardBody::rebuild() {
  const CampusCardView& view = inputs_.view;
  // Detached first, because the old column is deleted below and would take the portrait box with
  // it as a child.
  portrait_->setParent(nullptr);
  portrait_->setInputs(inputs_.portrait, inputs_.portraitBusy, inputs_.reloadPhoto);

  auto* content = new WhiteGround;
  auto* outer = new QHBoxLayout(content);
  outer->setContentsMargins(0, 0, 0, 0);
  // With stretches 1 : 100 : 1 the column gets nearly all the width until it reaches its maximum;
  // further width is shared by the two sides, which keeps it centred.
  outer->addStretch(1);
  auto* columnHolder = new QWidget;
  columnHolder->setObjectName(QStringLiteral("student-ecard-content"));
  columnHolder->setMaximumWidth(maxContentWidth);
  outer->addWidget(columnHolder, 100);
  outer->addStretch(1);
  column_ = new QVBoxLayout(columnHolder);
  column_->setSpacing(0);

  column_->addWidget(portrait_, 0, Qt::AlignHCenter);
  column_->addSpacing(22);
  // Both names are shown when present, Chinese first. The full name stands in only when both are
  // empty, under the same key as the English name.
  if (!view.chineseName.isEmpty()) {
    column_->addWidget(nameLabel(view.chineseName, QStringLiteral("student-ecard-chinese-name")));
    column_->addSpacing(10);
  }
  if (!view.englishName.isEmpty()) {
    column_->addWidget(nameLabel(view.englishName, QStringLiteral("student-ecard-name")));
  } else if (view.chineseName.isEmpty()) {
    column_->addWidget(nameLabel(view.fullName, QStringLiteral("student-ecard-name")));
  }
  column_->addSpacing(8);
  // The previous barcode belongs to the column about to be deleted, so the pointer is cleared;
  // without a student number it stays null and place skips it.
  barcode_ = nullptr;
  if (!view.studentId.isEmpty()) {
    barcode_ = new Code39Barcode(cardBarcodePayload(view.studentId), QStringLiteral("学号 Code 39 条码"));
    barcode_->setObjectName(QStringLiteral("student-ecard-barcode"));
    barcode_->setFixedHeight(Code39Barcode::barcodeHeight);
    column_->addWidget(barcode_, 0, Qt::AlignHCenter);
    column_->addSpacing(6);
    // Uses the same payload function as the bars, so the printed text matches what they encode.
    QLabel* payload = text(cardBarcodePayload(view.studentId), 16, 500, kNameColor, 0.8);
    payload->setObjectName(QStringLiteral("student-ecard-barcode-payload"));
    payload->setAlignment(Qt::AlignCenter);
    payload->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column_->addWidget(payload);
  } else {
    QLabel* missing = text(translateAppText(this, QStringLiteral("学号暂不可用")), 14, 400, appThemeTokensOf(this).textSecondary);
    missing->setObjectName(QStringLiteral("student-ecard-barcode-unavailable"));
    missing->setAlignment(Qt::AlignCenter);
    missing->setFixedHeight(108);
    column_->addWidget(missing);
  }
  column_->addSpacing(28);
  column_->addWidget(infoRow(glyph("graduation-cap", lucide::info), translateAppText(this, view.identity),
                             QStringLiteral("student-ecard-identity")));
  column_->addSpacing(8);
  column_->addWidget(infoRow(glyph("building-2", lucide::info), translateAppText(this, view.department),
                             QStringLiteral("student-ecard-department")));
  if (view.genderVisible) {
    column_->addSpacing(8);
    // Shown as it is: the student's own words.
    column_->addWidget(infoRow(glyph("user", lucide::info), view.genderText, QStringLiteral("student-ecard-gender")));
  }
  column_->addSpacing(8);
  column_->addWidget(infoRow(glyph("id-card", lucide::info),
                             translateAppText(this, view.studentId.isEmpty() ? QStringLiteral("--") : view.studentId),
                             QStringLiteral("student-ecard-student-id")));
  column_->addSpacing(16);
  auto* divider = new QWidget;
  divider->setObjectName(QStringLiteral("student-ecard-divider"));
  divider->setFixedHeight(1);
  // Auto-fill paints with the palette's Window colour, which is why that role is set.
  divider->setAutoFillBackground(true);
  QPalette palette = divider->palette();
  palette.setColor(QPalette::Window, kDividerColor);
  divider->setPalette(palette);
  column_->addWidget(divider);
  column_->addStretch(1);

  // Rebuilds also run inside theme and language changes, while Qt walks every widget: the old rows are
  // taken out of the tree now and deleted later.
  if (QWidget* old = takeWidget()) {
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
  }
  setWidget(content);
  // Needed even when the size is unchanged: the new column has default margins and its barcode no
  // width yet, and no resize event need follow.
  place();
}

// Applies everything that depends on the viewport width to the current column. The check covers a
// call before the first rebuild has made one.
void CampusCardBody::place() {
  if (!column_) return;
  const int padding = horizontalPadding();
  column_->setContentsMargins(padding, 26, padding, 14);
  if (barcode_) barcode_->setFixedWidth(barcodeWidth());
}

void CampusCardBody::resizeEvent(QResizeEvent* event) {
  // The base class goes first because it updates the scroll bars, which can change the viewport
  // width that place measures.
  QScrollArea::resizeEvent(event);
  place();
}

void CampusCardBody::changeEvent(QEvent* event) {
  QScrollArea::changeEvent(event);
  // Row texts are translated while the rows are built, so a new language needs a rebuild from the
  // stored inputs.
  if (event->type() == QEvent::LanguageChange) rebuild();
}

}  // namespace zota

#include "moc_campus_card_body.cpp"
