// How the directory shows people: the card row of a person, the grid that lays rows out in one to three
// columns by its own width, the two groups of the search (an organisation with its people, a unit name
// with its people) and the page of one person with its header, research and education blocks, profile
// sections and the teacher reviews' place. UI thread only.
#pragma once

#include "app/campus/directory/screens/directory_person_views.h"
#include "app/ui/app_state/screen_context_host.h"

#include <QGridLayout>

namespace zota {

// A card with the 48 px photo, the names and subtitle, and a chevron.
QWidget* createDirectoryPersonRow(const DirectoryPerson& person, const DirectoryViewContext& context,
                                  std::function<void()> onTap);
// The key of the row at `index`: "directory-search-teacher-" and the e-mail; rows without one get "#" and
// the index too, so keys stay apart.
QString directoryPersonRowKey(const DirectoryPerson& person, int index);

// The rows in 3 columns from `threeFrom` px, 2 from `twoFrom` px, else 1.
class DirectoryPeopleGrid : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSpacing = 12;
  DirectoryPeopleGrid(const QList<DirectoryPerson>& people, const DirectoryViewContext& context,
                      std::function<void(const DirectoryPerson&)> onPersonTap, int threeFrom = 1000, int twoFrom = 620,
                      QWidget* parent = nullptr);
  int columns() const { return columns_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place(int columns);
  QGridLayout* grid_;
  QList<QWidget*> rows_;
  int threeFrom_;
  int twoFrom_;
  int columns_ = 0;
};

QWidget* createDirectoryOrganizationGroup(const DirectoryOrganization& organization, const QList<DirectoryPerson>& people,
                                          const DirectoryViewContext& context, std::function<void()> onOrganizationTap,
                                          std::function<void(const DirectoryPerson&)> onPersonTap);
QWidget* createDirectoryUnitGroup(const QString& unitName, const QList<DirectoryPerson>& people,
                                  const DirectoryViewContext& context,
                                  std::function<void(const DirectoryPerson&)> onPersonTap);

// The assistant's view of a person's page.
AssistantPageContext directoryPersonPageContext(const DirectoryPerson& person);

class DirectoryPersonPage : public ScreenContextHost {
  Q_OBJECT

 public:
  static constexpr int kMaximumWidth = 1120;
  DirectoryPersonPage(DirectoryPerson person, DirectoryViewContext context, QWidget* parent = nullptr);
  const DirectoryPerson& person() const { return person_; }
  // The place of the teacher reviews: present for people of kind "teacher" only.
  QWidget* reviewsSlot() const { return reviewsSlot_; }

 private:
  DirectoryPerson person_;
  QWidget* reviewsSlot_ = nullptr;
};

// The person page's content under its app bar (the teacher profile shows the same).
QWidget* createDirectoryPersonPageBody(const DirectoryPerson& person, const DirectoryViewContext& context,
                                       QWidget** reviewsSlot = nullptr);

}  // namespace zota
