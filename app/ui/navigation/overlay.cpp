#include "app/ui/navigation/overlay.h"

#include <QChildEvent>
#include <QEvent>
#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace zota {
namespace {

constexpr char kOverlayProperty[] = "zotaOverlay";
constexpr char kRootHostProperty[] = "zotaRootOverlayHost";

Overlay* overlayProperty(const QWidget* widget) {
  const QVariant value = widget->property(kOverlayProperty);
  if (!value.isValid()) return nullptr;
  return qobject_cast<Overlay*>(value.value<QPointer<QObject>>().data());
}

}  // namespace

Overlay::Overlay(QWidget* host) : QObject(host), host_(host) {
  host->setProperty(kOverlayProperty, QVariant::fromValue(QPointer<QObject>(this)));
  host->installEventFilter(this);
}

Overlay* Overlay::forHost(QWidget* host) {
  if (!host) return nullptr;
  if (Overlay* existing = overlayProperty(host)) return existing;
  return new Overlay(host);
}

Overlay* Overlay::existingFor(const QWidget* host) { return host ? overlayProperty(host) : nullptr; }

Overlay* Overlay::of(const QWidget* context) {
  for (const QWidget* widget = context; widget; widget = widget->parentWidget()) {
    if (Overlay* overlay = overlayProperty(widget)) return overlay;
    if (widget->isWindow()) return forHost(const_cast<QWidget*>(widget));
  }
  return nullptr;
}

Overlay* Overlay::rootOf(const QWidget* context) {
  if (!context) return nullptr;
  const QWidget* rootHost = nullptr;
  for (const QWidget* widget = context; widget && !widget->isWindow(); widget = widget->parentWidget()) {
    if (widget->property(kRootHostProperty).toBool()) rootHost = widget;
  }
  return forHost(const_cast<QWidget*>(rootHost ? rootHost : context->window()));
}

Overlay* Overlay::makeRootHost(QWidget* host) {
  if (!host) return nullptr;
  host->setProperty(kRootHostProperty, true);
  return forHost(host);
}

void Overlay::insert(QWidget* entry, Placement placement) {
  if (!entry) return;
  for (qsizetype i = 0; i < entries_.size(); ++i) {
    if (entries_[i].widget == entry) {
      entries_.removeAt(i);
      break;
    }
  }
  entries_.append(Entry{entry, std::move(placement)});
  if (entry->parentWidget() != host_) entry->setParent(host_);
  connect(entry, &QObject::destroyed, this, &Overlay::forget, Qt::UniqueConnection);
  relayout(entry);
  entry->show();
  entry->raise();
  emit entriesChanged();
}

void Overlay::remove(QWidget* entry) {
  for (qsizetype i = 0; i < entries_.size(); ++i) {
    if (entries_[i].widget != entry) continue;
    entries_.removeAt(i);
    disconnect(entry, &QObject::destroyed, this, &Overlay::forget);
    entry->hide();
    entry->deleteLater();
    emit entriesChanged();
    return;
  }
}

bool Overlay::contains(const QWidget* entry) const {
  for (const Entry& e : entries_) {
    if (e.widget == entry) return true;
  }
  return false;
}

QList<QWidget*> Overlay::entries() const {
  QList<QWidget*> result;
  for (const Entry& e : entries_) {
    if (e.widget) result.append(e.widget);
  }
  return result;
}

void Overlay::relayout() {
  for (const Entry& e : entries_) {
    if (e.widget) relayout(e.widget);
  }
}

void Overlay::relayout(QWidget* entry) {
  for (const Entry& e : entries_) {
    if (e.widget != entry) continue;
    const QRect hostRect = host_->rect();
    entry->setGeometry(e.placement ? e.placement(hostRect, entry) : hostRect);
    return;
  }
}

bool Overlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_) {
    switch (event->type()) {
      case QEvent::Resize:
        relayout();
        break;
      case QEvent::ChildAdded: {
        // A child added to the host after the entries would cover them.
        auto* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType() && !contains(static_cast<QWidget*>(child))) scheduleRestack();
        break;
      }
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void Overlay::scheduleRestack() {
  if (restackScheduled_ || entries_.isEmpty()) return;
  restackScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    restackScheduled_ = false;
    restack();
  });
}

void Overlay::restack() {
  for (const Entry& e : entries_) {
    if (e.widget) e.widget->raise();
  }
}

void Overlay::forget(QObject* widget) {
  for (qsizetype i = 0; i < entries_.size(); ++i) {
    if (entries_[i].widget == widget || entries_[i].widget.isNull()) {
      entries_.removeAt(i);
      emit entriesChanged();
      return;
    }
  }
}

}  // namespace zota

#include "moc_overlay.cpp"
