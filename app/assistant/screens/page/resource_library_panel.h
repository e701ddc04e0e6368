// The resource library panel: the files Kiwo saved on this device for the account, in manifest order. In
// browse mode a tile opens its file in the preview and its menu opens or deletes it; in pick mode a tile
// (or its plus) closes the panel with the resource, for the message being written. The panel follows
// the library: a spinner while it reads, its error or "资源库为空" when empty, and after an account switch
// the new account's list, never the old files. The work is the page state's. UI thread only.
#pragma once

#include "app/assistant/resources/assistant_resource.h"
#include "app/ui/text/app_enumerations.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace zota {

class AssistantPageState;
class AssistantResourceLibrary;

class ResourceLibraryPanel : public QWidget {
  Q_OBJECT

 public:
  ResourceLibraryPanel(AssistantResourceLibrary* library, AssistantPageState* state, bool pickMode,
                       ZotaAdaptiveModalPresentation presentation, QWidget* parent = nullptr);
  bool isPickMode() const { return pickMode_; }
  // Pick mode: closes the panel with the resource.
  void pickResourceFromPanel(const AssistantResource& resource);
  // Where a pick goes (the route, closed with true, by default).
  std::function<void(const AssistantResource&)> onPicked;
  QString countText() const;

 private:
  void rebuild();
  QWidget* buildResourceLibraryTile(const AssistantResource& resource, QWidget* parent);

  QPointer<AssistantResourceLibrary> library_;
  QPointer<AssistantPageState> state_;
  bool pickMode_;
  QLabel* count_ = nullptr;
  QWidget* body_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
};

// Shows the panel in the adaptive modal ("assistant-resource-library-modal", 760 × 680; a sheet at 0.68 of
// the window's height at 699 px and below). Completes with the picked resource in pick mode, else with
// nothing, once the panel is closed; at once with nothing without a navigator above the context.
QCoro::Task<std::optional<AssistantResource>> openResourceLibrary(QWidget* context, AssistantResourceLibrary* library,
                                                                  AssistantPageState* state, bool pickMode);

}  // namespace zota
