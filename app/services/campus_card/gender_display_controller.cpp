#include "app/services/campus_card/gender_display_controller.h"

#include "app/base/async_latch.h"

#include <QPointer>

namespace zota {

GenderDisplayController::GenderDisplayController(EcardGenderDisplayPreference loaded, SaveFunction save,
                                                 CurrentTest isCurrent, Sleeper& sleeper, QObject* parent)
    : QObject(parent),
      save_(std::move(save)),
      isCurrent_(std::move(isCurrent)),
      sleeper_(sleeper),
      working_(loaded),
      lastSaved_(loaded),
      lastValid_(loaded) {}

GenderDisplayController::~GenderDisplayController() { dispose(); }

void GenderDisplayController::setVisible(bool visible) {
  working_.visible = visible;
  onChanged(false);
}

void GenderDisplayController::setChoice(GenderIdentity choice) {
  working_.choice = choice;
  onChanged(false);
}

void GenderDisplayController::setCustomText(const QString& text, bool composing) {
  working_.custom = text;
  composing_ = composing;
  onChanged(true);
}

void GenderDisplayController::retry() { onChanged(false); }

std::optional<EcardGenderDisplayPreference> GenderDisplayController::computeSave() {
  const bool customAllowed = !composing_ && isValidGenderCustomText(working_.custom);
  const bool valid = customAllowed && !isBlank(working_.custom);
  const bool needsText = working_.choice == GenderIdentity::selfDescribe && !valid;
  errorText_ = needsText && !composing_ ? std::optional(kGenderCustomTextError) : std::nullopt;
  if (needsText) {
    if (working_.visible) return std::nullopt;
    return EcardGenderDisplayPreference{false, lastValid_.choice, lastValid_.custom};
  }
  return EcardGenderDisplayPreference{working_.visible, working_.choice,
                                      customAllowed ? working_.custom.trimmed() : lastValid_.custom};
}

void GenderDisplayController::cancelDebounce() {
  ++debounceToken_;
  debouncing_ = false;
}

void GenderDisplayController::onChanged(bool debounced) {
  cancelDebounce();
  pending_.reset();
  saveFailed_ = false;
  const std::optional<EcardGenderDisplayPreference> toSave = computeSave();
  if (!disposed_ && current() && toSave) {
    if (debounced && !composing_) {
      debouncing_ = true;
      runDebounce(debounceToken_, *toSave);
    } else if (!debounced) {
      queue(*toSave);
    }
    // Debounced while composing: the composition's end is another text change.
  }
  if (!disposed_) emit changed();
}

QCoro::Task<void> GenderDisplayController::runDebounce(quint64 token, EcardGenderDisplayPreference preference) {
  QPointer<GenderDisplayController> self(this);
  co_await sleeper_.sleepFor(kGenderDisplayDebounce);
  if (!self || self->debounceToken_ != token) co_return;
  self->debouncing_ = false;
  self->queue(preference);
}

void GenderDisplayController::queue(const EcardGenderDisplayPreference& preference) {
  if (disposed_ || !current()) return;
  lastValid_ = preference;
  pending_ = preference;
  if (!drain_) {
    drain_ = std::make_shared<detail::AsyncLatch>();
    runDrain(drain_);
  }
}

QCoro::Task<void> GenderDisplayController::runDrain(std::shared_ptr<detail::AsyncLatch> done) {
  detail::LatchOpener opener{done};
  QPointer<GenderDisplayController> self(this);
  while (self && self->pending_ && !self->disposed_) {
    if (!self->current()) break;
    const EcardGenderDisplayPreference next = *self->pending_;
    self->pending_.reset();
    if (next == self->lastSaved_) continue;
    bool saved = false;
    try {
      QCoro::Task<void> writing = self->save_(next);
      co_await std::move(writing);
      saved = true;
    } catch (...) {
    }
    if (!self) co_return;
    if (saved) {
      self->lastSaved_ = next;
      self->saveFailed_ = false;
      self->computeSave();
    } else if (self->current()) {
      self->saveFailed_ = true;
      self->errorText_ = kGenderSaveFailedText;
    }
  }
  if (!self) co_return;
  self->pending_.reset();
  if (self->drain_ == done) self->drain_.reset();
  if (!self->disposed_) emit self->changed();
}

QCoro::Task<bool> GenderDisplayController::flush() {
  QPointer<GenderDisplayController> self(this);
  cancelDebounce();
  if (!current()) {
    pending_.reset();
    co_return true;
  }
  if (!saveFailed_) {
    if (const std::optional<EcardGenderDisplayPreference> toSave = computeSave()) queue(*toSave);
  }
  while (self && self->drain_) {
    const std::shared_ptr<detail::AsyncLatch> running = self->drain_;
    co_await running->wait();
  }
  if (!self || !self->current()) co_return true;
  co_return !(self->saveFailed_ || self->errorText_.has_value());
}

void GenderDisplayController::dispose() {
  disposed_ = true;
  cancelDebounce();
  pending_.reset();
}

}  // namespace zota

#include "moc_gender_display_controller.cpp"
