// Placeholder entries of the app image until the real start-up lands.
#include "embedding/app_entry.h"

#include <QWidget>

extern "C" Q_DECL_EXPORT void zota_app_early_entry() {}

extern "C" Q_DECL_EXPORT void zota_app_main(zota::embedding::AppHost* host) {
  host->attachRootView(new QWidget);
}
