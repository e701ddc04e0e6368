// UpdateNoticeLayer: the invisible layer the root view places above every route. On every change of the
// update service it considers the offer in force (the active mandatory one, else the available one) and,
// unless the user's own check shows it elsewhere, the offer is put off, or a presentation is already
// pending, schedules one after the current frame. A presentation opens the software update modal in the
// root navigator's overlay context (the provider's, else the layer's own); when that modal closes, a
// non-mandatory offer is deferred. A context that is gone when the presentation is due drops the
// marker, so the next change can try again. It draws nothing and takes no input. UI thread only.
#pragma once

#include "app/settings/app_update_service.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace zota {

class UpdateNoticeLayer : public QWidget {
  Q_OBJECT

 public:
  using OverlayContextProvider = std::function<QWidget*()>;

  UpdateNoticeLayer(AppUpdateService* service, OverlayContextProvider overlayContext, QWidget* parent = nullptr);

  bool isPresentationPending() const { return static_cast<bool>(marker_); }
  void considerUpdateNotice();

 private:
  struct Marker {};

  QPointer<AppUpdateService> service_;
  OverlayContextProvider overlayContext_;
  std::shared_ptr<Marker> marker_;
};

}  // namespace zota
