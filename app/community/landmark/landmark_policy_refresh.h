// LandmarkPolicyRefresh: keeps a reviews section's policy fresh while the section is on screen. It listens
// to the ForegroundTicker while the view is visible and its tab page is the active one, and stops
// listening otherwise; every registration after the first also runs one tick right after the frame, so a
// section shown again catches up at once. Each tick is the state's refreshReviewsPolicy. It follows the
// view's show and hide and its tab's changes by itself; updateRegistration() is for other changes the view
// knows of. UI thread only; it goes with the view.
#pragma once

#include "app/base/foreground_ticker.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace zota {

class LandmarkReviewsSectionState;

class LandmarkPolicyRefresh : public QObject {
  Q_OBJECT

 public:
  LandmarkPolicyRefresh(LandmarkReviewsSectionState* state, QWidget* view,
                        ForegroundTicker& ticker = ForegroundTicker::instance());
  ~LandmarkPolicyRefresh() override;

  void updateRegistration();
  bool isRegistered() const { return static_cast<bool>(remover_); }
  bool registeredBefore() const { return registeredBefore_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void tick();
  void unregister();

  QPointer<LandmarkReviewsSectionState> state_;
  QPointer<QWidget> view_;
  ForegroundTicker& ticker_;
  ForegroundTicker::Remover remover_;
  bool registeredBefore_ = false;
  QMetaObject::Connection tabConnection_;
};

}  // namespace zota
