#include "app/campus/directory/screens/official_teacher_detail_page.h"

#include "app/campus/directory/screens/directory_people_views.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/notices/icon_notice.h"
#include "app/ui/state/alive_guard.h"

#include <QVBoxLayout>

namespace zota {

OfficialTeacherDetailState::OfficialTeacherDetailState(QString teacherName,
                                                       std::shared_ptr<BackEndDirectoryClient> client,
                                                       PrefetchedPage prefetched, std::function<void()> onMatched,
                                                       QObject* parent)
    : ScreenState(parent),
      teacherName_(teacherName.trimmed()),
      client_(std::move(client)),
      prefetched_(std::move(prefetched)),
      onMatched_(std::move(onMatched)) {
  if (!client_) client_ = BackEndDirectoryClient::loadSharedPublicDirectoryConfig();
}

QCoro::Task<void> OfficialTeacherDetailState::load(bool usePrefetched) {
  advanceGeneration();
  AliveGuard alive(this);
  outcome_ = Outcome::loading;
  person_.reset();
  notifyChanged();
  PrefetchedPage prefetched = usePrefetched ? prefetched_ : PrefetchedPage();
  std::optional<DirectoryPerson> person;
  bool failed = false;
  try {
    QCoro::Task<std::optional<DirectoryPerson>> resolving =
        resolveOfficialTeacher(client_, teacherName_, std::move(prefetched));
    person = co_await std::move(resolving);
  } catch (...) {
    failed = true;
  }
  if (!alive) co_return;
  if (failed) {
    outcome_ = Outcome::failed;
    notifyChanged();
    co_return;
  }
  person_ = std::move(person);
  outcome_ = person_ ? Outcome::found : Outcome::unlisted;
  notifyChanged();
  if (person_ && onMatched_) onMatched_();
}

OfficialTeacherDetailPage::OfficialTeacherDetailPage(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("official-teacher-detail-page"));
  state_ = new OfficialTeacherDetailState(options_.teacherName, options_.client, options_.prefetched,
                                          options_.onMatched, this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  bindScreenState(this, state_, [this] { render(); });
  state_->load(true);
}

OfficialTeacherDetailPage::~OfficialTeacherDetailPage() { state_->dispose(); }

void OfficialTeacherDetailPage::render() {
  if (renderedOnce_ && rendered_ == state_->outcome()) return;
  renderedOnce_ = true;
  rendered_ = state_->outcome();
  if (shown_) {
    layout_->removeWidget(shown_);
    shown_->hide();
    shown_->deleteLater();
  }
  using Outcome = OfficialTeacherDetailState::Outcome;
  if (state_->outcome() == Outcome::found) {
    shown_ = new DirectoryPersonPage(*state_->person(), options_.context);
    layout_->addWidget(shown_);
    return;
  }
  shown_ = new QWidget;
  auto* column = new QVBoxLayout(shown_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  ZotaAppBarOptions bar;
  bar.title = state_->teacherName();
  column->addWidget(new ZotaAppBar(bar));
  if (state_->outcome() == Outcome::loading) {
    auto* spinner = new CenteredSpinner;
    spinner->setObjectName(QStringLiteral("teacher-profile-loading"));
    column->addWidget(spinner, 1);
  } else {
    QPointer<OfficialTeacherDetailState> state(state_);
    auto* retry = new ZotaButton(ZotaButtonStyle::outlined, QStringLiteral("重试"), [state] {
      if (state) state->retry();
    });
    retry->setObjectName(QStringLiteral("teacher-profile-retry"));
    auto* message = new StatusMessageView(state_->outcome() == Outcome::unlisted ? QStringLiteral("该教师可能未被学校收录")
                                                                               : QStringLiteral("教师档案加载失败"),
                                          QString(), retry);
    message->setObjectName(QStringLiteral("teacher-profile-unavailable"));
    column->addWidget(message, 1);
  }
  layout_->addWidget(shown_);
}

void registerOfficialTeacherDetailRoute(Navigator* navigator, DirectoryViewContext context) {
  navigator->registerPage(kOfficialTeacherDetailRouteName, [context](const RouteSettings& settings) -> QWidget* {
    OfficialTeacherDetailPage::Options options;
    options.teacherName = settings.arguments.toString();
    options.context = context;
    return new OfficialTeacherDetailPage(std::move(options));
  });
}

}  // namespace zota

#include "moc_official_teacher_detail_page.cpp"
