// Entries of the app image until the real start-up lands: an empty root view, so zota_qx can start
// and show its window.
#include "embedding/app_entry.h"

#include <QWidget>

extern "C" Q_DECL_EXPORT void zota_app_early_entry() {}

extern "C" Q_DECL_EXPORT void zota_app_main(zota::embedding::AppHost* host) {
  auto* root = new QWidget;
  root->setObjectName("app-root");
  // The window background from the palette, so the first frame is not transparent.
  root->setAutoFillBackground(true);
  host->attachRootView(root);
}
