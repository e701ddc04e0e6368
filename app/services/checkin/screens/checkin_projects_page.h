// The check-in viewer: CheckinProjectsPage with its project list and, for the chosen project, the
// records pane (CheckinRecordsView). From 880 px wide both sit side by side; narrower, the records of a
// chosen project replace the list and the page's back returns to it. Texts from QVS are shown as they
// are; fixed texts are translated piece by piece. UI thread only.
#pragma once

#include "app/services/checkin/screens/checkin_page_states.h"

#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace zota {

class PullRefreshList;
class PullToRefreshArea;
class ZotaAppBar;
class ZotaMenuButton;
class TapSurface;

inline constexpr int kCheckinWideLayoutWidth = 880;

// The card of one project; selected cards use the accent border on the tinted surface.
TapSurface* makeCheckinProjectCard(const QvsCheckinProject& project, bool selected, std::function<void()> onTap,
                                   QWidget* context);
// The card of one record: an expandable tile whose open state lives in `storage` under its key.
QWidget* makeCheckinRecordCard(const QvsCheckinRecord& record, PageStorage* storage, QWidget* context);

class CheckinRecordsView : public QWidget {
  Q_OBJECT

 public:
  CheckinRecordsView(SchoolSessionController* controller, PageStorage* storage, QWidget* parent = nullptr);
  void setProject(const QvsCheckinProject& project) { state_->setProject(project); }
  CheckinRecordsPageState* state() const { return state_; }

 private:
  void render();

  CheckinRecordsPageState* state_;
  PageStorage* storage_;
  PullRefreshList* list_;
  int shownRevision_ = 0;
};

class CheckinProjectsPage : public QWidget {
  Q_OBJECT

 public:
  explicit CheckinProjectsPage(SchoolSessionController* controller, QWidget* parent = nullptr);
  ~CheckinProjectsPage() override;

  CheckinProjectsPageState* state() const { return state_; }
  CheckinRecordsView* recordsView() const { return records_; }
  bool isWide() const { return width() >= kCheckinWideLayoutWidth; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void render();
  void placeBody();
  QList<QWidget*> projectRows();

  CheckinProjectsPageState* state_;
  ZotaAppBar* bar_;
  ZotaAppBar* detailBar_;
  ZotaMenuButton* filter_;
  QWidget* body_;
  PullRefreshList* list_;
  QWidget* divider_;
  QLabel* placeholder_;
  QLabel* sessionChanged_;
  CheckinRecordsView* records_;
};

}  // namespace zota
