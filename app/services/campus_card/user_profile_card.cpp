/*
 * Shows a student's name, major and mail address on a card that looks like frosted glass. The
 * values are gathered from the session and the timetable, stored by setInputs and turned into
 * texts by render, which also picks the target decoration. An animation moves progress_ from 0 to
 * 1, and paintEvent mixes from_ and to_ by it. Event filters on the backdrop and its direct
 * children mark the blurred picture as dirty, and the next paint grabs and blurs it again.
 */
#include "app/services/campus_card/user_profile_card.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/base/app_assets_folder.h"
#include "app/schedule/model/timetable_snapshot.h"
#include "app/services/campus_card/campus_card_body.h"
#include "app/services/campus_card/card_text.h"
#include "app/ui/painters/gaussian_blur.h"
#include "app/settings/school_domains.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/theme/app_theme.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace zota {

namespace {


QColor withAlpha(QColor color, qreal alpha) {
  color.setAlphaF(float(alpha));
  return color;
}

// Blends each channel, alpha included, in a straight line: t = 0 gives from and t = 1 gives to.
// White at alpha 0.24 mixed halfway with white at 0.34 has alpha 0.29.
QColor mix(const QColor& from, const QColor& to, qreal t) {
  const QColor a = from.toRgb();
  const QColor b = to.toRgb();
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// The brand mark: the logo's own shape in one colour.
class BrandLogo : public QWidget {
 public:
  BrandLogo(const QString& path, QWidget* parent) : QWidget(parent), svg_(path) {
    setFixedSize(30, 30);
    setObjectName(QStringLiteral("user-hero-brand-logo"));
  }
  void setTint(const QColor& tint) {
    if (tint_ == tint) return;
    tint_ = tint;
    update();
  }
  QColor tint() const { return tint_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    // A logo file that does not load paints nothing, but the widget keeps its 30 x 30 place.
    if (!svg_.isValid()) return;
    const qreal dpr = devicePixelRatioF();
    // Sized in device pixels, 60 x 60 at a ratio of 2, while the ratio set on the image lets the
    // painter go on in logical units.
    QImage image(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
      QPainter layer(&image);
      layer.setRenderHint(QPainter::Antialiasing);
      // Fits the whole logo and centres it: a 60 x 40 drawing becomes 30 x 20 and starts 5 px
      // down.
      const QSizeF box = QSizeF(svg_.defaultSize()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
      svg_.render(&layer, QRectF(QPointF((width() - box.width()) / 2, (height() - box.height()) / 2), box));
      // SourceIn keeps the alpha of what is already drawn and replaces its colour. This needs the
      // separate transparent image: on the widget itself, the background behind the logo would be
      // tinted too. The inner scope ends this painter before the image is drawn.
      layer.setCompositionMode(QPainter::CompositionMode_SourceIn);
      layer.fillRect(rect(), tint_);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), image);
  }

 private:
  QSvgRenderer svg_;
  QColor tint_;
};

// The student photo as a round badge, cover-fitted; hidden while there is none that decodes.
class ProfilePhoto : public QWidget {
 public:
  static constexpr int side = 44;
  static constexpr int gap = 12;  // to the name, inside the badge so it goes with it

  explicit ProfilePhoto(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("user-profile-photo"));
    setFixedSize(side + gap, side);
    hide();
  }
  void setBytes(const QByteArray& bytes) {
    // render passes the photo on each call, so equal bytes must not be decoded again. Bytes that
    // failed to decode are remembered as well and not retried until they change.
    if (bytes == decodedFrom_) return;
    decodedFrom_ = bytes;
    image_ = bytes.isEmpty() ? QImage() : decodeCardPortrait(bytes);
    // Hiding the badge also takes its built-in gap out of the row, so the name moves to the left
    // edge.
    setVisible(!image_.isNull());
    update();
  }
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF badge(0, 0, side, side);
    QPainterPath circle;
    circle.addEllipse(badge);
    painter.setClipPath(circle);
    // The portal's photos are portraits: the top of the picture holds the face.
    const QSizeF scaled = QSizeF(image_.size()).scaled(badge.size(), Qt::KeepAspectRatioByExpanding);
    // A 300 x 400 photo becomes 44 x 58.7 and loses its bottom; a 400 x 300 one becomes 58.7 x 44
    // and is cut equally left and right.
    painter.drawImage(QRectF(QPointF((side - scaled.width()) / 2, 0), scaled), image_);
  }

 private:
  QByteArray decodedFrom_;
  QImage image_;
};

// The height of a wrapped text at the given width with the given line height (a multiple of the font's
// pixel size).
int textBoxHeight(const QLabel* view, qreal lineHeight, int width) {
  const int lines =
      std::max(1, view->heightForWidth(std::max(1, width)) / std::max(1, view->fontMetrics().lineSpacing()));
  return int(std::ceil(lines * view->font().pixelSize() * lineHeight));
}

}  // namespace

// A blank department falls through to the programme. The result may be empty; profileCardMajor
// puts the "--" in its place.
QString userProfileMajorText(const QString& departmentName, const QString& timetableProgramme) {
  const QString department = departmentName.trimmed();
  if (!department.isEmpty()) return department;
  return timetableProgramme.trimmed();
}

// Copies what the card needs out of the controller, so the card keeps no tie to the session.
// Values that are not there leave their optionals unset, and timetable may be null.
UserProfileInputs userProfileInputsOf(const SchoolSessionController& controller, const TimetableSnapshot* timetable) {
  UserProfileInputs inputs;
  if (const MoodleLoginRecord& login = controller.loginResult()) inputs.courseDisplayName = login->displayName;
  const QString userId = controller.userId().trimmed();
  if (!userId.isEmpty()) inputs.userId = userId;
  const std::optional<PortalProfile>& profile = controller.portalProfile();
  if (profile) inputs.profileDisplayName = profile->username;
  if (const std::optional<QByteArray>& photo = controller.studentPhoto()) inputs.photo = *photo;
  inputs.major = userProfileMajorText(profile ? profile->departmentName : QString(),
                                      timetable ? timetable->profile.programme : QString());
  inputs.busy = controller.isPortalProfileLoading();
  return inputs;
}

// Each candidate is trimmed before the test, so a name of spaces gives way to the next one. The
// result is never empty.
QString profileCardName(const UserProfileInputs& inputs) {
  const QString profile = inputs.profileDisplayName.value_or(QString()).trimmed();
  if (!profile.isEmpty()) return profile;
  const QString course = inputs.courseDisplayName.value_or(QString()).trimmed();
  if (!course.isEmpty()) return course;
  return QStringLiteral("学生");
}

QString profileCardMailAddress(const std::optional<QString>& userId, const QString& mailDomain) {
  // Without an "@" the whole id is the local part, and any domain typed after one is replaced:
  // "LiMing@other" gives "liming" plus the given domain. "@other" has an empty local part and
  // gives "--".
  const QString local = userId.value_or(QString()).trimmed().section(u'@', 0, 0).toLower();
  if (local.isEmpty()) return QStringLiteral("--");
  return local + QLatin1Char('@') + mailDomain;
}

QString profileCardMailAddress(const std::optional<QString>& userId) {
  return profileCardMailAddress(userId, schoolMailDomain());
}

// Tests only for an empty string, which suffices for inputs from userProfileInputsOf because that
// text is already trimmed.
QString profileCardMajor(const UserProfileInputs& inputs) {
  return inputs.major.isEmpty() ? QStringLiteral("--") : inputs.major;
}

// render hands the whole sentence, values included, to translateAppText, so changing the wording
// here changes the text that is looked up there.
QString profileCardAccessibleText(const QString& name, const QString& major, const QString& mail) {
  return QStringLiteral("学生身份，") + name + QStringLiteral("，专业 ") + major + QStringLiteral("，邮箱 ") + mail;
}

// --- ProfileFieldRow ---

ProfileFieldRow::ProfileFieldRow(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), label_(label), labelView_(new QLabel(this)), valueView_(new QLabel(this)) {
  for (QLabel* view : {labelView_, valueView_}) {
    // Names and addresses come from outside; as plain text, a "<" in them is shown and not read as
    // markup.
    view->setTextFormat(Qt::PlainText);
    view->setWordWrap(true);
    view->setAutoFillBackground(false);
  }
  valueView_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  valueView_->setText(value);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  restyle();
}

void ProfileFieldRow::setValue(const QString& value) {
  if (valueView_->text() == value) return;
  valueView_->setText(value);
  // A new value may wrap to another number of lines. updateGeometry tells the layout above, and
  // place rearranges the labels now, because no resize event comes if the row keeps its size.
  updateGeometry();
  place();
}

QString ProfileFieldRow::value() const { return valueView_->text(); }

void ProfileFieldRow::setTextScale(qreal scale) {
  if (textScale_ == scale) return;
  textScale_ = scale;
  restyle();
}

int ProfileFieldRow::labelColumnWidth() const { return isEnglishLocale(appTextOf(this)) ? 40 : 30; }

// Decides between side by side and stacked for both measuring and placing, so the two agree. A
// text scale of 1.4 gives 19.6 and stays side by side; 1.5 gives 21 and stacks, as does a width of
// 279.
bool ProfileFieldRow::horizontalAt(int width) const { return width >= 280 && 14 * textScale_ <= 20; }

bool ProfileFieldRow::isHorizontal() const { return horizontalAt(width()); }

// The fonts come first because the measuring in place reads them. label_ holds the untranslated
// text, so a language change can translate it afresh.
void ProfileFieldRow::restyle() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  styleCardText(labelView_, int(std::lround(12 * textScale_)), 400, tokens.textPrimary);
  styleCardText(valueView_, int(std::lround(14 * textScale_)), 400, tokens.textPrimary);
  labelView_->setText(translateAppText(this, label_));
  updateGeometry();
  place();
}

// At scale 1 and width 320 with the 30 px label column, the value gets 320 - 30 - 12 = 278 px; one
// line each gives 20 px. Stacked, the same texts take 20 + 2 + 20 = 42 px. These sums must match
// those in place, or texts are cut off.
int ProfileFieldRow::heightForWidth(int width) const {
  if (horizontalAt(width)) {
    const int valueWidth = width - labelColumnWidth() - 12;
    return std::max(textBoxHeight(labelView_, 1.65, labelColumnWidth()), textBoxHeight(valueView_, 1.4, valueWidth));
  }
  return textBoxHeight(labelView_, 1.65, width) + 2 + textBoxHeight(valueView_, 1.4, width);
}

QSize ProfileFieldRow::sizeHint() const { return {320, heightForWidth(320)}; }
// Lets the row shrink to any width, but measures at 120 px or more, so that a row without a width
// yet does not ask for one line per character.
QSize ProfileFieldRow::minimumSizeHint() const { return {0, heightForWidth(std::max(width(), 120))}; }

void ProfileFieldRow::place() {
  const int w = width();
  labelView_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  if (horizontalAt(w)) {
    const int column = labelColumnWidth();
    const int valueWidth = std::max(0, w - column - 12);
    // The label sits centred on the value's first line.
    const int firstLine = int(std::ceil(valueView_->font().pixelSize() * 1.4));
    // Half of what the 1.4 line height adds to the font's own spacing: with a first line of 20 px
    // and a spacing of 16 px the value starts 2 px down, level with the centred label.
    const int lead = std::max(0, (firstLine - valueView_->fontMetrics().lineSpacing()) / 2);
    labelView_->setGeometry(0, 0, column, std::max(firstLine, textBoxHeight(labelView_, 1.65, column)));
    valueView_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    valueView_->setGeometry(column + 12, lead, valueWidth, textBoxHeight(valueView_, 1.4, valueWidth) - lead);
  } else {
    const int labelHeight = textBoxHeight(labelView_, 1.65, w);
    valueView_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    labelView_->setGeometry(0, 0, w, labelHeight);
    valueView_->setGeometry(0, labelHeight + 2, w, textBoxHeight(valueView_, 1.4, w));
  }
}

void ProfileFieldRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void ProfileFieldRow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::LanguageChange) restyle();
}

// --- UserProfileCard ---

UserProfileCard::UserProfileCard(QString assetsFolder, QWidget* parent)
    : QWidget(parent),
      assetsFolder_(assetsFolder.isEmpty() ? defaultAppAssetsFolder() : std::move(assetsFolder)),
      animation_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("user-profile-card"));
  setAttribute(Qt::WA_TranslucentBackground);
  setMaximumWidth(maxWidth);
  setMinimumHeight(minHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

  name_ = new QLabel;
  name_->setObjectName(QStringLiteral("user-profile-name"));
  name_->setTextFormat(Qt::PlainText);
  name_->setWordWrap(true);
  spinner_ = new ProgressSpinner(16);
  auto* spinnerBox = new QWidget;
  auto* spinnerLayout = new QVBoxLayout(spinnerBox);
  spinnerLayout->setContentsMargins(8, 6, 0, 0);
  spinnerLayout->addWidget(spinner_);
  spinnerLayout->addStretch(1);
  spinnerBox->setObjectName(QStringLiteral("user-profile-busy"));

  brandMark_ = new QWidget;
  brandMark_->setObjectName(QStringLiteral("user-hero-brand-mark"));
  brandMark_->setFixedSize(30, 30);
  auto* logo = new BrandLogo(QDir(assetsFolder_).filePath(QStringLiteral("user/user_logo.svg")), brandMark_);
  logo->move(0, 0);
  // Kept as a plain widget pointer, since BrandLogo is local to this file; render casts it back,
  // so nothing else may be stored here. The same goes for photo_.
  brandLogo_ = logo;

  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  photo_ = new ProfilePhoto;
  top->addWidget(photo_, 0, Qt::AlignTop);
  // The name takes all the spare width, which pushes the spinner and the brand mark to the right.
  top->addWidget(name_, 1, Qt::AlignTop);
  top->addWidget(spinnerBox, 0, Qt::AlignTop);
  top->addSpacing(16);
  top->addWidget(brandMark_, 0, Qt::AlignTop);

  major_ = new ProfileFieldRow(QStringLiteral("专业"), QStringLiteral("--"));
  major_->setObjectName(QStringLiteral("user-profile-major"));
  mail_ = new ProfileFieldRow(QStringLiteral("邮箱"), QStringLiteral("--"));
  mail_->setObjectName(QStringLiteral("user-profile-email"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(padding, padding, padding, padding);
  layout->setSpacing(0);
  layout->addLayout(top);
  layout->addSpacing(22);
  layout->addWidget(major_);
  layout->addSpacing(8);
  layout->addWidget(mail_);
  layout->addStretch(1);

  animation_->setDuration(200);
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  // A step changes only what is painted, so it asks for a repaint and not for a new layout.
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    progress_ = value.toReal();
    update();
  });
  // Both ends are set before the first render, so retargetDecoration finds no difference and the
  // card appears in its final look without a transition.
  to_ = from_ = targetDecoration();
  render();
}

UserProfileCard::~UserProfileCard() {
  for (const QPointer<QWidget>& watched : watched_) {
    // A layer may be destroyed before the card; its QPointer is then null.
    if (watched) watched->removeEventFilter(this);
  }
}

void UserProfileCard::setInputs(const UserProfileInputs& inputs) {
  inputs_ = inputs;
  render();
}

// Releases the old layers before watching the new ones. A null source is allowed: nothing is
// watched, and paintEvent then leaves out the blurred picture.
void UserProfileCard::setBackdropSource(QWidget* source) {
  if (backdropSource_ == source) return;
  for (const QPointer<QWidget>& watched : watched_) {
    if (watched) watched->removeEventFilter(this);
  }
  watched_.clear();
  backdropSource_ = source;
  if (source) {
    // The source and its layers: a new picture repaints the layer that shows it.
    watched_.append(source);
    for (QWidget* child : source->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // Leaves out the card and any layer that contains it; otherwise the card's own repaints
      // could mark the backdrop as changed.
      if (child != this && !child->isAncestorOf(this)) watched_.append(child);
    }
    for (const QPointer<QWidget>& watched : watched_) watched->installEventFilter(this);
  }
  markBackdropDirty();
}

QString UserProfileCard::shownName() const { return name_->text(); }
QString UserProfileCard::shownMajor() const { return major_->value(); }
QString UserProfileCard::shownMail() const { return mail_->value(); }
// isHidden tells whether the spinner itself was switched off, so the answer holds even while the
// window is not shown.
bool UserProfileCard::isSpinnerShown() const { return !spinner_->isHidden(); }
QImage UserProfileCard::shownPhoto() const {
  return photo_->isHidden() ? QImage() : static_cast<ProfilePhoto*>(photo_)->image();
}

// Rebuilds texts, colours and accessible names from inputs_ and the current theme. It may run at
// any time, since the setters for the fields, photo and tint skip values that have not changed.
void UserProfileCard::render() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const bool dark = appBrightnessOf(this) == AppBrightness::dark;
  const QString name = profileCardName(inputs_);
  const QString major = profileCardMajor(inputs_);
  const QString mail = profileCardMailAddress(inputs_.userId);
  styleCardText(name_, 23, 600, tokens.textPrimary, -0.3);
  // 23 * 1.2 is 27.6, so one line of the name gets at least 28 px.
  name_->setMinimumHeight(int(std::ceil(23 * 1.2)));
  name_->setText(name);
  spinner_->setVisible(inputs_.busy);
  static_cast<ProfilePhoto*>(photo_)->setBytes(inputs_.photo);
  major_->setValue(major);
  mail_->setValue(mail);
  static_cast<BrandLogo*>(brandLogo_)->setTint(dark ? QColor(Qt::white) : tokens.primary);
  brandLogo_->setAccessibleName(translateAppText(this, QStringLiteral("佐塔学院")));
  setAccessibleName(translateAppText(this, profileCardAccessibleText(name, major, mail)));
  retargetDecoration();
}

UserProfileCard::Decoration UserProfileCard::targetDecoration() const {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  Decoration decoration;
  // High contrast takes precedence over light and dark: theme colours without the translucent
  // tints, no blur and a full 1 px border.
  if (appAccessibilityFeaturesOf(this).highContrast) {
    decoration.glass = 0;
    decoration.top = decoration.bottom = tokens.surface;
    decoration.border = tokens.border;
    decoration.borderWidth = 1;
    return decoration;
  }
  const bool dark = appBrightnessOf(this) == AppBrightness::dark;
  decoration.glass = 1;
  if (dark) {
    decoration.top = withAlpha(QColor(0x0B, 0x17, 0x24), 0.28);
    decoration.bottom = withAlpha(QColor(0x0B, 0x17, 0x24), 0.20);
    decoration.border = withAlpha(Qt::white, 0.22);
  } else {
    decoration.top = withAlpha(Qt::white, 0.24);
    decoration.bottom = withAlpha(Qt::white, 0.16);
    decoration.border = withAlpha(Qt::white, 0.34);
  }
  decoration.borderWidth = 0.7;
  return decoration;
}

void UserProfileCard::retargetDecoration() {
  const Decoration target = targetDecoration();
  glass_ = target.glass > 0;
  // Compares with the target and not with what is painted, so further render calls during a
  // transition do not start it again.
  if (target.glass == to_.glass && target.top == to_.top && target.bottom == to_.bottom && target.border == to_.border &&
      target.borderWidth == to_.borderWidth) {
    return;
  }
  // Start from what is painted now, so a change during a transition does not jump.
  Decoration now;
  // With glass going from 1 to 0 and progress_ at 0.25, the new transition starts at 0.75. This
  // has to be worked out before from_, to_ and progress_ are overwritten below.
  now.glass = from_.glass + (to_.glass - from_.glass) * progress_;
  now.top = mix(from_.top, to_.top, progress_);
  now.bottom = mix(from_.bottom, to_.bottom, progress_);
  now.border = mix(from_.border, to_.border, progress_);
  now.borderWidth = from_.borderWidth + (to_.borderWidth - from_.borderWidth) * progress_;
  from_ = now;
  to_ = target;
  animation_->stop();
  // With animations off or the card not visible, it goes straight to the end, where progress_ = 1
  // paints exactly to_.
  if (appAccessibilityFeaturesOf(this).disableAnimations || !isVisible()) {
    progress_ = 1;
  } else {
    progress_ = 0;
    animation_->start();
  }
  update();
}

// Only sets the flag and asks for a repaint; the costly grab and blur wait for paintEvent, so
// several changes before one paint cost one blur.
void UserProfileCard::markBackdropDirty() {
  backdropDirty_ = true;
  update();
}

void UserProfileCard::refreshBackdrop() {
  // Cleared first, so that each early return below leaves no picture and paintEvent draws only the
  // tint and the border.
  blurred_ = QImage();
  backdropDirty_ = false;
  if (!backdropSource_ || backdropSource_->window() != window() || width() <= 0 || height() <= 0) return;
  const qreal dpr = devicePixelRatioF();
  // Pixels up to three sigmas outside the card reach its edge through the blur.
  const int margin = int(std::ceil(3 * blurSigma));
  // Goes through the window because the source need not be an ancestor of the card; this is also
  // why both must be in the same window.
  const QPoint origin = backdropSource_->mapFrom(window(), mapTo(window(), QPoint(0, 0)));
  const QRect wanted = QRect(origin, size()).adjusted(-margin, -margin, margin, margin);
  const QRect area = wanted.intersected(backdropSource_->rect());
  if (area.isEmpty()) return;
  QImage grabbed((area.size() * dpr), QImage::Format_ARGB32_Premultiplied);
  grabbed.setDevicePixelRatio(dpr);
  grabbed.fill(Qt::transparent);
  // render sends paint events to the source and perhaps its children, and eventFilter sees them.
  // Without this flag they would mark the backdrop as dirty again, and each paint of the card
  // would cause another blur.
  grabbing_ = true;
  // The layers above the artwork belong to the picture; the card itself must not, so children are left
  // out when the card lies inside the source.
  const QWidget::RenderFlags flags = backdropSource_->isAncestorOf(this)
                                         ? QWidget::RenderFlags(QWidget::DrawWindowBackground)
                                         : QWidget::DrawWindowBackground | QWidget::DrawChildren;
  backdropSource_->render(&grabbed, QPoint(), QRegion(area), flags);
  grabbing_ = false;
  // The same pixels as last time (an expose, a repaint of the same picture): the blur stands.
  if (grabbed == lastGrab_ && !lastBlur_.isNull()) {
    blurred_ = lastBlur_;
    return;
  }
  lastGrab_ = grabbed;
  // The blur works on device pixels, so its sigma grows with the ratio to look the same on each
  // screen.
  const QImage blurred = gaussianBlur(grabbed, blurSigma * dpr);
  // The card's own rectangle, in the grabbed image's device pixels.
  const QRect card = QRect((origin - area.topLeft()) * dpr, size() * dpr);
  blurred_ = blurred.copy(card);
  blurred_.setDevicePixelRatio(dpr);
  lastBlur_ = blurred_;
}

void UserProfileCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal glass = from_.glass + (to_.glass - from_.glass) * progress_;
  const QColor top = mix(from_.top, to_.top, progress_);
  const QColor bottom = mix(from_.bottom, to_.bottom, progress_);
  const QColor border = mix(from_.border, to_.border, progress_);
  const qreal borderWidth = from_.borderWidth + (to_.borderWidth - from_.borderWidth) * progress_;
  // The pen is centred on the path, so half its width is taken off each side, 0.35 px for a 0.7 px
  // border; otherwise the outer half would fall outside the widget.
  const QRectF box = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
  QPainterPath path;
  path.addRoundedRect(box, radius, radius);

  if (glass > 0 && backdropSource_) {
    const QPoint origin = backdropSource_->window() == window()
                              ? backdropSource_->mapFrom(window(), mapTo(window(), QPoint(0, 0)))
                              : QPoint();
    // The origin test catches a moved parent, which sends the card no move event, and the size
    // test catches a changed device pixel ratio.
    if (backdropDirty_ || origin != lastOrigin_ || blurred_.size() != size() * devicePixelRatioF()) {
      lastOrigin_ = origin;
      refreshBackdrop();
    }
    if (!blurred_.isNull()) {
      painter.save();
      painter.setClipPath(path);
      // The blur fades with the glass value, so switching to high contrast dissolves it instead of
      // dropping it at once.
      painter.setOpacity(glass);
      painter.drawImage(QRectF(rect()), blurred_);
      painter.restore();
    }
  }
  QLinearGradient gradient(box.topLeft(), box.bottomRight());
  gradient.setColorAt(0, top);
  gradient.setColorAt(1, bottom);
  // The tint goes over the blurred picture and the border over both; another order would hide the
  // tint or blur over the border.
  painter.fillPath(path, gradient);
  if (borderWidth > 0 && border.alpha() > 0) {
    painter.setPen(QPen(border, borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  }
}

void UserProfileCard::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::LanguageChange) render();
}

void UserProfileCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The card now covers another part of the backdrop, so the old cut-out no longer fits.
  markBackdropDirty();
}

void UserProfileCard::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  markBackdropDirty();
}

bool UserProfileCard::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  // Events caused by the card's own grab are ignored here. The filter only takes note and passes
  // the event to the base class, so the layers still receive it.
  if (widget && !grabbing_ && watched_.contains(widget)) {
    switch (event->type()) {
      case QEvent::Paint:
        // A whole repaint of a layer (a new picture, a theme, an expose): blur again with the next paint,
        // which follows the backdrop's in the same frame. Partial repaints are the card's own updates
        // showing through and change nothing behind it.
        if (static_cast<QPaintEvent*>(event)->rect() == widget->rect()) backdropDirty_ = true;
        break;
      case QEvent::Resize:
      case QEvent::Move:
      case QEvent::Show:
        markBackdropDirty();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

int UserProfileCard::heightForWidth(int width) const {
  // Measures at the width the card can really have: in a wider parent the texts still wrap at
  // maxWidth. The layout's total includes the padding, and short texts are held at minHeight.
  return std::max(minHeight, layout()->totalHeightForWidth(std::min(width, int(maxWidth))));
}

QSize UserProfileCard::sizeHint() const { return {maxWidth, heightForWidth(maxWidth)}; }

}  // namespace zota

#include "moc_user_profile_card.cpp"
