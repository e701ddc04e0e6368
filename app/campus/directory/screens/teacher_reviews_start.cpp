#include "app/campus/directory/screens/teacher_reviews_start.h"

namespace zota {

TeacherReviewsStart::TeacherReviewsStart(TeacherReviewsLoader* loader, AppLifecycleSource* lifecycle, QObject* parent)
    : QObject(parent), loader_(loader), lifecycle_(lifecycle) {
  timer_.setInterval(kPollInterval);
  connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
}

void TeacherReviewsStart::start() {
  loader_->loadTeacherReviews();
  if (lifecycle_) {
    connect(lifecycle_.data(), &AppLifecycleSource::stateChanged, this, [this](AppLifecycleState state) {
      if (state == AppLifecycleState::resumed) {
        loader_->loadTeacherReviews();
        startTeacherReviewPolling();
      } else {
        timer_.stop();
      }
    });
  }
  startTeacherReviewPolling();
}

void TeacherReviewsStart::startTeacherReviewPolling() { timer_.start(); }

void TeacherReviewsStart::poll() {
  if (!loader_->isBusy()) loader_->loadTeacherReviews();
}

}  // namespace zota

#include "moc_teacher_reviews_start.cpp"
