#include "app/mail/screens/compose/compose_window_guard.h"

#include "app/mail/screens/compose/compose_mail_page_state.h"

#include <QCloseEvent>
#include <QPointer>
#include <QWidget>

namespace zota {
namespace {

constexpr char kGuardName[] = "compose-window-guard";

class ComposeWindowGuard : public QObject {
 public:
  explicit ComposeWindowGuard(QWidget* window) : QObject(window), window_(window) {
    setObjectName(QString::fromLatin1(kGuardName));
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || event->type() != QEvent::Close || letThrough_) return false;
    if (!storing_ && !hasChangedOpenComposePages()) return false;
    event->ignore();
    if (!storing_) storeThenClose();
    return true;
  }

 private:
  void storeThenClose() {
    storing_ = true;
    [](QPointer<ComposeWindowGuard> self) -> QCoro::Task<void> {
      QCoro::Task<void> storing = storeOpenComposeDraftsQuietly();
      co_await std::move(storing);
      if (!self || !self->window_) co_return;
      self->storing_ = false;
      self->letThrough_ = true;
      self->window_->close();
      if (self) self->letThrough_ = false;
    }(QPointer<ComposeWindowGuard>(this));
  }

  QPointer<QWidget> window_;
  bool storing_ = false;
  bool letThrough_ = false;
};

}  // namespace

void keepComposeDraftsOnClose(QWidget* window) {
  if (!window || window->findChild<QObject*>(QString::fromLatin1(kGuardName), Qt::FindDirectChildrenOnly)) return;
  new ComposeWindowGuard(window);
}

}  // namespace zota
