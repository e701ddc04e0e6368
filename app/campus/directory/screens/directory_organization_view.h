// The view of one organisation: its header with badge, names, "打开官网" and contact chips, its
// responsibilities, its teachers and staff (paged from the back end where it names a teacher unit), its
// contacts and services, and the state of the official sources its data came from. Standalone it is a page
// with its own app bar that tells the assistant about the organisation; in the directory page's detail pane
// it is the content alone. UI thread only.
#pragma once

#include "app/campus/directory/screens/directory_person_views.h"
#include "app/campus/directory/screens/directory_teacher_section_state.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"

#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace zota {

class LoadingBar;

// The teachers-and-staff section: title and count, sync line, people grid with "加载更多".
class DirectoryTeacherSection : public QWidget {
  Q_OBJECT

 public:
  DirectoryTeacherSection(std::shared_ptr<BackEndDirectoryClient> client, DirectoryOrganization organization,
                          DirectoryViewContext context, QWidget* parent = nullptr);
  DirectoryTeacherSectionState* state() const { return state_; }
  void setOrganization(DirectoryOrganization organization) { state_->setOrganization(std::move(organization)); }

 private:
  void render();

  DirectoryTeacherSectionState* state_;
  DirectoryViewContext context_;
  QVBoxLayout* column_;
  LoadingBar* loadingBar_;
  QWidget* body_ = nullptr;
};

// Pushes the official page of the organisation's website, as the site serves it.
void openOrganizationWebsite(QWidget* from, const DirectoryViewContext& context, const QString& title,
                             const QString& url);

class DirectoryOrganizationView : public QWidget {
  Q_OBJECT

 public:
  DirectoryOrganizationView(DirectoryOrganization organization, std::shared_ptr<BackEndDirectoryClient> client,
                            bool standalone, DirectoryViewContext context, QWidget* parent = nullptr);
  ~DirectoryOrganizationView() override;

  const DirectoryOrganization& organization() const { return organization_; }
  // A newer record; the teacher section decides itself whether it reloads.
  void setOrganization(DirectoryOrganization organization);
  DirectoryTeacherSection* teacherSection() const { return section_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void build();

  DirectoryOrganization organization_;
  std::shared_ptr<BackEndDirectoryClient> client_;
  bool standalone_;
  DirectoryViewContext context_;
  QWidget* content_ = nullptr;
  QVBoxLayout* contentColumn_ = nullptr;
  DirectoryTeacherSection* section_ = nullptr;
  std::unique_ptr<ScreenContextRegistration> registration_;
};

}  // namespace zota
