// The staff photo of one directory person: loaded when shown at 96 px, or 320 px when three times the
// shown size exceeds 96; a missing photo of a person with a photo link is tried twice more, 1 s and then
// 2 s later (idle between the tries); a tap on the placeholder starts a new series and drops the pending
// try. A change of the photo cache loads it again unless a load is running; on resume it loads again when
// nothing is shown and nothing runs; another link or size drops the photo and starts over. Failures end in
// no photo; nothing reaches the user. UI thread only.
#pragma once

#include "app/base/app_lifecycle.h"
#include "app/base/clock.h"
#include "app/ui/state/screen_state.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>

namespace zota {

class TeacherAvatarCache;

class TeacherPhotoState : public ScreenState {
  Q_OBJECT

 public:
  using Loader = std::function<QCoro::Task<std::optional<QByteArray>>(QString link, bool refresh, int size)>;
  struct Options {
    QString link;
    int shownSize = 48;
    Loader load;                                // empty: TeacherAvatarCache::instance()
    TeacherAvatarCache* cache = nullptr;        // heard for changes; null with an empty loader: the instance
    QPointer<AppLifecycleSource> lifecycle;     // none: no resume reloads
    Sleeper* sleeper = nullptr;                 // null: systemSleeper()
  };

  explicit TeacherPhotoState(Options options, QObject* parent = nullptr);

  // Registers the observers, then loads once.
  void start();
  QCoro::Task<void> loadTeacherPhoto();
  // The placeholder's tap: a new series of three tries.
  void retryTeacherPhoto();
  bool isRetryable() const { return !photo_ && !loading_ && !options_.link.isEmpty(); }
  void onCacheChanged();
  // Another link or shown size: the photo goes and a new series starts.
  void setInputs(QString link, int shownSize);

  const QString& link() const { return options_.link; }
  int requestedSize() const { return options_.shownSize * 3 > 96 ? 320 : 96; }
  const std::optional<QByteArray>& photo() const { return photo_; }
  bool isLoading() const { return loading_; }
  int retries() const { return retries_; }
  int loadCount() const { return loadCount_; }

 private:
  Options options_;
  std::optional<QByteArray> photo_;
  bool loading_ = false;
  int retries_ = 0;
  int loadCount_ = 0;
};

}  // namespace zota
