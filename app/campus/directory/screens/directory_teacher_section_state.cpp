/*
 * Fills the section from an organisation's listed staff at once, or pages its teacher unit through
 * the client. The constructor and setOrganization lead to reloadTeacherSection, which copies the
 * staff itself or starts loadTeacherSectionPage(true). A page answer goes through
 * mergeDirectoryTeachers into teachers_, while offset_ and snapshotVersion_ carry the position and
 * directory version to the next request. Both loaders advance the generation, so the answer to a
 * superseded request is dropped after the co_await.
 */
#include "app/campus/directory/screens/directory_teacher_section_state.h"

#include "app/campus/directory/screens/directory_view_rules.h"
#include "app/ui/state/alive_guard.h"

#include <algorithm>

namespace zota {

bool isFixedStaffOrganization(const QString& organizationId) {
  return organizationId == u"college-gs" || organizationId == u"research-ias";
}

DirectoryTeacherSectionState::DirectoryTeacherSectionState(std::shared_ptr<BackEndDirectoryClient> client,
                                                           DirectoryOrganization organization, QObject* parent)
    : ScreenState(parent), client_(std::move(client)), organization_(std::move(organization)) {
  reloadTeacherSection();
}

void DirectoryTeacherSectionState::setOrganization(DirectoryOrganization organization) {
  // A re-read directory hands out new lists, so only the record this section already has keeps it.
  const bool same = organization.id == organization_.id && organization.sync == organization_.sync &&
                    organization.staff.isSharedWith(organization_.staff);
  organization_ = std::move(organization);
  if (!same) reloadTeacherSection();
}

void DirectoryTeacherSectionState::reloadTeacherSection() {
  // Needed for the staff branch, which sends no request: a page answer still under way would
  // otherwise overwrite the staff set here.
  advanceGeneration();
  snapshotVersion_.clear();
  if (organization_.staff.isEmpty() ||
      (!organization_.teacher_unit.isEmpty() && !isFixedStaffOrganization(organization_.id))) {
    loadTeacherSectionPage(true);
    return;
  }
  teachers_ = organization_.staff;
  total_ = teachers_.size();
  offset_ = 0;
  loading_ = false;
  loadingMore_ = false;
  errorText_.reset();
  notifyChanged();
}

QCoro::Task<void> DirectoryTeacherSectionState::loadTeacherSectionPage(bool reset) {
  advanceGeneration();
  AliveGuard alive(this);
  if (reset) {
    loading_ = true;
    errorText_.reset();
    teachers_.clear();
    total_ = 0;
  } else {
    loadingMore_ = true;
  }
  notifyChanged();
  DirectoryTeacherQuery query;
  query.unit = organization_.teacher_unit;
  query.snapshot_version = reset ? QString() : snapshotVersion_;
  query.forceRefresh = reset;
  const int from = reset ? 0 : int(offset_);
  // The coroutine's own reference keeps the client alive while suspended, even if this object is
  // deleted meanwhile.
  std::shared_ptr<BackEndDirectoryClient> client = client_;
  try {
    const DirectoryTeacherPage page = co_await client->loadTeacherPage(kDirectoryTeacherPageSize, from, query);
    if (!alive) co_return;
    // Counts back-end items only, so staff added by the merge do not shift the start of the next
    // page.
    offset_ = from + page.items.size();
    snapshotVersion_ = page.sync ? page.sync->version : QString();
    teachers_ = mergeDirectoryTeachers(reset ? QList<DirectoryPerson>() : teachers_, page.items, organization_.staff);
    // People shown plus unit items still to come: 62 merged entries after 60 of 150 items give 62
    // + 90 = 152. With nothing left to come, total_ equals the list size and hasMore() is false.
    total_ = teachers_.size() + std::clamp<qint64>(page.total - offset_, 0, page.total);
  } catch (const Error& error) {
    if (!alive) co_return;
    errorText_ = error.text();
  } catch (const std::exception& error) {
    if (!alive) co_return;
    errorText_ = QString::fromUtf8(error.what());
  }
  loading_ = false;
  loadingMore_ = false;
  notifyChanged();
}

}  // namespace zota

#include "moc_directory_teacher_section_state.cpp"
