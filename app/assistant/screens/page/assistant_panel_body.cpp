/*
 * Sizes an assistant panel and fills it with a titled body, and builds the transparent scrolling
 * column that such a body can hold.
 */
#include "app/assistant/screens/page/assistant_panel_body.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace zota {

void layOutAssistantPanel(QWidget* panel, TitledModalBodyOptions options, int dialogHeight, qreal sheetShare) {
  const bool dialog = options.presentation == ZotaAdaptiveModalPresentation::dialog;
  if (dialog) {
    panel->setFixedHeight(dialogHeight);
  } else {
    // A panel without a parent has no window to measure and takes 800 px as the window's height; a
    // share of 0.72 then gives 576.
    QWidget* top = panel->parentWidget() ? panel->parentWidget()->window() : nullptr;
    panel->setFixedHeight(static_cast<int>((top ? top->height() : 800) * sheetShare));
  }
  options.dividers = true;
  options.showClose = dialog;
  auto* outer = new QVBoxLayout(panel);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* titled = new TitledModalBody(options, panel);
  // The panel has a fixed height: the body takes all of it below the header.
  titled->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  outer->addWidget(titled);
}

AssistantPanelList makeAssistantPanelList(QWidget* parent, const QString& name) {
  AssistantPanelList made;
  made.scroll = new QScrollArea(parent);
  made.scroll->setObjectName(name);
  made.scroll->setFrameShape(QFrame::NoFrame);
  // The list follows the viewport's width, so rows have to fit it: there is no horizontal bar to
  // reach the rest.
  made.scroll->setWidgetResizable(true);
  made.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  made.scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  // The viewport paints its own background, apart from the scroll area's style.
  made.scroll->viewport()->setAutoFillBackground(false);
  made.list = new QWidget(made.scroll);
  made.column = new QVBoxLayout(made.list);
  made.column->setContentsMargins(0, 0, 0, 0);
  made.column->setSpacing(0);
  made.scroll->setWidget(made.list);
  // setWidget turns the background on; the modal's surface shows through.
  made.list->setAutoFillBackground(false);
  return made;
}

}  // namespace zota
