// What the assistant's two panels (memories, resource library) share: a titled body over the whole of a
// fixed-height panel, and a scrolling list on the modal's own surface. UI thread only.
#pragma once

#include "app/ui/kit/titled_modal_body.h"

class QScrollArea;
class QVBoxLayout;

namespace zota {

// The panel is dialogHeight high in the dialog form and sheetShare of the window's height in the sheet
// form; the body has dividers, and the close button in the dialog form only.
void layOutAssistantPanel(QWidget* panel, TitledModalBodyOptions options, int dialogHeight, qreal sheetShare);

struct AssistantPanelList {
  QScrollArea* scroll = nullptr;
  QWidget* list = nullptr;
  QVBoxLayout* column = nullptr;
};
AssistantPanelList makeAssistantPanelList(QWidget* parent, const QString& name);

}  // namespace zota
