#include "app/ui/navigation/post_frame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <vector>

namespace zota {
namespace {

struct PendingCallback {
  QPointer<const QObject> context;
  bool hadContext = false;
  std::function<void()> callback;
};

class PostFrameQueue : public QObject {
 public:
  static PostFrameQueue* instance() {
    static QPointer<PostFrameQueue> queue;
    if (!queue) queue = new PostFrameQueue(QCoreApplication::instance());
    return queue;
  }

  void add(const QObject* context, std::function<void()> callback) {
    pending_.push_back(PendingCallback{context, context != nullptr, std::move(callback)});
    if (posted_) return;
    posted_ = true;
    QCoreApplication::postEvent(this, new QEvent(kEventType), Qt::LowEventPriority);
  }

  void runPending() {
    posted_ = false;
    std::vector<PendingCallback> batch = std::move(pending_);
    pending_.clear();
    for (PendingCallback& entry : batch) {
      if (entry.hadContext && !entry.context) continue;
      entry.callback();
    }
  }

  void flush() {
    while (!pending_.empty()) runPending();
  }

 protected:
  bool event(QEvent* event) override {
    if (event->type() != kEventType) return QObject::event(event);
    runPending();
    return true;
  }

 private:
  using QObject::QObject;
  static inline const QEvent::Type kEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
  std::vector<PendingCallback> pending_;
  bool posted_ = false;
};

}  // namespace

void addPostFrameCallback(const QObject* context, std::function<void()> callback) {
  if (!callback) return;
  PostFrameQueue::instance()->add(context, std::move(callback));
}

void flushPostFrameCallbacks() { PostFrameQueue::instance()->flush(); }

}  // namespace zota
