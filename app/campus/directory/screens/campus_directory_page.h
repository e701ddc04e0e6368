// The "政教信息" page: the organisations of the school by tab ("学院", "政务"), as a master list beside the
// selected organisation when the page is at least 900 px wide, as a list pushing organisation pages when
// narrower (the page's own width, read on every resize). Opened with an organisation id, it opens that
// organisation on top after the first frame. It tells the assistant which organisation it shows.
// UI thread only.
#pragma once

#include "app/campus/directory/screens/campus_directory_page_state.h"
#include "app/campus/directory/screens/directory_person_views.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"

#include <QWidget>

#include <map>
#include <memory>

class QStackedLayout;
class QVBoxLayout;

namespace zota {

class DirectoryOrganizationView;
class Navigator;
class SearchDismissBarrier;
class ZotaRevealSearchField;

inline const QString kCampusDirectoryRouteName = QStringLiteral("CampusDirectoryPage");

class CampusDirectoryPage : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QString initialOrganizationId;
    DirectoryViewContext context;
    std::shared_ptr<BackEndDirectoryClient> client;  // null: the app's
  };

  explicit CampusDirectoryPage(Options options, QWidget* parent = nullptr);
  ~CampusDirectoryPage() override;

  CampusDirectoryPageState* state() const { return state_; }
  bool isWide() const { return width() >= kCampusDirectoryWideWidth; }
  DirectoryOrganizationView* detailView() const { return detail_; }
  ZotaRevealSearchField* searchField() const { return search_; }
  SearchDismissBarrier* barrier() const { return barrier_; }

  void openOrganizationPage(const DirectoryOrganization& organization);
  void openPersonPage(const DirectoryPerson& person);

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render();
  QWidget* categorySwitch();
  QWidget* organizationList(bool highlight);
  QWidget* masterDetail();
  QWidget* searchView();
  QWidget* searchFooter();
  void updateBarrier();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void onInitialOrganization(const std::optional<DirectoryOrganization>& organization, bool failed);

  Options options_;
  CampusDirectoryPageState* state_;
  QVBoxLayout* bodyLayout_ = nullptr;
  ZotaRevealSearchField* search_ = nullptr;
  SearchDismissBarrier* barrier_ = nullptr;
  QWidget* body_ = nullptr;
  DirectoryOrganizationView* detail_ = nullptr;
  bool renderedWide_ = false;
  bool focusTaken_ = false;
  // Where each tab's list was scrolled to: a selection or a revision draws the page again in place.
  std::map<int, int> listScroll_;
  int renderedCategory_ = 0;
  std::unique_ptr<ScreenContextRegistration> registration_;
};

// Registers "CampusDirectoryPage" (arguments: the organisation id) on the navigator.
void registerCampusDirectoryRoute(Navigator* navigator, DirectoryViewContext context);

}  // namespace zota
