#include "app/settings/software_update_modal.h"

#include "app/base/iso_time.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/primary_action_button.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/titled_modal_body.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zota {
namespace {

constexpr int kHeaderPadding = 12;
constexpr int kHeaderGap = 18;  // what the arrow takes between the two halves
constexpr int kBodyGap = 12;

char32_t iconNamed(const char* name, char32_t fallback) {
  return lucideCodePoint(QString::fromLatin1(name)).value_or(fallback);
}

char32_t updateIcon() { return iconNamed("circle-arrow-up", lucide::refresh); }
char32_t webIcon() { return iconNamed("globe", lucide::info); }
char32_t arrowRightIcon() { return iconNamed("arrow-right", lucide::back); }
char32_t arrowDownIcon() { return iconNamed("arrow-down", lucide::chevronDown); }

// The main action of the bar: filled in the primary colour, the label translated where it is shown.
class FilledActionButton : public QPushButton {
 public:
  FilledActionButton(const QString& label, std::function<void()> onPressed, QWidget* parent)
      : QPushButton(parent), label_(label) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(40);
    connect(this, &QPushButton::clicked, this, [onPressed = std::move(onPressed)] {
      if (onPressed) onPressed();
    });
    restyle();
  }

 protected:
  void changeEvent(QEvent* event) override {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
      restyle();
  }

 private:
  void restyle() {
    if (restyling_) return;
    restyling_ = true;
    const AppThemeTokens tokens = appThemeTokensOf(this);
    // The dark theme's primary is light: its label is dark there.
    const QColor label = tokens.primary.lightnessF() > 0.6 ? tokens.background : QColor(Qt::white);
    const QString sheet = QStringLiteral(
                              "QPushButton { background: %1; color: %2; border: none; border-radius: %3px;"
                              " padding: 0 18px; font-size: 15px; font-weight: 500; }"
                              "QPushButton:pressed { background: %4; }")
                              .arg(tokens.primary.name(), label.name(), QString::number(tokens.radiusS),
                                   tokens.primary.darker(115).name());
    if (sheet != applied_) {
      applied_ = sheet;
      setStyleSheet(sheet);
    }
    setText(translateAppText(appTextOf(this), label_));
    restyling_ = false;
  }

  QString label_;
  QString applied_;
  bool restyling_ = false;
};

// A small round bullet, in line with the first line of a note.
class NoteBullet : public QWidget {
 public:
  explicit NoteBullet(QWidget* parent) : QWidget(parent) { setFixedSize(14, 20); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(appThemeTokensOf(this).textSecondary);
    painter.drawEllipse(QPointF(5, 10), 2.5, 2.5);
  }
};

ToneText* bodyText(const QString& text, int weight = 400) {
  auto* label = new ToneText(text, 14, weight, tone::of(&AppThemeTokens::textPrimary));
  label->setWordWrap(true);
  return label;
}

// "必须更新生效时间" with the campus date (medium form of the UI language) and the hour and minute.
QString mandatoryFromLine(const AppText& appText, Instant from) {
  const QDateTime local = campusDateTime(from);
  const bool english = isEnglishLocale(appText);
  const QLocale locale = english ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale(QLocale::Chinese, QLocale::China);
  const QString date = locale.toString(local.date(), english ? QStringLiteral("MMM d, yyyy") : QStringLiteral("yyyy年M月d日"));
  const QString time = locale.toString(local.time(), QStringLiteral("HH:mm"));
  return translateAppText(appText, QStringLiteral("必须更新生效时间")) + u' ' + date + u' ' + time;
}

// The modal's content: the record of the opening and the body, rebuilt on every change of the service.
class SoftwareUpdateModalContent : public QWidget {
 public:
  SoftwareUpdateModalContent(AppUpdateService* service, std::optional<QString> installedVersionText,
                             ZotaAdaptiveModalPresentation presentation, QWidget* parent)
      : QWidget(parent),
        service_(service),
        installedVersionText_(std::move(installedVersionText)),
        presentation_(presentation) {
    setObjectName(QStringLiteral("app-update-modal-content"));
    offerAtOpening_ = service->state().offer() ? service->state().offer() : service->activeMandatoryOffer();
    wasMandatory_ = service->isMandatoryOfferActive();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(service, &AppUpdateService::changed, this, &SoftwareUpdateModalContent::rebuild);
    rebuild();
  }

  void attach(Route* route) {
    route_ = route;
    rebuild();
  }

 protected:
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && !rebuilding_) rebuild();
  }

 private:
  void rebuild() {
    if (!service_) return;
    rebuilding_ = true;
    const UpdateCheckState state = service_->state();
    const std::optional<UpdateOffer> offer = state.offer() ? state.offer() : offerAtOpening_;
    const bool mandatory = service_->isMandatoryOfferActive();
    if (mandatory) wasMandatory_ = true;
    if (!autoClose_ && (wasMandatory_ || state.is(UpdateCheckKind::upToDate)) && !mandatory &&
        !state.is(UpdateCheckKind::checking)) {
      autoClose_ = true;
      addPostFrameCallback(this, [route = QPointer<Route>(route_), self = QPointer<QWidget>(this)] {
        if (route && self) route->close();
      });
    }
    if (route_) route_->setPopAllowed(!mandatory);

    auto* body = new UpdateDialogBody(state, offer, installedVersionText_, false);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("app-update-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // As tall as the body, up to what the modal leaves.
    scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);

    TitledModalBodyOptions options;
    options.presentation = presentation_;
    options.title = mandatory ? QStringLiteral("必须更新") : QStringLiteral("软件更新");
    options.icon = updateIcon();
    options.dividers = true;
    options.showClose = !mandatory;
    options.body = scroll;
    auto* actions = new UpdateActionBar(service_, state);
    // No button, no bar.
    if (actions->buttonCount() > 0) {
      options.footer = actions;
    } else {
      delete actions;
    }
    auto* titled = new TitledModalBody(std::move(options));
    titled->setObjectName(QStringLiteral("app-update-titled-body"));

    if (shown_) {
      layout()->removeWidget(shown_);
      shown_->hide();
      shown_->deleteLater();
    }
    shown_ = titled;
    layout()->addWidget(titled);
    titled->show();
    rebuilding_ = false;
  }

  QPointer<AppUpdateService> service_;
  std::optional<QString> installedVersionText_;
  ZotaAdaptiveModalPresentation presentation_;
  std::optional<UpdateOffer> offerAtOpening_;
  bool wasMandatory_ = false;
  bool autoClose_ = false;
  bool rebuilding_ = false;
  QPointer<Route> route_;
  QPointer<QWidget> shown_;
};

}  // namespace

// --- UpdateVersionHeader ---

UpdateVersionHeader::UpdateVersionHeader(std::optional<QString> installedVersionText, const UpdateOffer& offer,
                                         QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("app-update-version-header"));
  const QString installed = installedVersionText.value_or(QString()).trimmed();
  QFont bold = font();
  bold.setPixelSize(16);
  bold.setWeight(QFont::DemiBold);
  offered_ = new QLabel(offerKey(offer), this);
  offered_->setObjectName(QStringLiteral("app-update-offered-version"));
  offered_->setTextFormat(Qt::PlainText);  // the update feed's text
  offered_->setFont(bold);
  offered_->setAlignment(Qt::AlignCenter);
  if (!installed.isEmpty()) {
    QFont plain = bold;
    plain.setWeight(QFont::Normal);
    installed_ = new QLabel(installed, this);
    installed_->setObjectName(QStringLiteral("app-update-installed-version"));
    installed_->setTextFormat(Qt::PlainText);
    installed_->setFont(plain);
    installed_->setAlignment(Qt::AlignCenter);
    arrow_ = new LucideIconView(arrowRightIcon(), 16, tone::of(&AppThemeTokens::textSecondary), this);
  }
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  changeEvent(nullptr);
}

QString UpdateVersionHeader::offeredText() const { return offered_->text(); }

bool UpdateVersionHeader::stackedAt(int width) const {
  if (!installed_) return false;
  const int half = (width - kHeaderGap) / 2;
  return installed_->sizeHint().width() > half || offered_->sizeHint().width() > half;
}

int UpdateVersionHeader::heightForWidth(int width) const {
  const int line = offered_->sizeHint().height();
  if (!installed_ || !stackedAt(width)) return line + 2 * kHeaderPadding;
  return 2 * line + 16 + 2 * 4 + 2 * kHeaderPadding;
}

QSize UpdateVersionHeader::sizeHint() const { return {320, heightForWidth(320)}; }

void UpdateVersionHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void UpdateVersionHeader::changeEvent(QEvent* event) {
  if (event) QWidget::changeEvent(event);
  if (!event || event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
    const AppThemeTokens tokens = appThemeTokensOf(this);
    for (QLabel* label : {installed_, offered_}) {
      if (!label) continue;
      QPalette palette = label->palette();
      palette.setColor(QPalette::WindowText, tokens.textPrimary);
      label->setPalette(palette);
    }
    update();
  }
}

void UpdateVersionHeader::place() {
  const QRect inner = rect().adjusted(kHeaderPadding, kHeaderPadding, -kHeaderPadding, -kHeaderPadding);
  const int line = offered_->sizeHint().height();
  if (!installed_) {
    offered_->setGeometry(inner);
    return;
  }
  const bool stacked = stackedAt(width());
  if (stacked != stacked_) {
    stacked_ = stacked;
    updateGeometry();
  }
  if (!stacked) {
    const int half = (width() - kHeaderGap) / 2;
    installed_->setGeometry(0, inner.top(), half, inner.height());
    offered_->setGeometry(width() - half, inner.top(), half, inner.height());
    arrow_->setCodePoint(arrowRightIcon());
    arrow_->setGeometry(half + (kHeaderGap - 16) / 2, inner.center().y() - 8, 16, 16);
    return;
  }
  installed_->setGeometry(inner.left(), inner.top(), inner.width(), line);
  arrow_->setCodePoint(arrowDownIcon());
  arrow_->setGeometry(inner.center().x() - 8, inner.top() + line + 4, 16, 16);
  offered_->setGeometry(inner.left(), inner.top() + line + 4 + 16 + 4, inner.width(), line);
}

void UpdateVersionHeader::paintEvent(QPaintEvent*) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(tokens.border, 1));
  painter.setBrush(tokens.surfaceMuted);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), tokens.radiusM, tokens.radiusM);
}

// --- UpdateStatusNotice ---

UpdateStatusNotice::UpdateStatusNotice(const QString& text, std::optional<char32_t> icon, bool busy, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("app-update-status"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  if (busy) {
    spinner_ = new ProgressSpinner(20, this);
    row->addWidget(spinner_, 0, Qt::AlignTop);
  } else {
    icon_ = new LucideIconView(icon.value_or(lucide::info), 20, tone::of(&AppThemeTokens::textSecondary), this);
    row->addWidget(icon_, 0, Qt::AlignTop);
  }
  text_ = new ToneText(text, 14, 400, tone::of(&AppThemeTokens::textSecondary), this);
  text_->setWordWrap(true);
  row->addWidget(text_, 1);
}

// --- UpdateDialogBody ---

QString UpdateDialogBody::statusTextFor(const UpdateCheckState& state) {
  switch (state.kind()) {
    case UpdateCheckKind::checking: return QStringLiteral("正在检查更新");
    case UpdateCheckKind::available: return QStringLiteral("新版本将通过系统浏览器从官网下载安装");
    case UpdateCheckKind::upToDate: return QStringLiteral("当前已是最新版本");
    case UpdateCheckKind::failed:
      return state.retryAction() == AppUpdateRetryAction::openWebsite ? QStringLiteral("无法打开官网，请重试")
                                                                      : QStringLiteral("检查更新失败，请重试");
    case UpdateCheckKind::idle:
    case UpdateCheckKind::unsupported: return {};
  }
  return {};
}

UpdateDialogBody::UpdateDialogBody(const UpdateCheckState& state, const std::optional<UpdateOffer>& offer,
                                   std::optional<QString> installedVersionText, bool inAppInstallSupported,
                                   QWidget* parent)
    : QWidget(parent) {
  Q_UNUSED(inAppInstallSupported);  // never on the desktop
  setObjectName(QStringLiteral("app-update-body"));
  const AppText appText = appTextOf(parent ? parent : this);
  const bool english = isEnglishLocale(appText);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  bool first = true;
  const auto gap = [&] {
    if (!first) column->addSpacing(kBodyGap);
    first = false;
  };
  if (offer) {
    gap();
    header_ = new UpdateVersionHeader(installedVersionText, *offer, this);
    column->addWidget(header_);
    const QString reason = english && !offer->mandatoryReasonEnglish.isEmpty() ? offer->mandatoryReasonEnglish
                                                                               : offer->mandatoryReasonChinese;
    if (!offer->mandatoryReasonChinese.isEmpty()) {
      gap();
      auto* label = bodyText(reason, 500);
      label->setObjectName(QStringLiteral("app-update-mandatory-reason"));
      column->addWidget(label);
    }
    if (offer->mandatoryFrom && !offer->isMandatory) {
      gap();
      auto* label = new QLabel(mandatoryFromLine(appText, *offer->mandatoryFrom), this);
      label->setObjectName(QStringLiteral("app-update-mandatory-from"));
      QPalette palette = label->palette();
      palette.setColor(QPalette::WindowText, appThemeTokensOf(this).warningForeground);
      label->setPalette(palette);
      label->setWordWrap(true);
      column->addWidget(label);
    }
    const QStringList notes =
        english && !offer->releaseNotesEnglish.isEmpty() ? offer->releaseNotesEnglish : offer->releaseNotes;
    if (!notes.isEmpty()) {
      gap();
      auto* list = new QWidget(this);
      list->setObjectName(QStringLiteral("app-update-notes"));
      auto* lines = new QVBoxLayout(list);
      lines->setContentsMargins(0, 0, 0, 0);
      lines->setSpacing(6);
      for (const QString& note : notes) {
        auto* line = new QWidget(list);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(new NoteBullet(line), 0, Qt::AlignTop);
        row->addWidget(bodyText(note), 1);
        lines->addWidget(line);
      }
      column->addWidget(list);
    }
  }
  const QString status = statusTextFor(state);
  if (!status.isEmpty()) {
    gap();
    std::optional<char32_t> icon;
    if (state.is(UpdateCheckKind::available)) icon = webIcon();
    if (state.is(UpdateCheckKind::upToDate)) icon = lucide::circleCheck;
    if (state.is(UpdateCheckKind::failed)) icon = lucide::triangleAlert;
    status_ = new UpdateStatusNotice(status, icon, state.is(UpdateCheckKind::checking), this);
    column->addWidget(status_);
  }
  // Room the modal leaves beyond the content stays below it.
  column->addStretch(1);
}

// --- UpdateActionBar ---

UpdateActionBar::UpdateActionBar(AppUpdateService* service, const UpdateCheckState& state, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("app-update-actions"));
  const QPointer<AppUpdateService> guarded(service);
  const auto add = [this](const QString& label, const char* key, std::function<void()> action, bool main = false) {
    QWidget* button = main ? static_cast<QWidget*>(new FilledActionButton(label, std::move(action), this))
                           : new PrimaryActionButton(label, std::move(action), 15, this);
    button->setObjectName(QString::fromLatin1(key));
    buttons_ << button;
  };
  const bool mandatory = service && service->isMandatoryOfferActive();
  if (state.is(UpdateCheckKind::available)) {
    if (!mandatory) {
      add(QStringLiteral("稍后"), "app-update-later", [this] {
        if (Route* route = Route::of(this)) route->close();
      });
    }
    add(
        QStringLiteral("前往官网下载"), "app-update-open-website",
        [guarded, this] {
          if (guarded) openUpdateWebsite(guarded, this);
        },
        true);
  } else if (state.is(UpdateCheckKind::failed)) {
    add(
        QStringLiteral("重试"), "app-update-retry",
        [guarded, this] {
          if (guarded) retryUpdateStep(guarded, this);
        },
        true);
  }
  if (!buttons_.isEmpty() && mandatory) {
    add(QStringLiteral("重新检查"), "app-update-recheck", [guarded] {
      if (!guarded) return;
      QCoro::Task<AppUpdateCheckOutcome> checking = recheckUpdate(guarded);
      Q_UNUSED(checking);
    });
  }
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Lays the buttons out right-aligned from the end, wrapping onto new lines; returns the height.
int UpdateActionBar::place(int width, bool apply) const {
  constexpr int gap = 8;
  if (buttons_.isEmpty()) return 0;
  QList<QList<QWidget*>> lines(1);
  int used = 0;
  for (QWidget* button : buttons_) {
    const int w = button->sizeHint().width();
    if (!lines.last().isEmpty() && used + gap + w > width) {
      lines.append(QList<QWidget*>());
      used = 0;
    }
    used += (lines.last().isEmpty() ? 0 : gap) + w;
    lines.last().append(button);
  }
  int y = 0;
  for (const QList<QWidget*>& line : lines) {
    int lineHeight = 0;
    int lineWidth = 0;
    for (QWidget* button : line) {
      lineHeight = std::max(lineHeight, button->sizeHint().height());
      lineWidth += button->sizeHint().width();
    }
    lineWidth += gap * int(line.size() - 1);
    int x = std::max(0, width - lineWidth);
    if (apply) {
      for (QWidget* button : line) {
        const QSize hint = button->sizeHint();
        button->setGeometry(x, y, std::min(hint.width(), width), hint.height());
        x += hint.width() + gap;
      }
    }
    y += lineHeight + gap;
  }
  return y - gap;
}

int UpdateActionBar::heightForWidth(int width) const { return place(width, false); }

QSize UpdateActionBar::sizeHint() const {
  int width = 0;
  for (QWidget* button : buttons_) width += button->sizeHint().width() + 8;
  return {std::max(0, width - 8), place(std::max(1, width), false)};
}

QSize UpdateActionBar::minimumSizeHint() const { return {0, place(std::max(1, width()), false)}; }

void UpdateActionBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place(width(), true);
}

// --- Actions ---

QCoro::Task<AppUpdateCheckOutcome> recheckUpdate(AppUpdateService* service) { return service->checkForUpdatesNow(true); }

void openUpdateWebsite(AppUpdateService* service, QWidget* modalContext) {
  const QPointer<QWidget> context(modalContext);
  const bool opened = service->openUpdateWebsite();
  if (!opened || !context || service->isMandatoryOfferActive()) return;
  if (Route* route = Route::of(context)) route->close();
}

void retryUpdateStep(AppUpdateService* service, QWidget* modalContext) {
  const UpdateCheckState& state = service->state();
  if (!state.is(UpdateCheckKind::failed)) return;
  if (state.retryAction() == AppUpdateRetryAction::openWebsite) {
    openUpdateWebsite(service, modalContext);
    return;
  }
  QCoro::Task<AppUpdateCheckOutcome> checking = recheckUpdate(service);
  Q_UNUSED(checking);
}

// --- The modal ---

Route* showSoftwareUpdateModal(QWidget* context, AppUpdateService* service, std::optional<QString> installedVersionText) {
  if (!service || service->isUpdateModalOpen()) return nullptr;
  service->setUpdateModalOpen(true);
  SoftwareUpdateModalContent* content = nullptr;
  ZotaAdaptiveModalOptions options;
  options.useRootNavigator = true;
  options.maxWidth = 620;
  options.maxHeight = 520;
  options.dismissible = false;
  options.enableDrag = false;
  options.semanticTitle = translateAppText(appTextOf(context), QStringLiteral("软件更新"));
  options.frameKey = QStringLiteral("app-update-modal");
  Route* route = nullptr;
  try {
    route = showZotaAdaptiveModal(
        [&content, service, installedVersionText](QWidget* modalContext, ZotaAdaptiveModalPresentation presentation) {
          content = new SoftwareUpdateModalContent(service, installedVersionText, presentation, modalContext);
          return content;
        },
        context, options);
  } catch (...) {
    service->setUpdateModalOpen(false);
    throw;
  }
  if (content) content->attach(route);
  route->onCompleted(service, [guarded = QPointer<AppUpdateService>(service)](const QVariant&) {
    if (guarded) guarded->setUpdateModalOpen(false);
  });
  return route;
}

}  // namespace zota

#include "moc_software_update_modal.cpp"
