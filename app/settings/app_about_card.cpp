/*
 * Builds the about card and keeps its contact rows in step with the configuration the service
 * returns. The constructor lays out logo, name and version, then starts a load that shows the
 * cached configuration and goes on to a refresh; both results pass through showConfiguration,
 * which rebuilds the rows when the data differs. A row's tap carries its index back to the card,
 * which copies that contact and hands it to openOrCopyContact. A refresh that waits on the network
 * holds the service and a liveness flag jointly with the card, so it can finish after the card is
 * destroyed.
 */
#include "app/settings/app_about_card.h"

#include "app/base/app_assets_folder.h"
#include "app/base/app_lifecycle.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/notices/toast.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

#include <chrono>

namespace zota {

namespace {

constexpr char32_t linkIcon = 57529;
constexpr char32_t textIcon = 57502;
constexpr int logoSize = 88;

// Outside text shown as it is: never rich text, never translated. Wraps anywhere (long addresses have no
// spaces) and cuts the last allowed line with an ellipsis.
class PlainTextView : public QWidget {
 public:
  PlainTextView(QString text, AppTextStyle style, int maximumLines, bool centred, QWidget* parent = nullptr)
      : QWidget(parent), text_(std::move(text)), style_(style), maximumLines_(maximumLines), centred_(centred) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    applyStyle();
    setAccessibleName(text_);
  }

  const QString& text() const { return text_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return int(std::ceil(layoutLines(width).height)); }
  // Wants the text on one line, with two spare pixels against rounding, but at most 560 wide. A
  // 700-pixel text gives 702, is capped to 560, and the height is then that of its wrapped lines.
  QSize sizeHint() const override {
    const int width = QFontMetrics(font()).horizontalAdvance(text_) + 2;
    return {std::min(width, 560), heightForWidth(std::min(width, 560))};
  }
  QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).height()}; }

 protected:
  // The theme is looked up from this widget, so a new parent can change font and colour too.
  // FontChange is left out on purpose of safety for recursion: applyStyle calls setFont, which
  // raises it.
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::ParentChange)
      applyStyle();
    QWidget::changeEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(color_);
    const Lines lines = layoutLines(width());
    const QFontMetricsF metrics(font());
    qreal y = 0;
    for (const QString& line : lines.texts) {
      const qreal x = centred_ ? (width() - metrics.horizontalAdvance(line)) / 2 : 0;
      // drawText takes the baseline, so half of the extra line spacing is kept below the glyphs.
      // With a font height of 20 and a descent of 4 the line is 25 high and the baseline sits at
      // 25 - 4 - 2.5 = 18.5.
      painter.drawText(QPointF(x, y + lineHeight() - metrics.descent() - (lineHeight() - metrics.height()) / 2), line);
      y += lineHeight();
    }
  }

 private:
  struct Lines {
    QStringList texts;
    qreal height = 0;
  };

  qreal lineHeight() const { return std::ceil(QFontMetricsF(font()).height() * 1.25); }

  Lines layoutLines(int width) const {
    Lines lines;
    // Empty text or a width of 0 yields nothing to draw but still one line of height, so the view
    // does not collapse.
    if (width <= 0 || text_.isEmpty()) {
      lines.height = lineHeight();
      return lines;
    }
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width);
      // The last allowed line takes all the remaining text, not just its own share, so that
      // elidedText can see whether anything is cut. With a maximum of 3, two lines are stored when
      // this matches.
      if (lines.texts.size() + 1 == maximumLines_) {
        const QString rest = text_.mid(line.textStart());
        lines.texts << QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width);
        break;
      }
      // Trimming drops the space left at a wrap point, which would otherwise shift centred lines.
      lines.texts << text_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    lines.height = std::max<qsizetype>(1, lines.texts.size()) * lineHeight();
    return lines;
  }

  void applyStyle() {
    const QFont styled = appTextStyleFont(style_, QWidget::font());
    // Setting the font only when it differs avoids needless change events; the geometry update
    // below is still needed because line heights follow the style.
    if (styled != font()) setFont(styled);
    color_ = appTextStyleColor(style_, appThemeTokensOf(this));
    updateGeometry();
    update();
  }

  QString text_;
  AppTextStyle style_;
  int maximumLines_;
  bool centred_;
  QColor color_;
};

class ContactRow : public TapSurface {
 public:
  ContactRow(const AppAboutContact& contact, std::function<void()> onTap, QWidget* parent = nullptr)
      : TapSurface(parent) {
    setFill([](const AppThemeTokens&) { return QColor(Qt::transparent); });
    setRadius(10);
    setTappable(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(contact.label);
    setAccessibleDescription(contact.value);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(16);
    const char32_t icon = contact.kind == AppAboutContactKind::text ? textIcon : linkIcon;
    auto* leading = new LucideIconView(icon, 18, [](const AppThemeTokens& t) { return t.textSecondary; }, this);
    row->addWidget(leading, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new PlainTextView(contact.label, AppTextStyle::bodyLarge, 2, false, this);
    title->setObjectName(QStringLiteral("app-about-contact-label"));
    auto* subtitle = new PlainTextView(contact.value, AppTextStyle::bodyMedium, 3, false, this);
    subtitle->setObjectName(QStringLiteral("app-about-contact-value"));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    setMinimumHeight(56);
    connect(this, &TapSurface::tapped, this, std::move(onTap));
  }
};

class LogoView : public QWidget {
 public:
  LogoView(const QString& path, QWidget* parent = nullptr) : QWidget(parent), picture_(path) {
    setFixedSize(logoSize, logoSize);
    setAccessibleName(QStringLiteral("ZOTA.QX"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 20, 20);
    painter.setClipPath(clip);
    // A picture that could not be loaded leaves a muted tile with the same rounded corners, since
    // the clip is already set.
    if (picture_.isNull()) painter.fillRect(rect(), appThemeTokensOf(this).surfaceMuted);
    else painter.drawPixmap(rect(), picture_);
  }

 private:
  QPixmap picture_;
};

void showCardToast(const QPointer<QWidget>& context, const QString& text) {
  if (context) showToast(context.data(), text, ZotaToastKind::info, std::chrono::seconds(4));
}

}  // namespace

ClipboardWriter systemClipboardWriter() {
  return [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
}

// The parameters are taken by value because they must live in the coroutine frame across the
// await; a launcher that is a lambda coroutine reads its captures from the copy held here.
QCoro::Task<void> openOrCopyContact(AppAboutContact contact, ContactLinkOpener openLink, ClipboardWriter copy,
                                    QPointer<QWidget> context) {
  bool failed = false;
  try {
    const std::optional<QUrl> link = contactLaunchUri(contact);
    bool opened = false;
    // Calling an empty std::function would raise and end in the error toast, so a missing launcher
    // is ruled out first and leads to copying.
    const bool launch = link && openLink;
    if (launch) {
      QCoro::Task<bool> opening = openLink(*link);
      opened = co_await std::move(opening);
    }
    if (!opened) {
      copy(contact.value);
      showCardToast(context, QStringLiteral("已复制"));
    }
  } catch (...) {
    // Reached for a failing launcher and a failing clipboard alike.
    failed = true;
  }
  if (failed) showCardToast(context, QStringLiteral("暂时无法打开，请重试"));
}

// Preferences is dereferenced here, so it must not be null. Only the service, opener and copy
// options are moved from; the lifecycle and assets folder are still read in the body.
AppAboutCard::AppAboutCard(QString versionText, Options options, QWidget* parent)
    : QWidget(parent),
      service_(std::make_shared<AppAboutService>(*options.preferences, std::move(options.service))),
      openLink_(std::move(options.openLink)),
      copy_(options.copy ? std::move(options.copy) : systemClipboardWriter()) {
  setObjectName(QStringLiteral("app-about-card"));
  const QString assets = options.assetsFolder.isEmpty() ? defaultAppAssetsFolder() : options.assetsFolder;

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* identity = new QVBoxLayout;
  identity->setContentsMargins(24, 24, 24, 24);
  identity->setSpacing(0);
  auto* logo = new LogoView(QDir(assets).filePath(QStringLiteral("branding/app_logo.png")), this);
  logo->setObjectName(QStringLiteral("app-about-logo"));
  identity->addWidget(logo, 0, Qt::AlignHCenter);
  identity->addSpacing(16);
  auto* name = new PlainTextView(QStringLiteral("ZOTA.QX"), AppTextStyle::headlineSmall, 1, true, this);
  name->setObjectName(QStringLiteral("app-about-name"));
  identity->addWidget(name);
  identity->addSpacing(8);
  auto* version = new PlainTextView(std::move(versionText), AppTextStyle::bodyMedium, 2, true, this);
  version->setObjectName(QStringLiteral("app-about-version"));
  identity->addWidget(version);
  column->addLayout(identity);

  contactsBox_ = new QWidget(this);
  contactsBox_->setObjectName(QStringLiteral("app-about-contacts"));
  contactsLayout_ = new QVBoxLayout(contactsBox_);
  contactsLayout_->setContentsMargins(0, 0, 0, 8);
  contactsLayout_->setSpacing(0);
  // Hidden until there are contacts, so that the box's bottom margin takes no room under the
  // version.
  contactsBox_->hide();
  column->addWidget(contactsBox_);

  connect(options.lifecycle, &AppLifecycleSource::stateChanged, this, [this](AppLifecycleState state) {
    if (state != AppLifecycleState::resumed) return;
    QCoro::Task<void> refresh = refreshAboutCard();  // runs on by itself
    Q_UNUSED(refresh);
  });
  // This comes last because the load runs at once up to its first real wait: the cached rows are
  // built before the constructor returns, and they need the contacts box and its layout.
  QCoro::Task<void> load = loadAboutCard();
  Q_UNUSED(load);
}

// The flag is cleared before the client is closed, so a refresh that wakes up because of the
// closing already finds the card gone and leaves its members alone.
AppAboutCard::~AppAboutCard() {
  *alive_ = false;
  service_->closeClient();
}

QCoro::Task<void> AppAboutCard::loadAboutCard() {
  // Showing the cached copy first also gives the refresh its version floor, because it passes on
  // whatever configuration is shown.
  showConfiguration(service_->loadCachedAppAbout());
  QCoro::Task<void> refresh = refreshAboutCard();
  co_await std::move(refresh);
}

QCoro::Task<void> AppAboutCard::refreshAboutCard() {
  if (refreshing_) co_return;
  refreshing_ = true;
  // These locals keep the flag and the service alive during the await; members must not be read
  // afterwards until the flag has been checked.
  const std::shared_ptr<bool> alive = alive_;
  const std::shared_ptr<AppAboutService> service = service_;
  AppAboutConfig shown = configuration_;
  QCoro::Task<AppAboutConfig> refreshing = service->refreshAppAbout(shown);
  AppAboutConfig result = co_await std::move(refreshing);
  if (!*alive) co_return;
  showConfiguration(result);
  refreshing_ = false;
}

// An index outside the list does nothing: with 3 contacts, -1 and 3 are both ignored. The contact
// is copied because a refresh may replace the list while the launcher is still working.
QCoro::Task<void> AppAboutCard::tapContact(int index) {
  if (index < 0 || index >= int(configuration_.contacts.size())) co_return;
  AppAboutContact contact = configuration_.contacts[std::size_t(index)];
  QCoro::Task<void> opening = openOrCopyContact(contact, openLink_, copy_, QPointer<QWidget>(this));
  co_await std::move(opening);
}

// Compares before assigning, since rebuildContacts reads the stored member. The signal is emitted
// even when nothing changed, so it marks each completed show, not each difference.
void AppAboutCard::showConfiguration(const AppAboutConfig& configuration) {
  const bool changed = configuration != configuration_;
  configuration_ = configuration;
  if (changed) rebuildContacts();
  emit configurationShown();
}

void AppAboutCard::rebuildContacts() {
  // takeAt hands over the layout item but not its widget, so both are released. deleteLater lets a
  // row finish delivering its own event first.
  while (QLayoutItem* item = contactsLayout_->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    // The heading sits in a nested row whose widgets are not freed with that layout, so they are
    // taken out before it is deleted.
    if (QLayout* nested = item->layout()) {
      while (QLayoutItem* inner = nested->takeAt(0)) {
        if (QWidget* widget = inner->widget()) widget->deleteLater();
        delete inner;
      }
    }
    delete item;
  }
  if (configuration_.contacts.empty()) {
    contactsBox_->hide();
    return;
  }
  auto* heading = new TranslatedText(QStringLiteral("开发者联系方式"), contactsBox_);
  heading->setObjectName(QStringLiteral("app-about-contacts-heading"));
  heading->setTextStyle(AppTextStyle::titleSmall);
  heading->setElideMode(Qt::ElideRight);
  auto* headingRow = new QHBoxLayout;
  headingRow->setContentsMargins(16, 0, 16, 4);
  headingRow->addWidget(heading);
  contactsLayout_->addLayout(headingRow);
  for (int i = 0; i < int(configuration_.contacts.size()); ++i) {
    // The captured index stays right because the rows are rebuilt whenever the configuration
    // changes.
    auto tap = [this, i] {
      QCoro::Task<void> opening = tapContact(i);
      Q_UNUSED(opening);
    };
    auto* row = new ContactRow(configuration_.contacts[std::size_t(i)], tap, contactsBox_);
    row->setObjectName(QStringLiteral("app-about-contact-%1").arg(i));
    contactsLayout_->addWidget(row);
  }
  contactsBox_->show();
}

}  // namespace zota

#include "moc_app_about_card.cpp"
