/*
 * Builds the update check states and reduces a state to an outcome. Each factory ends in the
 * private constructor, which allocates new shared data, so two calls of checking() give different
 * states under isSameAs, while a copy keeps the pointer and stays the same.
 */
#include "app/settings/update_check_state.h"

namespace zota {

UpdateCheckState::UpdateCheckState() : UpdateCheckState(Data{}) {}

UpdateCheckState::UpdateCheckState(Data data) : data_(std::make_shared<const Data>(std::move(data))) {}

UpdateCheckState UpdateCheckState::idle() { return UpdateCheckState(Data{}); }

UpdateCheckState UpdateCheckState::checking() { return UpdateCheckState(Data{UpdateCheckKind::checking, {}, {}}); }

UpdateCheckState UpdateCheckState::upToDate() { return UpdateCheckState(Data{UpdateCheckKind::upToDate, {}, {}}); }

UpdateCheckState UpdateCheckState::unsupported() {
  return UpdateCheckState(Data{UpdateCheckKind::unsupported, {}, {}});
}

UpdateCheckState UpdateCheckState::available(UpdateOffer offer) {
  return UpdateCheckState(Data{UpdateCheckKind::available, std::move(offer), {}});
}

UpdateCheckState UpdateCheckState::failed(std::optional<UpdateOffer> previousOffer, AppUpdateRetryAction retryAction) {
  return UpdateCheckState(Data{UpdateCheckKind::failed, std::move(previousOffer), retryAction});
}

AppUpdateCheckOutcome outcomeOfState(const UpdateCheckState& state) {
  switch (state.kind()) {
    case UpdateCheckKind::available: return AppUpdateCheckOutcome::available;
    case UpdateCheckKind::upToDate: return AppUpdateCheckOutcome::upToDate;
    case UpdateCheckKind::unsupported: return AppUpdateCheckOutcome::unsupported;
    // Idle and checking end here as well, so the result speaks of a real failure only when the
    // check has finished.
    default: return AppUpdateCheckOutcome::failed;
  }
}

}  // namespace zota
