// UpdateCheckState: where the update check stands, as the desktop controller publishes it and the update
// service and its dialog show it.
//
// A state is an immutable value shared by pointer: a new state replaces the old one as a whole, and two
// states are "the same" only when they are the same object (isSameAs), never by comparing what they
// carry. So publishing checking twice in a row is two changes. Cheap to copy. UI thread only.
#pragma once

#include "app/base/enum_text.h"
#include "app/base/update_rules.h"

#include <memory>
#include <optional>

namespace zota {

// The step a failed state repeats.
enum class AppUpdateRetryAction { check, openWebsite };
constexpr auto zotaEnumInfo(AppUpdateRetryAction) {
  return EnumInfo<2>{"AppUpdateRetryAction", {"check", "openWebsite"}};
}

enum class AppUpdateCheckOutcome { available, upToDate, unsupported, failed };
constexpr auto zotaEnumInfo(AppUpdateCheckOutcome) {
  return EnumInfo<4>{"AppUpdateCheckOutcome", {"available", "upToDate", "unsupported", "failed"}};
}

// The install steps of the phone builds have no kind here: the desktop never enters them.
enum class UpdateCheckKind { idle, checking, upToDate, available, unsupported, failed };
constexpr auto zotaEnumInfo(UpdateCheckKind) {
  return EnumInfo<6>{"UpdateCheckKind", {"idle", "checking", "upToDate", "available", "unsupported", "failed"}};
}

class UpdateCheckState {
 public:
  // A fresh idle state.
  UpdateCheckState();

  static UpdateCheckState idle();
  static UpdateCheckState checking();
  static UpdateCheckState upToDate();
  static UpdateCheckState unsupported();
  static UpdateCheckState available(UpdateOffer offer);
  // The offer current before the failed step (none when there was none) and the step to repeat.
  static UpdateCheckState failed(std::optional<UpdateOffer> previousOffer, AppUpdateRetryAction retryAction);

  UpdateCheckKind kind() const { return data_->kind; }
  bool is(UpdateCheckKind kind) const { return data_->kind == kind; }
  // The carried offer of available, the previous offer of failed, none for the others.
  const std::optional<UpdateOffer>& offer() const { return data_->offer; }
  // Meaningful for failed only.
  AppUpdateRetryAction retryAction() const { return data_->retryAction; }
  // Checking (the phone builds' download, verification and install preparation count too).
  bool isBusy() const { return data_->kind == UpdateCheckKind::checking; }

  bool isSameAs(const UpdateCheckState& other) const { return data_ == other.data_; }

 private:
  struct Data {
    UpdateCheckKind kind = UpdateCheckKind::idle;
    std::optional<UpdateOffer> offer;
    AppUpdateRetryAction retryAction = AppUpdateRetryAction::check;
  };
  explicit UpdateCheckState(Data data);

  std::shared_ptr<const Data> data_;
};

// The outcome a state stands for: available, upToDate, unsupported, anything else failed.
AppUpdateCheckOutcome outcomeOfState(const UpdateCheckState& state);

}  // namespace zota
