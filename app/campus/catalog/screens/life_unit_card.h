// LifeUnitCard: the card of one catalog entry on the campus-life hub, with two pieces of live community
// data: its spotlight (score and featured text) and its community policy (may ratings and comments show).
//
// LifeUnitCardState owns the refresh rules. The spotlight loads when the card starts and again whenever the
// card is given another entry, service or cursor (the hub's community generation: every catalog refresh
// that did not fail moves it on); it asks for the cursor one below. The newest load wins; its policy is
// taken unless a policy refresh finished meanwhile. While the card's screen is active (isScreenTickerActive)
// refreshLifeUnitPolicy is registered with the ForegroundTicker (every 20 s in the foreground); coming back
// to an active screen refreshes once after the frame. A policy refresh keeps a policy of a higher revision
// than its answer; a failed one switches to the closed policy (level 3, nothing allowed), which the next
// good answer replaces whatever its revision. At most one policy refresh runs per card; two cards of one
// entry share the service's one request. All on the UI thread.
#pragma once

#include "app/campus/catalog/campus_catalog_format.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/campus/catalog/landmark_spotlight.h"
#include "app/community/records/community_policy.h"
#include "app/ui/state/screen_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

class AppText;
class ForegroundTicker;
class LandmarkPhotoImage;
class ScreenTickerWatch;
class TapSurface;
struct LandmarkTagChip;

class LifeUnitCardState : public ScreenState {
  Q_OBJECT

 public:
  // ticker: the process's by default.
  LifeUnitCardState(QString entryId, CampusCatalogService* service, qint64 spotlightCursor,
                    ForegroundTicker* ticker = nullptr, QObject* parent = nullptr);
  ~LifeUnitCardState() override;

  const QString& entryId() const { return entryId_; }
  CampusCatalogService* service() const { return service_; }
  qint64 spotlightCursor() const { return cursor_; }
  const std::optional<LandmarkSpotlight>& spotlight() const { return spotlight_; }
  const std::optional<CommunityPolicy>& policy() const { return policy_; }
  int loadGeneration() const { return loadGeneration_; }
  int policyGeneration() const { return policyGeneration_; }
  bool isPolicyRefreshRunning() const { return policyRefreshRunning_; }
  bool isTickRegistered() const { return bool(tickRemover_); }

  // The first spotlight load.
  void start();
  // The hub's new configuration: another entry or service clears what is shown and loads again; another
  // cursor alone loads again and keeps what is shown until the answer.
  void updateConfiguration(QString entryId, CampusCatalogService* service, qint64 spotlightCursor);
  // Activity tracking, whenever the screen's activity may have changed.
  void setScreenActive(bool active);

  QCoro::Task<void> reloadLandmarkCommunity();
  QCoro::Task<void> refreshLifeUnitPolicy();

 private:
  void removeTick();

  QString entryId_;
  QPointer<CampusCatalogService> service_;
  qint64 cursor_;
  ForegroundTicker* ticker_;
  std::optional<LandmarkSpotlight> spotlight_;
  std::optional<CommunityPolicy> policy_;
  int loadGeneration_ = 0;
  int policyGeneration_ = 0;
  bool policyRefreshRunning_ = false;
  std::function<void()> tickRemover_;
  bool wasActiveBefore_ = false;
  bool started_ = false;
};

// "N.N分" when the entry takes ratings, the policy lets ratings be read and the spotlight has a score.
std::optional<QString> lifeUnitScoreText(const CampusLandmark& entry, const std::optional<CommunityPolicy>& policy,
                                         const std::optional<LandmarkSpotlight>& spotlight);
// The tag beside the score: the score_after slot's tag when the entry's spotlight modes hold "tag";
// otherwise the spotlight content's "text" in the style its "style_id" names, when there is content and
// the policy lets comments be read.
std::optional<LandmarkTagChip> lifeUnitSpotlightTag(const CampusLandmark& entry, const CampusCatalog& catalog,
                                                    const std::optional<CommunityPolicy>& policy,
                                                    const std::optional<LandmarkSpotlight>& spotlight,
                                                    const AppText& appText);

struct LifeUnitCardConfig {
  CampusLandmark entry;
  std::shared_ptr<const CampusCatalog> catalog;
  CampusCatalogService* service = nullptr;
  qint64 spotlightCursor = 0;
  qreal scale = 1;
  std::function<void(const CampusLandmark&)> onTap;
  ForegroundTicker* ticker = nullptr;  // tests
};

// The face: one tap area "landmark-<id>" (corners 7.3 × scale, padding 8.7 × scale): the cover photo
// (107 × scale high, list_image_ratio times as wide, corners 5.3 × scale) with the image_top_left and
// image_bottom_left tags over its corners, beside a column of the name, the icon rows, the description,
// the score with the spotlight tag, and the tag row (not collapsible, spacing 4 × scale).
class LifeUnitCard : public QWidget {
  Q_OBJECT

 public:
  static constexpr qreal kCoverHeight = 107;

  explicit LifeUnitCard(LifeUnitCardConfig config, QWidget* parent = nullptr);

  LifeUnitCardState* state() const { return state_; }
  const LifeUnitCardConfig& config() const { return config_; }
  TapSurface* face() const { return face_; }
  LandmarkPhotoImage* cover() const { return cover_; }
  void setConfig(LifeUnitCardConfig config);

 private:
  void render();
  void followActivity();

  LifeUnitCardConfig config_;
  LifeUnitCardState* state_;
  TapSurface* face_;
  LandmarkPhotoImage* cover_;
  QWidget* column_;
  ScreenTickerWatch* watch_;
};

}  // namespace zota
