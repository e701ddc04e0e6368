#include "app/lernio/screens/course_pack_dialog.h"

#include "app/assistant/resources/assistant_resource_library.h"
#include "app/base/errors.h"
#include "app/base/url_origin.h"
#include "app/documents/download_folder.h"
#include "app/documents/download_location_row.h"
#include "app/documents/file_preview_page.h"
#include "app/lernio/course_data/course_data_reads.h"
#include "app/lernio/course_pack/course_archive_library.h"
#include "app/lernio/screens/course_screen_texts.h"
#include "app/net/web_cookie.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/titled_modal_body.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/route.h"
#include "app/ui/notices/toast.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme_tokens.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zota {

namespace {


CourseArchiveOptions archiveOptionsOf(const DownloadServices& services) {
  CourseArchiveOptions options;
  options.tls = services.tls;
  options.sleeper = services.sleeper;
  return options;
}

ToneText* text(const QString& source, qreal size, int weight, ToneText::ColorPicker color, QWidget* parent) {
  auto* label = new ToneText(source, size, weight, std::move(color), parent);
  label->setWordWrap(true);
  return label;
}

// Made outside the coroutines: g++ 12 destroys the captures of a lambda made inside one and moved out twice.
std::function<bool()> currentCheck(QPointer<CoursePackDialog> dialog) {
  return [dialog] { return dialog && dialog->isCurrent(); };
}
std::function<void(CourseArchiveProgress)> progressSink(QPointer<CoursePackDialog> dialog) {
  return [dialog](CourseArchiveProgress progress) {
    if (dialog && dialog->isCurrent()) dialog->noteProgress(std::move(progress));
  };
}

ZotaModalContentBuilder packDialogBuilder(SchoolSessionController* controller, MoodleCourse course, QString title,
                                          AssistantResourceLibrary* library, DownloadServices services,
                                          std::optional<QSet<QString>> preselected) {
  QPointer<SchoolSessionController> session(controller);
  QPointer<AssistantResourceLibrary> resources(library);
  return [=](QWidget*, ZotaAdaptiveModalPresentation presentation) -> QWidget* {
    TitledModalBodyOptions body;
    body.presentation = presentation;
    body.title = title;
    body.showClose = true;
    body.body = new CoursePackDialog(session, course, title, preselected, resources, services);
    return new TitledModalBody(body);
  };
}

// The dialog went away or its session ended during a wait: the pack stops without a word.
struct DialogGone {};

}  // namespace

CoursePackDialog::CoursePackDialog(SchoolSessionController* controller, MoodleCourse course, QString title,
                                   std::optional<QSet<QString>> preselected, AssistantResourceLibrary* library,
                                   DownloadServices services, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      course_(std::move(course)),
      title_(std::move(title)),
      preselected_(std::move(preselected)),
      library_(library),
      services_(std::move(services)) {
  setObjectName(QStringLiteral("course-pack-dialog"));
  if (controller_) ticket_ = controller_->currentSchoolSession();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFixedHeight(440);
  auto* inner = new QWidget(scroll);
  auto* innerLayout = new QVBoxLayout(inner);
  innerLayout->setContentsMargins(0, 0, 0, 0);
  innerLayout->setSpacing(10);
  location_ = new DownloadLocationRow(services_, DesktopDownloadPurpose::archive, inner);
  innerLayout->addWidget(location_);
  column_ = new QWidget(inner);
  columnLayout_ = new QVBoxLayout(column_);
  columnLayout_->setContentsMargins(0, 0, 0, 0);
  columnLayout_->setSpacing(8);
  innerLayout->addWidget(column_);
  innerLayout->addStretch(1);
  scroll->setWidget(inner);
  // The surface's colour shows through (QScrollArea paints its own background and fills its widget's).
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  inner->setAutoFillBackground(false);
  layout->addWidget(scroll);

  actions_ = new QWidget(this);
  actions_->setObjectName(QStringLiteral("course-pack-actions"));
  auto* actionsLayout = new QHBoxLayout(actions_);
  actionsLayout->setContentsMargins(0, 0, 0, 0);
  actionsLayout->setSpacing(8);
  layout->addWidget(actions_);

  if (controller_) connect(controller_, &SchoolSessionController::changed, this, &CoursePackDialog::onSessionChanged);
  rebuild();
}

CoursePackDialog::~CoursePackDialog() {
  if (builder_) builder_->cancelArchiveBuild();
}

void CoursePackDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (started_) return;
  started_ = true;
  loadPackManifest();
}

bool CoursePackDialog::isCurrent() const {
  return controller_ && ticket_ && controller_->isSchoolSessionCurrent(*ticket_);
}

CourseArchiveBuilder& CoursePackDialog::ensureBuilder() {
  if (!builder_) builder_ = std::make_unique<CourseArchiveBuilder>(true, archiveOptionsOf(services_));
  return *builder_;
}

void CoursePackDialog::notify() {
  rebuild();
  emit stateChanged();
}

void CoursePackDialog::onSessionChanged() {
  if (isCurrent()) return;
  ensureBuilder().cancelArchiveBuild();
  manifest_.reset();
  result_.reset();
  progress_.reset();
  selected_.clear();
  failures_.clear();
  notice_ = kCourseSessionChanged;
  notify();
}

CourseFileSelection CoursePackDialog::applyPreselection(CourseFileSelection manifest) const {
  if (!preselected_) return manifest;
  manifest.files.removeIf([this](const CourseFileEntry& file) { return !preselected_->contains(file.url); });
  return manifest;
}

void CoursePackDialog::noteProgress(CourseArchiveProgress progress) {
  progress_ = std::move(progress);
  notify();
}

void CoursePackDialog::setFileSelected(const QString& url, bool selected) {
  if (selected) {
    selected_.insert(url);
  } else {
    selected_.remove(url);
  }
  notify();
}

void CoursePackDialog::selectAll(bool selected) {
  selected_.clear();
  if (selected && manifest_) {
    for (const CourseFileEntry& file : manifest_->files) selected_.insert(file.url);
  }
  notify();
}

QCoro::Task<void> CoursePackDialog::loadPackManifest() {
  QPointer<CoursePackDialog> self(this);
  loading_ = true;
  notice_.reset();
  notify();
  try {
    if (!controller_) throw StateError(QStringLiteral("No session"));
    QCoro::Task<CourseFileSelection> reading = fetchCourseFiles(*controller_, course_.id);
    CourseFileSelection manifest = co_await std::move(reading);
    if (self && self->isCurrent()) {
      self->manifest_ = self->applyPreselection(std::move(manifest));
      self->selected_.clear();
      for (const CourseFileEntry& file : self->manifest_->files) self->selected_.insert(file.url);
    }
  } catch (const CourseArchiveError& error) {
    if (self && self->isCurrent()) self->notice_ = error.text();
  } catch (...) {
    if (self) self->notice_ = QStringLiteral("无法读取课件清单，请重试。");
  }
  if (!self) co_return;
  loading_ = false;
  notify();
}

QCoro::Task<void> CoursePackDialog::runCoursePack() {
  if (!isCurrent() || building_ || !manifest_) co_return;
  QList<CourseFileEntry> noted;
  for (const CourseFileEntry& file : manifest_->files) {
    if (selected_.contains(file.url)) noted.append(file);
  }
  if (noted.isEmpty()) co_return;
  QPointer<CoursePackDialog> self(this);
  const std::function<bool()> current = currentCheck(self);
  building_ = true;
  notice_.reset();
  progress_.reset();
  exported_ = false;
  exportedPath_.reset();
  exportFailure_.reset();
  missingFolder_.reset();
  notify();

  try {
    QCoro::Task<CourseFileSelection> reading = fetchCourseFiles(*controller_, course_.id);
    CourseFileSelection fresh = co_await std::move(reading);
    if (!current()) throw DialogGone{};
    fresh = applyPreselection(std::move(fresh));
    QSet<QString> freshUrls;
    for (const CourseFileEntry& file : fresh.files) freshUrls.insert(file.url);
    bool changed = false;
    for (const CourseFileEntry& file : noted) changed = changed || !freshUrls.contains(file.url);
    if (changed) {
      ensureBuilder().resetArchiveBuild();
      result_.reset();
      failures_.clear();
      manifest_ = fresh;
      selected_ = freshUrls;
      notice_ = QStringLiteral("课件清单已变化，请重新选择。");
      building_ = false;
      notify();
      co_return;
    }
    QList<CourseFileEntry> chosen;
    qint64 total = 0;
    for (const CourseFileEntry& file : fresh.files) {
      if (!selected_.contains(file.url)) continue;
      chosen.append(file);
      total += file.size;
    }
    if (total > kCourseArchiveByteLimit) throw CourseArchiveError(QStringLiteral("课程文件总大小超过 512 MB。"));

    QCoro::Task<WebViewPolicy> opening = controller_->openLernioWebSession();
    const WebViewPolicy web = co_await std::move(opening);
    if (!current()) throw DialogGone{};
    if (!isSameWebOrigin(web.baseUrl, controller_->moodleClient().baseUrl())) {
      throw CourseArchiveError(QStringLiteral("下载会话无效。"));
    }
    const QString workFolder = archiveWorkFolder(downloadWorkFolder(services_));
    CourseArchiveBuilder& builder = ensureBuilder();
    QCoro::Task<CourseArchiveResult> building =
        builder.build(course_.fullName, web.baseUrl, workFolder, webCookieHeader(web.cookies), chosen,
                      progressSink(self), current);
    CourseArchiveResult result = co_await std::move(building);
    if (!current()) {
      QFile::remove(result.path);
      throw DialogGone{};
    }

    savedToLibrary_ = false;
    if (library_ && result.failures.isEmpty()) {
      QStringList names = result.includedNames;
      if (names.isEmpty()) {
        for (const CourseFileEntry& file : noted) names.append(file.fileName);
      }
      std::optional<AssistantResource> record;
      try {
        QCoro::Task<AssistantResource> saving = saveArchiveToLibrary(library_, course_.fullName, result.fileCount,
                                                                     result.fileName, names, result.path, result.byteCount);
        record = co_await std::move(saving);
      } catch (...) {
      }
      if (!self) co_return;
      if (record) {
        result.path = record->path;
        result.fileName = record->fileName;
        savedToLibrary_ = true;
      } else if (isCurrent()) {
        notice_ = QStringLiteral("ZIP 已生成，但保存到资源库失败。");
      }
    }
    if (current()) {
      result_ = result;
      failures_ = result.failures;
      building_ = false;
      notify();
      if (result.failures.isEmpty()) {
        QCoro::Task<void> exporting = exportCourseArchive();
        co_await std::move(exporting);
      }
    }
  } catch (const CourseArchiveError& error) {
    if (self && self->isCurrent()) {
      self->notice_ = error.text();
      if (!error.failures().isEmpty()) self->failures_ = error.failures();
    }
  } catch (const DialogGone&) {
  } catch (...) {
    if (self && self->isCurrent()) self->notice_ = QStringLiteral("课件下载未完成，请重试。");
  }
  if (!self) co_return;
  building_ = false;
  notify();
}

QCoro::Task<void> CoursePackDialog::exportCourseArchive() {
  if (!isCurrent() || !result_ || saving_) co_return;
  QPointer<CoursePackDialog> self(this);
  saving_ = true;
  notify();
  std::optional<QString> destination;
  std::optional<QString> failure;
  std::optional<QString> missing;
  try {
    QCoro::Task<std::optional<QString>> saving = saveIntoDownloadFolder(
        services_, result_->fileName, currentCheck(self), result_->path, DesktopDownloadPurpose::archive);
    destination = co_await std::move(saving);
  } catch (const StateError& error) {
    failure = QStringLiteral("ZIP 保存失败，请重试。");
    if (self && error.text() == QLatin1String("Download directory unavailable")) {
      failure = QStringLiteral("下载位置不存在，请在上方重新选择文件夹后再保存 ZIP。");
      try {
        missing = downloadFolderFor(self->services_, DesktopDownloadPurpose::archive);
      } catch (...) {
      }
    }
  } catch (...) {
    failure = QStringLiteral("ZIP 保存失败，请重试。");
  }
  if (!self) co_return;
  if (isCurrent() && (destination || failure)) {
    exported_ = destination.has_value();
    exportedPath_ = destination;
    exportFailure_ = failure;
    missingFolder_ = missing;
    if (destination) {
      notice_.reset();
      showToast(this, translateAppText(appTextOf(this), QStringLiteral("ZIP 已保存到所选位置")) + QStringLiteral(" · ") +
                          *destination);
    }
  }
  saving_ = false;
  notify();
}

QCoro::Task<void> CoursePackDialog::openCourseArchive() {
  if (!isCurrent() || !result_) co_return;
  QPointer<CoursePackDialog> self(this);
  try {
    QCoro::Task<void> opening =
        openFilePreview(this, services_, QStringLiteral("application/zip"), result_->path, result_->fileName);
    co_await std::move(opening);
  } catch (...) {
    if (self && self->isCurrent()) {
      self->notice_ = QStringLiteral("无法打开 ZIP，请先保存到本机。");
      self->notify();
    }
  }
}

void CoursePackDialog::closeDialog() {
  if (builder_ && building_) builder_->cancelArchiveBuild();
  if (Route* route = Route::of(this)) {
    route->close();
  } else {
    close();
  }
}

void CoursePackDialog::rebuild() {
  const bool current = isCurrent();
  location_->setEnabled(!building_ && !saving_ && current);
  while (QLayoutItem* item = columnLayout_->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  const auto add = [this](QWidget* widget) { columnLayout_->addWidget(widget); };
  const auto secondary = tone::of(&AppThemeTokens::textSecondary);
  const auto error = tone::of(&AppThemeTokens::dangerForeground);

  ToneText* name = new ToneText(course_.fullName, 17, 600, tone::of(&AppThemeTokens::textPrimary), column_);
  name->setElideMode(Qt::ElideRight);
  name->setObjectName(QStringLiteral("course-pack-course-name"));
  add(name);
  if (notice_) {
    ToneText* notice = text(*notice_, 13, 500, error, column_);
    notice->setObjectName(QStringLiteral("course-pack-notice"));
    add(notice);
  }

  if (loading_ || building_ || saving_) {
    if (loading_) {
      add(new ProgressSpinner(24, column_));
    } else {
      auto* bar = new QProgressBar(column_);
      bar->setObjectName(QStringLiteral("course-pack-progress"));
      bar->setTextVisible(false);
      bar->setFixedHeight(6);
      if (building_ && progress_ && progress_->total > 0) {
        bar->setRange(0, progress_->total);
        bar->setValue(progress_->done);
      } else {
        bar->setRange(0, 0);
      }
      add(bar);
    }
    add(text(loading_ ? QStringLiteral("正在读取课件清单…")
                      : (saving_ ? QStringLiteral("正在保存…") : QStringLiteral("正在下载并打包…")),
             13, 400, secondary, column_));
    if (progress_) {
      add(text(QString::number(progress_->done) + QStringLiteral(" / ") + QString::number(progress_->total) +
                   QLatin1Char(' ') + progress_->fileName,
               12, 400, secondary, column_));
    }
  } else if (result_) {
    auto* card = new QWidget(column_);
    card->setObjectName(QStringLiteral("course-pack-result"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 4, 0, 4);
    cardLayout->setSpacing(4);
    const bool partial = !failures_.isEmpty();
    // A ZIP that could not be saved is not reported as done.
    const bool unsaved = exportFailure_.has_value();
    ToneText* headline = text(unsaved ? QStringLiteral("⚠ ZIP 已生成，但未保存到下载位置")
                                      : (partial ? QStringLiteral("⚠ 部分课件已打包") : QStringLiteral("✓ ZIP 已生成")),
                              16, 600,
                              tone::of(partial || unsaved ? &AppThemeTokens::warningForeground
                                                          : &AppThemeTokens::successForeground),
                              card);
    headline->setObjectName(QStringLiteral("course-pack-headline"));
    cardLayout->addWidget(headline);
    if (unsaved) {
      ToneText* reason = text(*exportFailure_, 13, 500, error, card);
      reason->setObjectName(QStringLiteral("course-pack-save-failure"));
      cardLayout->addWidget(reason);
      if (missingFolder_) {
        ToneText* folder = text(*missingFolder_, 12, 400, secondary, card);
        folder->setTranslated(false);
        folder->setObjectName(QStringLiteral("course-pack-missing-folder"));
        cardLayout->addWidget(folder);
      }
    }
    cardLayout->addWidget(text(translateAppText(appTextOf(this), QStringLiteral("已下载")) + QLatin1Char(' ') +
                                   QString::number(result_->fileCount) + QStringLiteral(" / ") +
                                   QString::number(result_->fileCount + failures_.size()),
                               13, 400, secondary, card));
    ToneText* file = text(result_->fileName, 13, 500, tone::of(&AppThemeTokens::textPrimary), card);
    file->setObjectName(QStringLiteral("course-pack-zip-name"));
    cardLayout->addWidget(file);
    if (savedToLibrary_) cardLayout->addWidget(text(QStringLiteral("已保存到本机Kiwo资源库"), 12, 400, secondary, card));
    if (exported_) {
      cardLayout->addWidget(text(QStringLiteral("ZIP 已保存到所选位置"), 12, 400, secondary, card));
      if (exportedPath_) {
        ToneText* saved = text(*exportedPath_, 12, 400, secondary, card);
        saved->setTranslated(false);
        saved->setObjectName(QStringLiteral("course-pack-saved-path"));
        cardLayout->addWidget(saved);
      }
    }
    add(card);
  } else if (!manifest_) {
    if (current) add(new ZotaButton(ZotaButtonStyle::outlined, QStringLiteral("重试"), [this] { loadPackManifest(); }, column_));
  } else {
    if (manifest_->failedPages > 0) {
      add(text(QStringLiteral("部分课程页面读取失败，清单可能不完整。"), 12, 400, secondary, column_));
    }
    if (manifest_->excludedLinks > 0) {
      add(text(QStringLiteral("非同源或不安全的文件链接已排除。"), 12, 400, secondary, column_));
    }
    if (manifest_->files.isEmpty()) {
      add(text(QStringLiteral("当前课程没有可下载的课件。"), 13, 400, secondary, column_));
    } else {
      int count = 0;
      for (const CourseFileEntry& file : manifest_->files) count += selected_.contains(file.url) ? 1 : 0;
      auto* all = new ZotaCheckRow(count == manifest_->files.size(), QStringLiteral("全选"),
                                   QString::number(count) + QStringLiteral(" / ") + QString::number(manifest_->files.size()),
                                   column_);
      all->setObjectName(QStringLiteral("course-pack-select-all"));
      connect(all, &ZotaCheckRow::changed, this, [this](bool checked) { selectAll(checked); });
      add(all);
      add(text(QStringLiteral("按章节生成 ZIP，仅保存到本机，单次最多 512 MB。"), 12, 400, secondary, column_));
      for (const CourseFileEntry& file : manifest_->files) {
        auto* row = new ZotaCheckRow(selected_.contains(file.url), file.title.isEmpty() ? file.fileName : file.title,
                                     file.sectionName + QStringLiteral(" · ") + file.modulePath + QStringLiteral(" · ") + file.fileName,
                                     column_);
        row->setObjectName(QStringLiteral("course-pack-file"));
        row->setProperty("url", file.url);
        const QString url = file.url;
        connect(row, &ZotaCheckRow::changed, this, [this, url](bool checked) { setFileSelected(url, checked); });
        add(row);
      }
    }
    if (manifest_->failedPages > 0) {
      add(new ZotaButton(ZotaButtonStyle::text, QStringLiteral("重新读取"), [this] { loadPackManifest(); }, column_));
    }
  }

  if (!failures_.isEmpty() && !building_) {
    add(text(QStringLiteral("未下载的文件"), 14, 600, tone::of(&AppThemeTokens::textPrimary), column_));
    for (const CourseArchiveFailure& failure : failures_) {
      auto* row = new QWidget(column_);
      row->setObjectName(QStringLiteral("course-pack-failure"));
      auto* rowLayout = new QVBoxLayout(row);
      rowLayout->setContentsMargins(0, 0, 0, 0);
      rowLayout->setSpacing(2);
      rowLayout->addWidget(text(failure.entry.fileName, 13, 500, tone::of(&AppThemeTokens::textPrimary), row));
      rowLayout->addWidget(text(failure.message, 12, 400, error, row));
      add(row);
    }
  }

  auto* actionsLayout = static_cast<QHBoxLayout*>(actions_->layout());
  while (QLayoutItem* item = actionsLayout->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  actionsLayout->addStretch(1);
  const auto action = [&](ZotaButtonStyle style, const QString& label, std::function<void()> run, bool enabled,
                          const char* key) {
    auto* button = new ZotaButton(style, label, std::move(run), actions_);
    button->setObjectName(QLatin1String(key));
    button->setEnabled(enabled);
    actionsLayout->addWidget(button);
  };
  action(ZotaButtonStyle::text, building_ ? QStringLiteral("取消下载") : QStringLiteral("关闭"), [this] { closeDialog(); },
         true, "course-pack-close");
  if (result_ && !building_) {
    action(ZotaButtonStyle::outlined, QStringLiteral("保存 ZIP"), [this] { exportCourseArchive(); }, !saving_,
           "course-pack-save");
    action(ZotaButtonStyle::filled, QStringLiteral("打开 ZIP"), [this] { openCourseArchive(); }, !saving_,
           "course-pack-open");
  }
  if (!failures_.isEmpty() && !building_ && !saving_ && current) {
    action(ZotaButtonStyle::filled, QStringLiteral("重试失败项"), [this] { runCoursePack(); }, true, "course-pack-retry");
  } else if (!result_ && !loading_ && !building_ && current) {
    action(ZotaButtonStyle::filled, QStringLiteral("下载并生成 ZIP"), [this] { runCoursePack(); }, !selected_.isEmpty(),
           "course-pack-start");
  }
}

QCoro::Task<void> CoursePackDialog::show(QWidget* context, SchoolSessionController* controller, MoodleCourse course,
                                         QString title, AssistantResourceLibrary* library, DownloadServices services,
                                         std::optional<QSet<QString>> preselected) {
  ZotaAdaptiveModalOptions options;
  options.maxWidth = 660;
  options.semanticTitle = title;
  options.frameKey = QStringLiteral("course-pack-modal");
  const ZotaModalContentBuilder build = packDialogBuilder(controller, course, title, library, services, std::move(preselected));
  Route* route = showZotaAdaptiveModal(build, context, options);
  QCoro::Task<QVariant> closing = route->result();
  co_await std::move(closing);
}

}  // namespace zota

#include "moc_course_pack_dialog.cpp"
