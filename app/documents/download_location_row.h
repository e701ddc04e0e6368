// DownloadLocationRow: the setting row of one purpose's download folder (course pack sheet).
//
// Key "download-directory-" + purpose name. It shows its title ("Lernio 单个下载位置" or "全部下载位置") and
// the folder in effect: loaded when first shown (a failure then shows nothing), replaced by a picked or
// reset folder; "正在读取…" while an operation runs and nothing is known yet, "请选择下载文件夹" when no
// folder is known. Tapping the row picks a folder; "恢复系统下载目录" resets it. Both wait while an
// operation runs or the row is disabled; a second start while busy does nothing. A failed pick or reset
// shows the warning toast "下载位置不可用，请重新选择文件夹。". UI thread only.
#pragma once

#include "app/documents/download_services.h"
#include "app/documents/platform_action_error.h"
#include "app/ui/kit/tap_surface.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class QPushButton;

namespace zota {

class ToneText;

class DownloadLocationRow : public TapSurface {
  Q_OBJECT

 public:
  using Operation = std::function<QCoro::Task<std::optional<QString>>()>;

  DownloadLocationRow(DownloadServices services, DesktopDownloadPurpose purpose, QWidget* parent = nullptr);

  DesktopDownloadPurpose purpose() const { return purpose_; }
  bool isBusy() const { return busy_; }
  const std::optional<QString>& folder() const { return folder_; }
  ToneText* titleText() const { return title_; }
  ToneText* folderText() const { return folderText_; }
  QPushButton* resetButton() const { return reset_; }

  // Runs the operation for the row: nothing while busy; the returned folder is shown; a failure shows
  // the warning toast when toastOnFailure is set.
  QCoro::Task<void> chooseDownloadFolder(Operation operation, bool toastOnFailure = true);
  QCoro::Task<void> pick();
  QCoro::Task<void> reset();
  QCoro::Task<void> load();

 signals:
  void busyChanged(bool busy);

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void setBusy(bool busy);
  void refresh();

  DownloadServices services_;
  DesktopDownloadPurpose purpose_;
  bool busy_ = false;
  bool loadedOnce_ = false;
  std::optional<QString> folder_;
  ToneText* title_;
  ToneText* folderText_;
  QPushButton* reset_;
};

}  // namespace zota
