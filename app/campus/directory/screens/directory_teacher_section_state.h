// The teachers and staff of one organisation: the people the directory lists with it, or its teacher unit
// paged from the back end (60 at a time, the first page always fetched afresh) merged with those listed
// people. A reload or a newer page request voids older answers; a failure keeps the loaded people behind
// the failure panel, and "重试" starts again from the first page. UI thread only.
#pragma once

#include "app/campus/directory/back_end_directory_client.h"
#include "app/ui/state/screen_state.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace zota {

inline constexpr int kDirectoryTeacherPageSize = 60;

// Organisations whose people always come from the directory's own staff list.
bool isFixedStaffOrganization(const QString& organizationId);

class DirectoryTeacherSectionState : public ScreenState {
  Q_OBJECT

 public:
  DirectoryTeacherSectionState(std::shared_ptr<BackEndDirectoryClient> client, DirectoryOrganization organization,
                               QObject* parent = nullptr);

  // Reloads unless the record has the same id, the same sync and the very same staff list.
  void setOrganization(DirectoryOrganization organization);
  // The listed staff, or the first page of the teacher unit.
  void reloadTeacherSection();
  QCoro::Task<void> loadTeacherSectionPage(bool reset);

  const DirectoryOrganization& organization() const { return organization_; }
  const QList<DirectoryPerson>& teachers() const { return teachers_; }
  bool isLoading() const { return loading_; }
  bool isLoadingMore() const { return loadingMore_; }
  const std::optional<QString>& errorText() const { return errorText_; }
  qint64 total() const { return total_; }
  qint64 offset() const { return offset_; }
  const QString& snapshotVersion() const { return snapshotVersion_; }
  bool hasMore() const { return teachers_.size() < total_; }

 private:
  std::shared_ptr<BackEndDirectoryClient> client_;
  DirectoryOrganization organization_;
  QList<DirectoryPerson> teachers_;
  bool loading_ = true;
  bool loadingMore_ = false;
  std::optional<QString> errorText_;
  qint64 total_ = 0;
  qint64 offset_ = 0;
  QString snapshotVersion_;
};

}  // namespace zota
