#include "app/ui/navigation/route.h"

#include "app/base/async_latch.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/state/widget_scope.h"

#include <QWidget>

#include <algorithm>
#include <vector>

namespace zota {

struct Route::Completion {
  bool done = false;
  QVariant value;
  detail::AsyncLatch latch;
  struct Callback {
    QPointer<const QObject> context;
    bool hadContext = false;
    std::function<void(const QVariant&)> callback;
  };
  std::vector<Callback> callbacks;
};

namespace {

constexpr int kSheetMaxWidth = 640;

}  // namespace

Route::Route(RouteKind kind, RouteSettings settings, QWidget* content)
    : kind_(kind), settings_(std::move(settings)), content_(content), completion_(std::make_shared<Completion>()) {
  if (content) provideServiceScope<Route>(content, this);
}

Route::~Route() {
  complete(QVariant());
  // Content that never reached a navigator has no parent to delete it.
  if (content_ && !content_->parent()) delete content_.data();
}

bool Route::isCurrent() const { return navigator_ && navigator_->currentRoute() == this; }

bool Route::isFirst() const { return navigator_ && !navigator_->routes().isEmpty() && navigator_->routes().first() == this; }

Route* Route::of(const QWidget* widget) { return serviceScopeOf<Route>(widget); }

QRect Route::placeContent(const QRect& area) const {
  if (!content_) return {};
  if (placement_) return placement_(area, content_);
  auto heightFor = [&](int width) {
    const int wanted = content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
    return std::clamp(wanted, 0, area.height());
  };
  switch (kind_) {
    case RouteKind::page:
      return area;
    case RouteKind::dialog: {
      // Centred by the size Qt will give it: a content of fixed size may hint another.
      const int width = std::min(std::clamp(content_->sizeHint().width(), content_->minimumWidth(),
                                            std::max(content_->minimumWidth(), content_->maximumWidth())),
                                 area.width());
      const int height = std::min(std::clamp(heightFor(width), content_->minimumHeight(),
                                             std::max(content_->minimumHeight(), content_->maximumHeight())),
                                  area.height());
      return QRect(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
    }
    case RouteKind::bottomSheet: {
      const int width = std::min(area.width(), kSheetMaxWidth);
      const int height = heightFor(width);
      return QRect(area.x() + (area.width() - width) / 2, area.bottom() + 1 - height, width, height);
    }
    case RouteKind::menu:
    case RouteKind::popup: {
      QRect geometry = content_->geometry();
      geometry.setSize(content_->sizeHint().boundedTo(area.size()));
      return geometry;
    }
  }
  return area;
}

void Route::close(const QVariant& result) {
  if (navigator_) navigator_->removeRoute(this, result);
}

bool Route::isCompleted() const { return completion_->done; }

void Route::onCompleted(const QObject* context, std::function<void(const QVariant&)> callback) {
  if (!callback) return;
  if (completion_->done) {
    callback(completion_->value);
    return;
  }
  completion_->callbacks.push_back(Completion::Callback{context, context != nullptr, std::move(callback)});
}

namespace {

QCoro::Task<QVariant> awaitCompletion(std::shared_ptr<void> keep, detail::AsyncLatch* latch, const QVariant* value) {
  (void)keep;
  co_await latch->wait();
  co_return *value;
}

}  // namespace

QCoro::Task<QVariant> Route::result() const {
  std::shared_ptr<Completion> completion = completion_;
  return awaitCompletion(completion, &completion->latch, &completion->value);
}

void Route::attach(Navigator* navigator) {
  navigator_ = navigator;
  setParent(navigator);
}

void Route::detach() {
  navigator_ = nullptr;
  setCurrent(false);
}

void Route::orphan() {
  navigator_ = nullptr;
  // A navigator mostly goes with the page that holds it, whose members (and QPointers to it, still set
  // during its destructor) are gone or going: the route tells of its end only from the event loop, where
  // a context that has gone since is known to be gone.
  setParent(nullptr);
  QMetaObject::invokeMethod(
      this,
      [this] {
        setCurrent(false);
        complete(QVariant());
        deleteLater();
      },
      Qt::QueuedConnection);
}

void Route::complete(const QVariant& result) {
  // Keep the state alive through callbacks that might delete the route.
  std::shared_ptr<Completion> completion = completion_;
  if (completion->done) return;
  completion->done = true;
  completion->value = result;
  auto callbacks = std::move(completion->callbacks);
  completion->callbacks.clear();
  completion->latch.open();
  QPointer<Route> self(this);
  for (auto& entry : callbacks) {
    if (entry.hadContext && !entry.context) continue;
    entry.callback(result);
  }
  if (self) emit completed(result);
}

void Route::setCurrent(bool current) {
  if (current_ == current) return;
  current_ = current;
  emit currentChanged(current);
}

}  // namespace zota

#include "moc_route.cpp"
