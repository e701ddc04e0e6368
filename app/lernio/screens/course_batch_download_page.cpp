#include "app/lernio/screens/course_batch_download_page.h"

#include "app/assistant/resources/assistant_resource_library.h"
#include "app/assistant/resources/assistant_resource_store.h"
#include "app/base/atomic_file.h"
#include "app/base/url_origin.h"
#include "app/documents/file_preview_page.h"
#include "app/documents/platform_action_error.h"
#include "app/lernio/client/moodle_api_exception.h"
#include "app/lernio/course_pack/course_archive_library.h"
#include "app/lernio/screens/course_file_sheet.h"
#include "app/lernio/screens/course_screen_texts.h"
#include "app/lernio/screens/course_workspace.h"
#include "app/net/web_cookie.h"
#include "app/ui/app_state/screen_context_descriptors.h"
#include "app/ui/app_state/screen_context_host.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_card.h"
#include "app/ui/kit/zota_page_width.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/notices/toast.h"
#include "app/ui/state/widget_scope.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme_tokens.h"

#include <QEvent>
#include <algorithm>
#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zota {

namespace {

constexpr char32_t kDownloadIcon = 0xE0B2;  // download
constexpr char32_t kArchiveIcon = 0xE30D;   // file-archive

// The batch page's own stop with a text to show (not a builder failure).
struct BatchStop {
  QString message;
};

// Made outside the coroutines: g++ 12 destroys the captures of a lambda made inside one and moved out twice.
std::function<bool()> ticketCheck(QPointer<SchoolSessionController> controller, SchoolSessionTicket ticket) {
  return [controller, ticket] { return controller && controller->isSchoolSessionCurrent(ticket); };
}
std::function<void(CourseArchiveProgress)> progressSink(QPointer<CourseBatchDownloadPage> page) {
  return [page](CourseArchiveProgress progress) {
    if (!page) return;
    const QString line = QStringLiteral("正在整理 ") + QString::number(progress.done) + QStringLiteral("/") +
                         QString::number(progress.total) + QStringLiteral("：") + progress.fileName;
    page->noteProgressText(translateAppText(appTextOf(page), line));
  };
}

}  // namespace

CourseBatchDownloadPage::CourseBatchDownloadPage(SchoolSessionController* controller, MoodleCourse course,
                                                 bool autoStart, AssistantCourseFileScope scope,
                                                 DownloadServices services, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      course_(std::move(course)),
      scope_(scope),
      services_(std::move(services)),
      autoStartPending_(autoStart) {
  setObjectName(QStringLiteral("course-batch-download-page"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* downloadSlot = new QWidget(this);
  auto* slotLayout = new QStackedLayout(downloadSlot);
  download_ = new KitIconButton(kDownloadIcon, 24, QStringLiteral("批量下载课程文件"), downloadSlot);
  download_->setObjectName(QStringLiteral("course-batch-download"));
  download_->setAction([this] { startBatchDownload(); });
  downloadSpinner_ = new ProgressSpinner(20, downloadSlot);
  downloadSpinner_->setToolTip(translateAppText(appTextOf(this), QStringLiteral("正在批量下载")));
  slotLayout->addWidget(download_);
  slotLayout->addWidget(downloadSpinner_);
  refresh_ = new KitIconButton(lucide::refresh, 24, QStringLiteral("刷新"), this);
  refresh_->setObjectName(QStringLiteral("course-batch-refresh"));
  refresh_->setAction([this] { loadBatchCourseContents(); });
  ZotaAppBarOptions bar;
  bar.title = course_.fullName;
  bar.actions = {downloadSlot, refresh_};
  layout->addWidget(new ZotaAppBar(bar, this));

  auto* body = new QWidget();
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(16, 8, 16, 0);
  bodyLayout->setSpacing(12);

  busyCard_ = new QWidget();
  busyCard_->setObjectName(QStringLiteral("course-batch-progress"));
  auto* busyLayout = new QHBoxLayout(busyCard_);
  busyLayout->setContentsMargins(14, 12, 14, 12);
  busyLayout->addWidget(new ProgressSpinner(16, busyCard_), 0, Qt::AlignTop);
  busyText_ = new ToneText(QString(), 14, 400, tone::of(&AppThemeTokens::textPrimary), busyCard_);
  busyText_->setWordWrap(true);
  busyText_->setMaximumLines(4);
  busyText_->setElideMode(Qt::ElideRight);
  busyLayout->addWidget(busyText_, 1);
  auto* busyFrame = new ZotaCard(busyCard_);
  bodyLayout->addWidget(busyFrame);

  resultCard_ = new QWidget();
  auto* resultLayout = new QHBoxLayout(resultCard_);
  resultLayout->setContentsMargins(14, 12, 14, 12);
  resultLayout->setSpacing(12);
  resultLayout->addWidget(new LucideIconView(kArchiveIcon, 28, tone::of(&AppThemeTokens::primary), resultCard_), 0,
                          Qt::AlignTop);
  auto* resultTexts = new QVBoxLayout();
  resultName_ = new ToneText(QString(), 15, 700, tone::of(&AppThemeTokens::textPrimary), resultCard_);
  resultName_->setWordWrap(true);
  resultName_->setMaximumLines(4);
  resultLine_ = new ToneText(QString(), 13, 400, tone::of(&AppThemeTokens::textSecondary), resultCard_);
  resultTexts->addWidget(resultName_);
  resultTexts->addWidget(resultLine_);
  resultLayout->addLayout(resultTexts, 1);
  auto* open = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("打开 ZIP"), [this] { openBatchArchive(); }, resultCard_);
  open->setObjectName(QStringLiteral("open-course-archive"));
  resultLayout->addWidget(open, 0, Qt::AlignVCenter);
  auto* resultFrame = new ZotaCard(resultCard_);
  resultFrame->setObjectName(QStringLiteral("course-archive-card"));
  bodyLayout->addWidget(resultFrame);

  CourseWorkspaceInputs inputs;
  inputs.course = course_;
  inputs.controller = controller_;
  inputs.loading = true;
  inputs.onRefresh = [this] { return loadBatchCourseContents(); };
  workspace_ = new CourseWorkspace(inputs);
  bodyLayout->addWidget(workspace_, 1);
  layout->addWidget(new ZotaPageWidth(body, 1440, this), 1);
  render();
}

CourseBatchDownloadPage::~CourseBatchDownloadPage() {
  if (registration_) registration_->unregister();
  if (builder_) builder_->cancelArchiveBuild();
}

void CourseBatchDownloadPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  takeDependencies();
  if (started_) return;
  started_ = true;
  loadBatchCourseContents();
}

bool CourseBatchDownloadPage::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange && started_) takeDependencies();
  return QWidget::event(event);
}

void CourseBatchDownloadPage::takeDependencies() {
  library_ = serviceScopeOf<AssistantResourceLibrary>(this);
  const MoodleCourse course = course_;
  followScreenContextRegistry(
      this, registration_,
      {.page = [course] { return courseScreenContext(course.id, course.fullName, course.category); }},
      ScreenContextMove::keepWhenNone);
}

void CourseBatchDownloadPage::noteProgressText(QString line) {
  progressText_ = std::move(line);
  notify();
}

void CourseBatchDownloadPage::notify() {
  render();
  emit stateChanged();
}

void CourseBatchDownloadPage::render() {
  const bool idle = !loading_ && !busy_;
  download_->setEnabled(idle);
  refresh_->setEnabled(idle);
  static_cast<QStackedLayout*>(download_->parentWidget()->layout())->setCurrentIndex(busy_ ? 1 : 0);
  busyCard_->parentWidget()->setVisible(busy_ && progressText_.has_value());
  busyText_->setSourceText(progressText_.value_or(QString()));
  resultCard_->parentWidget()->setVisible(result_.has_value());
  if (result_) {
    resultName_->setSourceText(result_->fileName);
    resultLine_->setSourceText(QString::number(result_->fileCount) + QStringLiteral(" 个文件 · ") +
                               formatByteSize(result_->byteCount));
  }
  CourseWorkspaceInputs inputs = workspace_->inputs();
  inputs.sections = sections_;
  inputs.loading = loading_;
  inputs.errorText = error_;
  workspace_->setInputs(inputs);
}

QString CourseBatchDownloadPage::progressLine(const QString& chinese, const QString& english) const {
  return isEnglishLocale(appTextOf(this)) ? english : chinese;
}

QCoro::Task<void> CourseBatchDownloadPage::loadBatchCourseContents() {
  QPointer<CourseBatchDownloadPage> self(this);
  loading_ = true;
  error_.reset();
  notify();
  std::optional<QString> failure;
  try {
    if (!controller_) throw StateError(QStringLiteral("No session"));
    QCoro::Task<QList<MoodleSection>> loading = controller_->fetchCourseContents(course_.id);
    QList<MoodleSection> sections = co_await std::move(loading);
    if (self) self->sections_ = std::move(sections);
  } catch (const MoodleApiException& error) {
    failure = error.text();
  } catch (...) {
    failure = QStringLiteral("课程内容加载失败，请稍后重试。");
  }
  if (!self) co_return;
  error_ = failure;
  loading_ = false;
  notify();
  if (!error_ && autoStartPending_) {
    autoStartPending_ = false;
    addPostFrameCallback(this, [self] {
      if (self) self->startBatchDownload(true, self->scope_);
    });
  }
}

QCoro::Task<void> CourseBatchDownloadPage::startBatchDownload(bool fromAssistant, AssistantCourseFileScope scope) {
  if (loading_ || busy_ || !controller_) co_return;
  QPointer<CourseBatchDownloadPage> self(this);
  const BatchCandidateList candidates = collectBatchCandidates(sections_, controller_->moodleClient().baseUrl());
  if (candidates.files.isEmpty()) {
    showToast(this, translateAppText(appTextOf(this), QStringLiteral("当前课程没有可安全批量下载的文件。")));
    co_return;
  }
  QList<BatchFileCandidate> chosen;
  if (fromAssistant) {
    chosen = preselectByScope(candidates.files, scope);
  } else {
    QCoro::Task<std::optional<QList<BatchFileCandidate>>> asking = showCourseFileSheet(this, candidates, scope);
    const std::optional<QList<BatchFileCandidate>> answer = co_await std::move(asking);
    if (!self) co_return;
    if (answer) chosen = *answer;
  }
  if (!chosen.isEmpty()) {
    QCoro::Task<bool> confirming = confirmCourseArchive(this, chosen, fromAssistant, scope);
    const bool confirmed = co_await std::move(confirming);
    if (!self || !confirmed) co_return;
    QCoro::Task<void> running = runBatchDownload(chosen);
    co_await std::move(running);
    co_return;
  }
  if (fromAssistant) {
    const AppText appText = appTextOf(this);
    QString lead = translateAppText(appText, QStringLiteral("Kiwo没有找到符合“") + scopeLabel(scope) + QStringLiteral("”的文件，"));
    // The English clause ends with an ASCII comma and needs a space before the next sentence.
    if (lead.endsWith(QLatin1Char(','))) lead += QLatin1Char(' ');
    showToast(this, lead + translateAppText(appText, QStringLiteral("请回到对话补充要打包的类型。")));
  }
}

QCoro::Task<void> CourseBatchDownloadPage::runBatchDownload(QList<BatchFileCandidate> chosen) {
  if (!controller_) co_return;
  const std::optional<SchoolSessionTicket> ticket = controller_->currentSchoolSession();
  if (!ticket) {
    showToast(this, translateAppText(appTextOf(this), QStringLiteral("登录状态已失效，请重新登录后下载。")));
    co_return;
  }
  QPointer<CourseBatchDownloadPage> self(this);
  const std::function<bool()> current = ticketCheck(controller_, *ticket);
  busy_ = true;
  progressText_ = progressLine(QStringLiteral("正在核对课件列表…"), QStringLiteral("Checking course files…"));
  notify();

  std::optional<QString> failure;
  try {
    QCoro::Task<QList<MoodleSection>> reloading = controller_->fetchCourseContents(course_.id);
    QList<MoodleSection> fresh = co_await std::move(reloading);
    if (!self || !current()) throw BatchStop{kCourseSessionChanged};
    sections_ = fresh;
    notify();
    const BatchCandidateList freshList = collectBatchCandidates(fresh, controller_->moodleClient().baseUrl());
    QList<CourseFileEntry> entries;
    QStringList names;
    qint64 total = 0;
    bool missing = false;
    for (const BatchFileCandidate& wanted : chosen) {
      const auto found = std::find_if(freshList.files.begin(), freshList.files.end(),
                                      [&](const BatchFileCandidate& file) { return file.url == wanted.url; });
      if (found == freshList.files.end()) {
        missing = true;
        break;
      }
      entries.append(courseFileEntryOf(*found));
      names.append(found->fileName);
      total += found->size;
    }
    if (missing || total > kCourseArchiveByteLimit) {
      throw BatchStop{progressLine(QStringLiteral("课件列表已变化，请重新选择后下载。"),
                                   QStringLiteral("The course file list has changed. Select the files again before downloading."))};
    }
    QCoro::Task<WebViewPolicy> opening = controller_->openLernioWebSession();
    const WebViewPolicy web = co_await std::move(opening);
    if (!self || !current() || !isSameWebOrigin(web.baseUrl, controller_->moodleClient().baseUrl())) {
      throw BatchStop{kCourseSessionChanged};
    }
    const QString cookies = webCookieHeader(web.cookies);
    if (cookies.isEmpty()) throw BatchStop{QStringLiteral("未能建立安全下载会话，请稍后重试。")};
    const QString workFolder = archiveWorkFolder(downloadWorkFolder(services_));
    if (!builder_) {
      CourseArchiveOptions options;
      options.tls = services_.tls;
      options.sleeper = services_.sleeper;
      builder_ = std::make_unique<CourseArchiveBuilder>(false, options);
    }
    QCoro::Task<CourseArchiveResult> building =
        builder_->build(course_.fullName, web.baseUrl, workFolder, cookies, entries, progressSink(self), current);
    CourseArchiveResult result = co_await std::move(building);
    if (!self || !current()) throw BatchStop{kCourseSessionChanged};

    std::optional<QString> libraryRefusal;
    const bool handOver = library_ != nullptr;
    if (handOver) {
      try {
        QCoro::Task<AssistantResource> saving = saveArchiveToLibrary(library_, course_.fullName, result.fileCount,
                                                                     result.fileName, names, result.path, result.byteCount);
        const AssistantResource record = co_await std::move(saving);
        result.path = record.path;
        result.fileName = record.fileName;
        result.failures.clear();
        result.includedNames.clear();
      } catch (const AssistantResourceError& error) {
        libraryRefusal = error.text();
      }
      if (!self) co_return;
      if (libraryRefusal) {
        showToast(this, translateAppText(appTextOf(this), QStringLiteral("ZIP 已生成，但加入资源库失败：") + *libraryRefusal),
                  ZotaToastKind::warning);
      }
    }
    result_ = result;
    hideCurrentToast(this, true);
    const QString message = handOver && !libraryRefusal
                                ? QStringLiteral("已生成 ") + result.fileName + QStringLiteral("，并保存到Kiwo资源库。")
                                : QStringLiteral("已生成 ") + result.fileName + QStringLiteral("，可在课程页打开或存储。");
    showToast(this, translateAppText(appTextOf(this), message), ZotaToastKind::success, std::chrono::seconds(8));
  } catch (const BatchStop& stop) {
    failure = stop.message;
  } catch (const MoodleApiException& error) {
    failure = error.text();
  } catch (const CourseArchiveError& error) {
    failure = error.text();
  } catch (const PlatformActionError& error) {
    failure = error.text().isEmpty() ? QStringLiteral("无法访问本机文件目录。") : error.text();
  } catch (const FileError&) {
    failure = QStringLiteral("无法访问本机文件目录。");
  } catch (...) {
    failure = QStringLiteral("批量下载准备失败，请稍后重试。");
  }
  if (!self) co_return;
  if (failure) {
    hideCurrentToast(this, true);
    showToast(this, translateAppText(appTextOf(this), *failure), ZotaToastKind::warning);
  }
  busy_ = false;
  progressText_.reset();
  notify();
}

QCoro::Task<void> CourseBatchDownloadPage::openBatchArchive() {
  if (!result_) co_return;
  QPointer<CourseBatchDownloadPage> self(this);
  std::optional<QString> failure;
  try {
    QCoro::Task<void> opening =
        openFilePreview(this, services_, QStringLiteral("application/zip"), result_->path, result_->fileName);
    co_await std::move(opening);
  } catch (const Error& error) {
    failure = error.text().isEmpty() ? QStringLiteral("无法打开 ZIP 文件。") : error.text();
  } catch (...) {
    failure = QStringLiteral("无法打开 ZIP 文件。");
  }
  if (self && failure) showToast(this, translateAppText(appTextOf(this), *failure), ZotaToastKind::warning);
}

}  // namespace zota

#include "moc_course_batch_download_page.cpp"
