/*
 * Turns changes of the update service into one software update modal at a time. A change selects
 * an offer and sets a shared marker, a callback after the frame opens the modal, and its
 * completion clears the marker and defers the offer. While the marker is set, further changes
 * schedule nothing.
 */
#include "app/settings/update_notice_layer.h"

#include "app/settings/software_update_modal.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"

namespace zota {

UpdateNoticeLayer::UpdateNoticeLayer(AppUpdateService* service, OverlayContextProvider overlayContext, QWidget* parent)
    : QWidget(parent), service_(service), overlayContext_(std::move(overlayContext)) {
  setObjectName(QStringLiteral("update-notice-layer"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  if (service) connect(service, &AppUpdateService::changed, this, &UpdateNoticeLayer::considerUpdateNotice);
}

void UpdateNoticeLayer::considerUpdateNotice() {
  if (!service_ || service_->isDisposed()) return;
  std::optional<UpdateOffer> offer = service_->activeMandatoryOffer();
  const bool mandatory = offer.has_value();
  // Reached without a mandatory offer only; a mandatory one is taken whatever kind the state has.
  if (!offer && service_->state().is(UpdateCheckKind::available)) offer = service_->state().offer();
  if (!offer) return;
  // The user's own check shows its result where it was asked for.
  if (service_->isUserVisibleCheck() && !mandatory) return;
  if (!service_->shouldPresentOffer(*offer) || marker_) return;
  auto marker = std::make_shared<Marker>();
  marker_ = marker;
  addPostFrameCallback(this, [this, marker, offer = *offer] {
    // The callback runs later, so it checks that its own marker is still the current one and that
    // the service still exists.
    if (marker_ != marker || !service_) return;
    QWidget* context = overlayContext_ ? overlayContext_() : nullptr;
    if (!context) context = this;
    Route* route = nullptr;
    try {
      route = showSoftwareUpdateModal(context, service_);
    } catch (const std::exception&) {
      route = nullptr;  // no navigator above the context any more
    }
    if (!route) {
      marker_.reset();
      return;
    }
    route->onCompleted(this, [this, marker, offer](const QVariant&) {
      if (marker_ == marker) marker_.reset();
      if (!service_) return;
      // Not awaited: a QCoro task starts when called and runs on after its handle is dropped.
      QCoro::Task<void> deferring = service_->deferUpdateOffer(offer);
      Q_UNUSED(deferring);
    });
  });
}

}  // namespace zota

#include "moc_update_notice_layer.cpp"
