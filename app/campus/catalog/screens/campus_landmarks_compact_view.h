// CampusLandmarksCompactView: the campus-life hub in windows narrower than 700 px. It shows the same
// entries under the same rules as the wide layout, but with the first five top categories as picture
// tiles ("life-category-<id>"), later ones in a scrolling row, the subcategories in another, the entries
// in one column ("qx-life-unit-list"), and the header and cards scaled by the window width (/ 402, within
// 0.75 … 1.15). The header lies on the page artwork of the slot "qx-life". Its search text and selection
// are its own and start empty each time the compact layout is shown. A failed refresh with a catalog
// shown shows nothing here. UI thread only.
#pragma once

#include "app/campus/catalog/screens/campus_landmarks_rules.h"
#include "app/campus/catalog/screens/campus_landmarks_page.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace zota {

class LifeUnitCardGrid;
class LoadingBar;
class PageHeaderLayout;
class SearchDismissBarrier;
class ZotaAppBar;
class ZotaRevealSearchField;

class CampusLandmarksCompactView : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    CampusCatalogService* service = nullptr;
    std::function<void(const CampusLandmark&)> openEntry;
    ForegroundTicker* ticker = nullptr;
    QString assetsFolder;
  };

  explicit CampusLandmarksCompactView(Options options, QWidget* parent = nullptr);
  ~CampusLandmarksCompactView() override;

  const LifeHubSelection& selection() const { return selection_; }
  qreal scale() const { return scale_; }
  ZotaRevealSearchField* searchField() const { return search_; }
  SearchDismissBarrier* barrier() const { return barrier_; }
  LifeUnitCardGrid* grid() const { return grid_; }
  PageHeaderLayout* headerLayout() const { return layout_; }

  // The tile action: select the top category, clear the subcategory and the search, drop the focus, refresh.
  void chooseTile(const QString& id);
  void render();

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateBarrier();
  QWidget* tileRow(const LifeHubView& view);
  QWidget* buttonRow(const QString& key, const QList<std::pair<QString, std::function<void()>>>& buttons,
                     bool translateFirst);

  Options options_;
  LifeHubSelection selection_;
  LifeHubCatalogCopy catalogCopy_;
  qreal scale_ = 1;
  PageHeaderLayout* layout_ = nullptr;
  ZotaAppBar* appBar_ = nullptr;
  ZotaRevealSearchField* search_ = nullptr;
  QVBoxLayout* categoryArea_ = nullptr;
  LoadingBar* strip_ = nullptr;
  QWidget* gap_ = nullptr;
  SearchDismissBarrier* barrier_ = nullptr;
  QStackedLayout* entryStack_ = nullptr;
  QWidget* waiting_ = nullptr;
  QScrollArea* list_ = nullptr;
  LifeUnitCardGrid* grid_ = nullptr;
  QWidget* empty_ = nullptr;
  bool rendering_ = false;
};

}  // namespace zota
