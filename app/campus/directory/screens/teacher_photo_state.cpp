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

void TeacherPhotoState::setInputs(QString link, int shownSize) {
  if (link == options_.link && shownSize == options_.shownSize) return;
  options_.link = std::move(link);
  options_.shownSize = shownSize;
  photo_.reset();
  retries_ = 0;
  loadTeacherPhoto();
}

void TeacherPhotoState::retryTeacherPhoto() {
  if (!isRetryable()) return;
  retries_ = 0;
  loadTeacherPhoto();
}

QCoro::Task<void> TeacherPhotoState::loadTeacherPhoto() {
  // A new series (a tap, a resume, a cache change) drops the one waiting for its next try.
  advanceGeneration();
  AliveGuard alive(this);
  if (options_.link.isEmpty()) {
    // A load of the link before stays unanswered.
    loading_ = false;
    notifyChanged();
    co_return;
  }
  Sleeper* sleeper = options_.sleeper ? options_.sleeper : &systemSleeper();
  for (;;) {
    loading_ = true;
    ++loadCount_;
    notifyChanged();
    std::optional<QByteArray> photo;
    try {
      photo = co_await options_.load(options_.link, false, requestedSize());
    } catch (...) {
      photo.reset();
    }
    if (!alive) co_return;
    loading_ = false;
    const bool found = photo.has_value();
    if (found) photo_ = std::move(photo);
    notifyChanged();
    if (found || retries_ >= 2) co_return;
    ++retries_;
    // Idle while waiting: the placeholder can be tapped and a resume starts over.
    co_await sleeper->sleepFor(std::chrono::seconds(retries_));
    if (!alive) co_return;
  }
}

}  // namespace zota

#include "moc_teacher_photo_state.cpp"
