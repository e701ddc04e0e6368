/*
 * Ties the launcher's hide count to the life of FloatingLauncherHide objects, each of which lowers
 * once what it raised, and stores the launcher's area, signalling only real changes.
 */
#include "app/ui/app_state/floating_launcher_cover.h"

#include <utility>

namespace zota {

FloatingLauncherHide::FloatingLauncherHide(FloatingLauncherCover* cover) : cover_(cover), held_(cover != nullptr) {
  if (cover) cover->raiseHideCount();
}

// Clearing the source's held_ keeps its destructor from lowering the count a second time.
FloatingLauncherHide::FloatingLauncherHide(FloatingLauncherHide&& other) noexcept
    : cover_(std::move(other.cover_)), held_(std::exchange(other.held_, false)) {}

FloatingLauncherHide& FloatingLauncherHide::operator=(FloatingLauncherHide&& other) noexcept {
  if (this != &other) {
    // The old hold ends first; overwritten, its raise would never be lowered.
    release();
    cover_ = std::move(other.cover_);
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void FloatingLauncherHide::release() {
  if (!held_) return;
  held_ = false;
  if (cover_) cover_->lowerHideCount();
}

FloatingLauncherCover::~FloatingLauncherCover() = default;

void FloatingLauncherCover::setLauncherArea(std::optional<QRect> area) {
  if (area == launcherArea_) return;
  launcherArea_ = area;
  emit launcherAreaChanged();
}

}  // namespace zota

#include "moc_floating_launcher_cover.cpp"
