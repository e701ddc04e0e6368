#include "app/campus/catalog/screens/life_unit_card.h"

#include "app/base/foreground_ticker.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/campus/catalog/screens/catalog_display_pieces.h"
#include "app/campus/catalog/screens/expandable_tag_wrap.h"
#include "app/campus/catalog/screens/landmark_photo_image.h"
#include "app/campus/catalog/screens/landmark_tag_chips.h"
#include "app/campus/catalog/screens/life_hub_parts.h"
#include "app/campus/catalog/screens/life_style_tag.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/state/alive_guard.h"
#include "app/ui/state/screen_ticker_activity.h"
#include "app/ui/text/app_text_scope.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace zota {

namespace {


}  // namespace

LifeUnitCardState::LifeUnitCardState(QString entryId, CampusCatalogService* service, qint64 spotlightCursor,
                                     ForegroundTicker* ticker, QObject* parent)
    : ScreenState(parent),
      entryId_(std::move(entryId)),
      service_(service),
      cursor_(spotlightCursor),
      ticker_(ticker ? ticker : &ForegroundTicker::instance()) {
  addRelease([this] {
    ++loadGeneration_;  // pending loads and refreshes are dropped
    removeTick();
  });
}

LifeUnitCardState::~LifeUnitCardState() { dispose(); }

void LifeUnitCardState::start() {
  if (started_) return;
  started_ = true;
  QCoro::Task<void> loading = reloadLandmarkCommunity();
  Q_UNUSED(loading);
}

void LifeUnitCardState::updateConfiguration(QString entryId, CampusCatalogService* service, qint64 spotlightCursor) {
  const bool entryChanged = entryId != entryId_ || service != service_.data();
  const bool cursorChanged = spotlightCursor != cursor_;
  entryId_ = std::move(entryId);
  service_ = service;
  cursor_ = spotlightCursor;
  if (entryChanged) {
    spotlight_.reset();
    policy_.reset();
    ++policyGeneration_;
    notifyChanged();
  }
  if (entryChanged || cursorChanged) {
    QCoro::Task<void> loading = reloadLandmarkCommunity();
    Q_UNUSED(loading);
  }
}

void LifeUnitCardState::setScreenActive(bool active) {
  if (isDisposed()) return;
  if (!active) {
    removeTick();
    return;
  }
  if (tickRemover_) return;
  QPointer<LifeUnitCardState> self(this);
  tickRemover_ = ticker_->registerForegroundTickListener([self]() -> QCoro::Task<void> {
    if (self) return self->refreshLifeUnitPolicy();
    return []() -> QCoro::Task<void> { co_return; }();
  });
  if (wasActiveBefore_) {
    addPostFrameCallback(this, [self] {
      if (!self || self->isDisposed() || !self->tickRemover_) return;
      QCoro::Task<void> refreshing = self->refreshLifeUnitPolicy();
      Q_UNUSED(refreshing);
    });
  }
  wasActiveBefore_ = true;
}

void LifeUnitCardState::removeTick() {
  if (!tickRemover_) return;
  auto remover = std::move(tickRemover_);
  tickRemover_ = nullptr;
  remover();
}

QCoro::Task<void> LifeUnitCardState::reloadLandmarkCommunity() {
  const int generation = ++loadGeneration_;
  policyRefreshRunning_ = false;
  const int policyGeneration = policyGeneration_;
  AliveGuard alive(this);
  QPointer<CampusCatalogService> service = service_;
  if (!service) co_return;
  std::optional<LandmarkSpotlight> answer;
  try {
    answer = co_await service->fetchLandmarkSpotlight(entryId_, landmarkSpotlightCursor(cursor_));
  } catch (const std::exception&) {
    answer.reset();
  }
  if (!alive || isDisposed() || generation != loadGeneration_) co_return;
  if (answer) {
    spotlight_ = answer;
    if (policyGeneration_ == policyGeneration) policy_ = answer->policy;
  } else {
    spotlight_.reset();
    policy_.reset();
  }
  notifyChanged();
}

QCoro::Task<void> LifeUnitCardState::refreshLifeUnitPolicy() {
  if (policyRefreshRunning_ || isDisposed()) co_return;
  policyRefreshRunning_ = true;
  const int generation = loadGeneration_;
  AliveGuard alive(this);
  QPointer<CampusCatalogService> service = service_;
  std::optional<CommunityPolicy> answer;
  if (service) {
    try {
      answer = co_await service->sharedLandmarkFetch(entryId_);
    } catch (const std::exception&) {
      answer.reset();
    }
  }
  if (!alive || isDisposed() || generation != loadGeneration_) co_return;
  ++policyGeneration_;
  if (answer) {
    if (answer->revision >= (policy_ ? policy_->revision : 0)) {
      policy_ = answer;
      notifyChanged();
    }
  } else {
    policy_ = closedCommunityPolicy();
    notifyChanged();
  }
  policyRefreshRunning_ = false;
}

std::optional<QString> lifeUnitScoreText(const CampusLandmark& entry, const std::optional<CommunityPolicy>& policy,
                                         const std::optional<LandmarkSpotlight>& spotlight) {
  if (!entry.ratingEnabled || !policy || !policy->readRatings || !spotlight || !spotlight->score) return std::nullopt;
  return QString::number(*spotlight->score, 'f', 1) + QStringLiteral("分");
}

std::optional<LandmarkTagChip> lifeUnitSpotlightTag(const CampusLandmark& entry, const CampusCatalog& catalog,
                                                    const std::optional<CommunityPolicy>& policy,
                                                    const std::optional<LandmarkSpotlight>& spotlight,
                                                    const AppText& appText) {
  if (entry.spotlight.modes.contains(QStringLiteral("tag"))) {
    return landmarkSlotTag(entry.tagSlots.scoreAfter, entry, catalog, appText);
  }
  if (!spotlight || !spotlight->content || !policy || !policy->readComments) return std::nullopt;
  const Json& content = *spotlight->content;
  const auto text = content.find("text");
  if (text == content.end() || !text->is_string()) return std::nullopt;
  const QString shown = QString::fromStdString(text->get<std::string>());
  if (shown.trimmed().isEmpty()) return std::nullopt;
  const auto style = content.find("style_id");
  const QString styleId = style != content.end() && style->is_string() ? QString::fromStdString(style->get<std::string>()) : QString();
  return LandmarkTagChip{QStringLiteral("spotlight-tag"), shown, catalog.styleById(styleId)};
}

LifeUnitCard::LifeUnitCard(LifeUnitCardConfig config, QWidget* parent)
    : QWidget(parent),
      config_(std::move(config)),
      state_(new LifeUnitCardState(config_.entry.id, config_.service, config_.spotlightCursor, config_.ticker, this)) {
  setObjectName(QStringLiteral("life-unit-") + config_.entry.id);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  face_ = new TapSurface;
  face_->setTappable(true);
  face_->setFill([](const AppThemeTokens& tokens) { return tokens.surface; });
  face_->setBorder([](const AppThemeTokens& tokens) { return tokens.border; });
  connect(face_, &TapSurface::tapped, this, [this] {
    if (config_.onTap) config_.onTap(config_.entry);
  });
  outer->addWidget(face_);
  auto* row = new QHBoxLayout(face_);
  cover_ = new LandmarkPhotoImage({});
  row->addWidget(cover_, 0, Qt::AlignTop);
  column_ = new QWidget;
  column_->setObjectName(QStringLiteral("life-unit-column"));
  auto* column = new QVBoxLayout(column_);
  column->setContentsMargins(0, 0, 0, 0);
  row->addWidget(column_, 1);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  watch_ = new ScreenTickerWatch(this, [this] { followActivity(); });
  // Texts, icons, the face and the photo's placeholder take the theme's colours themselves; the tags keep
  // the catalog's.
  bindScreenState(this, state_, [this] { render(); }, ScreenThemeRender::widgetsRestyleThemselves);
  state_->start();
}

void LifeUnitCard::setConfig(LifeUnitCardConfig config) {
  const auto versionOf = [](const LifeUnitCardConfig& held) { return held.catalog ? held.catalog->version : -1; };
  // A refresh that kept the version keeps the document, so the face stays.
  const bool faceChanged = config.entry.id != config_.entry.id || versionOf(config) != versionOf(config_) ||
                           config.scale != config_.scale || config.service != config_.service;
  config_ = std::move(config);
  setObjectName(QStringLiteral("life-unit-") + config_.entry.id);
  state_->updateConfiguration(config_.entry.id, config_.service, config_.spotlightCursor);
  if (faceChanged) render();
}

void LifeUnitCard::followActivity() { state_->setScreenActive(isVisible() && isScreenTickerActive(this)); }

void LifeUnitCard::render() {
  const qreal s = config_.scale;
  const CampusLandmark& entry = config_.entry;
  const AppText appText = appTextOf(this);
  const CampusCatalog empty;
  const CampusCatalog& catalog = config_.catalog ? *config_.catalog : empty;

  face_->setObjectName(QStringLiteral("landmark-") + entry.id);
  face_->setRadius(7.3 * s);
  const int padding = int(std::lround(8.7 * s));
  face_->layout()->setContentsMargins(padding, padding, padding, padding);
  static_cast<QHBoxLayout*>(face_->layout())->setSpacing(int(std::lround(10 * s)));

  const int coverHeight = int(std::lround(kCoverHeight * s));
  const int coverWidth = int(std::lround(kCoverHeight * s * entry.listImageRatio));
  LandmarkPhotoImage::Options photo;
  photo.service = config_.service;
  photo.photo = entry.cover;
  photo.fit = LandmarkPhotoFit::cover;
  photo.label = localizedField(entry.names, appText, catalog.defaultLanguage);
  photo.radius = 5.3 * s;
  cover_->setOptions(photo);
  cover_->setFixedSize(coverWidth, coverHeight);
  for (QWidget* corner : cover_->findChildren<LifeStyleTag*>(Qt::FindDirectChildrenOnly)) discardLifeHubWidget(corner);
  const std::pair<const std::optional<TagSlot>*, bool> corners[] = {{&entry.tagSlots.imageTopLeft, true},
                                                                    {&entry.tagSlots.imageBottomLeft, false}};
  for (const auto& [slot, top] : corners) {
    const std::optional<LandmarkTagChip> chip = landmarkSlotTag(*slot, entry, catalog, appText);
    if (!chip) continue;
    auto* tag = new LifeStyleTag(chip->text, chip->style, s, true, cover_);
    const QSize size = tag->sizeHint().boundedTo(QSize(coverWidth, coverHeight));
    tag->setGeometry(QRect(QPoint(0, top ? 0 : coverHeight - size.height()), size));
    tag->show();
  }

  auto* column = static_cast<QVBoxLayout*>(column_->layout());
  clearLifeHubLayout(column);
  column->setSpacing(int(std::lround(5 * s)));
  auto* name = new ToneText(localizedField(entry.names, appText, catalog.defaultLanguage), 14 * s, 600,
                            tone::of(&AppThemeTokens::textPrimary));
  name->setObjectName(QStringLiteral("life-unit-name"));
  name->setTranslated(false);
  name->setElideMode(Qt::ElideRight);
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  column->addWidget(name);
  column->addWidget(new LandmarkIconRowList(entry, catalog.defaultLanguage, s, false));
  const QString description = localizedField(entry.descriptions, appText, catalog.defaultLanguage);
  if (!description.isEmpty()) {
    auto* text = new ToneText(description, 12 * s, 400, tone::of(&AppThemeTokens::textSecondary));
    text->setObjectName(QStringLiteral("life-unit-description"));
    text->setTranslated(false);
    text->setElideMode(Qt::ElideRight);
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(text);
  }

  const std::optional<QString> score = lifeUnitScoreText(entry, state_->policy(), state_->spotlight());
  const std::optional<LandmarkTagChip> featured =
      lifeUnitSpotlightTag(entry, catalog, state_->policy(), state_->spotlight(), appText);
  if (score || featured) {
    auto* scoreRow = new QHBoxLayout;
    scoreRow->setContentsMargins(0, 0, 0, 0);
    scoreRow->setSpacing(int(std::lround(6 * s)));
    if (score) {
      auto* scoreText = new ToneText(*score, 14 * s, 700, tone::of(&AppThemeTokens::warningForeground));
      scoreText->setObjectName(QStringLiteral("life-unit-score"));
      scoreRow->addWidget(scoreText);
    }
    if (featured) {
      auto* tag = new LifeStyleTag(featured->text, featured->style, s, true);
      tag->setProperty("spotlightTag", true);
      scoreRow->addWidget(tag, 0, Qt::AlignVCenter);
    }
    scoreRow->addStretch(1);
    column->addLayout(scoreRow);
  }

  QList<QWidget*> chips = buildLandmarkTagChips(this, entry, catalog, false, s);
  if (!chips.isEmpty()) column->addWidget(new ExpandableTagWrap(chips, false, 4 * s));
  column->addStretch(1);
  setMinimumHeight(coverHeight + 2 * padding);
}

}  // namespace zota

#include "moc_life_unit_card.cpp"
