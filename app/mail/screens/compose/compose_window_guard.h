// Closing the app's window with a changed compose page open: the window stays until every such page has
// stored its draft through its own save (storeOpenComposeDraftsQuietly), asking nothing, and then closes.
// A window closed with no changed page closes at once. UI thread only.
#pragma once

class QWidget;

namespace zota {

// Installs the guard on the window once; later calls for the same window do nothing.
void keepComposeDraftsOnClose(QWidget* window);

}  // namespace zota
