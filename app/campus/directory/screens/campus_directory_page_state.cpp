#include "app/campus/directory/screens/campus_directory_page_state.h"

#include "app/campus/directory/screens/directory_view_rules.h"
#include "app/ui/state/alive_guard.h"

#include <algorithm>

namespace zota {

CampusDirectoryPageState::CampusDirectoryPageState(QString initialOrganizationId,
                                                   std::shared_ptr<BackEndDirectoryClient> client, QObject* parent)
    : ScreenState(parent), initialOrganizationId_(std::move(initialOrganizationId)), client_(std::move(client)) {}

const std::shared_ptr<BackEndDirectoryClient>& CampusDirectoryPageState::sharedClient() {
  if (!client_) client_ = BackEndDirectoryClient::loadSharedPublicDirectoryConfig();
  return client_;
}

BackEndDirectoryClient& CampusDirectoryPageState::client() { return *sharedClient(); }

void CampusDirectoryPageState::start() {
  listen(&client().cache(), &PublicDirectoryHttpCache::revisionChanged, [this](int) { onRevision(); });
  loadOrganizations();
}

void CampusDirectoryPageState::onRevision() { loadOrganizations(); }

QCoro::Task<void> CampusDirectoryPageState::loadOrganizations() {
  AliveGuard alive(this);
  const int generation = ++loadGeneration_;
  ++loadsRunning_;
  notifyChanged();
  std::shared_ptr<BackEndDirectoryClient> client = sharedClient();
  std::optional<QList<DirectoryOrganization>> loaded;
  std::optional<QString> failure;
  try {
    QList<DirectoryOrganization> organizations = co_await client->loadPublicOrganizations();
    loaded = std::move(organizations);
  } catch (const Error& error) {
    failure = error.text();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  if (!alive) co_return;
  --loadsRunning_;
  // The builder follows the newest list only.
  if (generation == loadGeneration_) {
    if (loaded) {
      organizations_ = std::move(loaded);
      organizationsError_.reset();
    } else {
      organizationsError_ = failure;
    }
  }
  notifyChanged();
  if (!initialResolved_ && !initialOrganizationId_.isEmpty()) {
    initialResolved_ = true;
    std::optional<DirectoryOrganization> found;
    if (organizations_) {
      for (const DirectoryOrganization& organization : *organizations_) {
        if (organization.id == initialOrganizationId_) found = organization;
        if (found) break;
      }
    }
    emit initialOrganizationResolved(found, failure.has_value());
  }
}

void CampusDirectoryPageState::selectCategory(CampusDirectoryCategory category) {
  category_ = directoryTabOf(category);
  selected_.reset();
  notifyChanged();
}

void CampusDirectoryPageState::selectOrganization(const DirectoryOrganization& organization) {
  selected_ = organization;
  notifyChanged();
}

QList<DirectoryOrganization> CampusDirectoryPageState::organizationsInView() const {
  if (!organizations_) return {};
  return organizationsOfTab(*organizations_, category_);
}

std::optional<DirectoryOrganization> CampusDirectoryPageState::shownOrganization() const {
  if (!selected_) return std::nullopt;
  for (const DirectoryOrganization& organization : organizationsInView()) {
    if (organization.id == selected_->id) return organization;
  }
  return std::nullopt;
}

void CampusDirectoryPageState::settleWideSelection() {
  const QList<DirectoryOrganization> inView = organizationsInView();
  const bool otherTab = selected_ && directoryTabOf(selected_->category) != category_;
  if (!selected_ || otherTab || !shownOrganization()) {
    if (inView.isEmpty()) {
      selected_.reset();
    } else {
      selected_ = inView.first();
    }
  }
}

AssistantPageContext CampusDirectoryPageState::pageContext() const {
  return campusDirectoryScreenContext(selected_ ? selected_->id : QString(), selected_ ? selected_->name_cn : QString());
}

}  // namespace zota
