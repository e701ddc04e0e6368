/*
 * Shows one download folder and runs the work that changes it. pick(), reset() and load() each
 * wrap their work in an Operation and hand it to chooseDownloadFolder(), which allows one at a
 * time, stores the folder and handles failure. Visible state is derived in refresh() from folder_,
 * busy_ and the enabled flag, so code that changes one of these must lead there. The first show
 * starts load(); taps and the button start the other two.
 */
#include "app/documents/download_location_row.h"

#include "app/documents/download_folder.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/notices/toast.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zota {

namespace {

// Gives pick() and reset() a finished task to return, since they are plain functions and cannot
// co_return.
QCoro::Task<void> nothingToDo() { co_return; }

}  // namespace

DownloadLocationRow::DownloadLocationRow(DownloadServices services, DesktopDownloadPurpose purpose, QWidget* parent)
    : TapSurface(parent), services_(std::move(services)), purpose_(purpose) {
  // The child names are built from this one, so it is set first: purpose single gives
  // "download-directory-single", then "-folder" and "-reset" are added to it.
  setObjectName(QStringLiteral("download-directory-") + downloadPurposeName(purpose));
  setFill(tone::of(&AppThemeTokens::surface));
  setBorder(tone::of(&AppThemeTokens::border));
  setRadius(12);
  setMinimumHeight(64);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 12, 10);
  row->setSpacing(12);
  auto* icon = new LucideIconView(lucide::folder, 22, tone::of(&AppThemeTokens::primary), this);
  row->addWidget(icon, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = new ToneText(purpose == DesktopDownloadPurpose::archive ? QStringLiteral("全部下载位置")
                                                                    : QStringLiteral("Lernio 单个下载位置"),
                        16, 500, tone::of(&AppThemeTokens::textPrimary), this);
  folderText_ = new ToneText(QString(), 13, 400, tone::of(&AppThemeTokens::textSecondary), this);
  folderText_->setObjectName(objectName() + QStringLiteral("-folder"));
  // Cutting the middle keeps both the start of the path and its last folder readable.
  folderText_->setElideMode(Qt::ElideMiddle);
  folderText_->setMaximumLines(1);
  texts->addWidget(title_);
  texts->addWidget(folderText_);
  row->addLayout(texts, 1);
  reset_ = new QPushButton(this);
  reset_->setObjectName(objectName() + QStringLiteral("-reset"));
  reset_->setCursor(Qt::PointingHandCursor);
  reset_->setFlat(true);
  reset_->setFixedHeight(32);
  row->addWidget(reset_, 0, Qt::AlignVCenter);

  // The returned task is dropped here and the coroutine runs on by itself, so nothing waits for it
  // when the row is destroyed.
  connect(this, &TapSurface::tapped, this, [this] { pick(); });
  connect(reset_, &QPushButton::clicked, this, [this] { reset(); });
  refresh();
}

void DownloadLocationRow::showEvent(QShowEvent* event) {
  TapSurface::showEvent(event);
  if (loadedOnce_) return;
  // Set before the load and never cleared, so hiding and showing the row again does not read the
  // folder again, even after a failed load.
  loadedOnce_ = true;
  load();
}

void DownloadLocationRow::changeEvent(QEvent* event) {
  TapSurface::changeEvent(event);
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::LanguageChange ||
      event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
    // The button's text and style sheet hold a finished translation and fixed colour names, so
    // they have to be built again when language or palette changes.
    refresh();
  }
}

void DownloadLocationRow::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  // The row is brought up to date before the signal, so a listener already sees the new state.
  refresh();
  emit busyChanged(busy);
}

void DownloadLocationRow::refresh() {
  const bool usable = isEnabled() && !busy_;
  setTappable(usable);
  reset_->setEnabled(usable);
  reset_->setText(translateAppText(this, QStringLiteral("恢复系统下载目录")));
  const AppThemeTokens tokens = appThemeTokensOf(this);
  reset_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0px 8px; margin: 0px; font-size: 14px; }"
                                       "QPushButton:disabled { color: %2; }")
                            .arg(tokens.primary.name(), tokens.textTertiary.name()));
  // A known folder wins over the busy text, so the old path stays visible while a new one is being
  // picked.
  if (folder_) {
    folderText_->setSourceText(QDir::toNativeSeparators(*folder_));
  } else {
    folderText_->setSourceText(busy_ ? QStringLiteral("正在读取…") : QStringLiteral("请选择下载文件夹"));
  }
}

QCoro::Task<void> DownloadLocationRow::chooseDownloadFolder(Operation operation, bool toastOnFailure) {
  if (busy_) co_return;
  QPointer<DownloadLocationRow> self(this);
  setBusy(true);
  bool failed = false;
  std::optional<QString> result;
  try {
    // Called inside the try, so an operation that throws before it returns a task is handled like
    // one that fails later.
    auto running = operation();
    result = co_await std::move(running);
  } catch (...) {
    failed = true;
  }
  // The row may have been deleted during the wait. No member may be touched between the co_await
  // and this check.
  if (!self) co_return;
  // A cancelled pick returns no value and leaves the folder as it was.
  if (result) folder_ = *result;
  if (failed && toastOnFailure) {
    showToast(this, QStringLiteral("下载位置不可用，请重新选择文件夹。"), ZotaToastKind::warning);
  }
  setBusy(false);
}

// pick, reset and load are plain functions on purpose: g++ 12 destroys the captures of a lambda made
// inside a coroutine and moved out twice.
QCoro::Task<void> DownloadLocationRow::pick() {
  if (!isEnabled()) return nothingToDo();
  // The services are copied into the operation, so it does not depend on the row, which may go
  // away while the dialog is open.
  Operation operation = [services = services_, purpose = purpose_] { return pickDownloadFolder(services, purpose); };
  return chooseDownloadFolder(std::move(operation));
}

QCoro::Task<void> DownloadLocationRow::reset() {
  if (!isEnabled()) return nothingToDo();
  // This lambda is itself a coroutine and reads its captures after it resumes. They stay alive
  // because chooseDownloadFolder() keeps the operation as its own parameter until the wait is
  // over.
  Operation operation = [services = services_, purpose = purpose_]() -> QCoro::Task<std::optional<QString>> {
    auto resetting = resetDownloadFolder(services, purpose);
    const QString folder = co_await std::move(resetting);
    co_return std::optional<QString>(folder);
  };
  return chooseDownloadFolder(std::move(operation));
}

// There is no isEnabled() check here, so a disabled row still loads and shows its folder.
QCoro::Task<void> DownloadLocationRow::load() {
  Operation operation = [services = services_, purpose = purpose_]() -> QCoro::Task<std::optional<QString>> {
    co_return std::optional<QString>(downloadFolderFor(services, purpose));
  };
  return chooseDownloadFolder(std::move(operation), false);
}

}  // namespace zota

#include "moc_download_location_row.cpp"
