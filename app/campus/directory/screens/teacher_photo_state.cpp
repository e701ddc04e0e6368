#include "app/campus/directory/screens/teacher_photo_state.h"

#include "app/mail/prefetch/teacher_avatar_cache.h"
#include "app/ui/state/alive_guard.h"

namespace zota {

TeacherPhotoState::TeacherPhotoState(Options options, QObject* parent)
    : ScreenState(parent), options_(std::move(options)) {
  if (!options_.load) {
    options_.load = [](QString link, bool refresh, int size) {
      return TeacherAvatarCache::instance().loadStaffPhoto(std::move(link), refresh, size);
    };
    if (!options_.cache) options_.cache = &TeacherAvatarCache::instance();
  }
}

void TeacherPhotoState::start() {
  if (options_.lifecycle) {
    listen(options_.lifecycle.data(), &AppLifecycleSource::stateChanged, [this](AppLifecycleState state) {
      if (state != AppLifecycleState::resumed || photo_ || loading_) return;
      retries_ = 0;
      loadTeacherPhoto();
    });
  }
  if (options_.cache) listen(options_.cache, &TeacherAvatarCache::changed, [this](int) { onCacheChanged(); });
  loadTeacherPhoto();
}

void TeacherPhotoState::onCacheChanged() {
  if (!loading_) loadTeacherPhoto();
}

QCoro::Task<void> TeacherPhotoState::loadTeacherPhoto() {
  AliveGuard alive(this);
  if (options_.link.isEmpty()) co_return;
  Sleeper* sleeper = options_.sleeper ? options_.sleeper : &systemSleeper();
  loading_ = true;
  ++loadCount_;
  notifyChanged();
  for (;;) {
    std::optional<QByteArray> photo;
    try {
      photo = co_await options_.load(options_.link, false, requestedSize());
    } catch (...) {
      photo.reset();
    }
    if (!alive) co_return;
    if (photo || retries_ >= 2) {
      if (photo) photo_ = std::move(photo);
      break;
    }
    ++retries_;
    co_await sleeper->sleepFor(std::chrono::seconds(retries_));
    if (!alive) co_return;
  }
  loading_ = false;
  notifyChanged();
}

}  // namespace zota
