// The software update modal ("软件更新", frame key "app-update-modal") and its parts.
//
// showSoftwareUpdateModal opens it on the root navigator unless one is already open (the service's open
// flag spans the modal's life, so the notice layer and the settings row never stack two): 620 x 520 at
// most, neither dismissible by the barrier nor draggable. Its content is rebuilt whenever the service
// notifies. While a mandatory offer is active the title is "必须更新", there is no close button and the
// route refuses to pop (Escape does nothing); otherwise it may close. It closes itself once a modal that
// showed a mandatory offer no longer has one, or when a new check found nothing (upToDate), as soon as no
// check is running.
//
// On the desktop accepting an offer opens its download page in the system browser; the store and
// in-app install texts of other platforms never appear. UI thread only.
#pragma once

#include "app/settings/app_update_service.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace zota {

class LucideIconView;
class ProgressSpinner;
class Route;
class TranslatedText;

// A bordered box with the installed version, an arrow and the offer's key: side by side when both fit
// into half of (width - 18), stacked otherwise; only the offer's key, bold and centred, when the installed
// text is blank or absent.
class UpdateVersionHeader : public QWidget {
  Q_OBJECT

 public:
  UpdateVersionHeader(std::optional<QString> installedVersionText, const UpdateOffer& offer, QWidget* parent = nullptr);

  bool showsInstalledVersion() const { return installed_ != nullptr; }
  bool isStacked() const { return stackedAt(width()); }
  QString offeredText() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  bool stackedAt(int width) const;
  void place();

  QLabel* installed_ = nullptr;
  QLabel* offered_;
  LucideIconView* arrow_ = nullptr;
  bool stacked_ = false;
};

// A row: a 20 px spinner while busy, else the icon (information by default) at 20 px; a gap; the text.
class UpdateStatusNotice : public QWidget {
  Q_OBJECT

 public:
  UpdateStatusNotice(const QString& text, std::optional<char32_t> icon, bool busy, QWidget* parent = nullptr);

  bool isBusy() const { return spinner_ != nullptr; }
  TranslatedText* text() const { return text_; }
  LucideIconView* icon() const { return icon_; }

 private:
  ProgressSpinner* spinner_ = nullptr;
  LucideIconView* icon_ = nullptr;
  TranslatedText* text_;
};

// The body: version header (with an offer), mandatory reason, the mandatory-from line of an offer not yet
// mandatory, the release notes (English ones in the English UI when there are any) and the status line.
class UpdateDialogBody : public QWidget {
  Q_OBJECT

 public:
  UpdateDialogBody(const UpdateCheckState& state, const std::optional<UpdateOffer>& offer,
                   std::optional<QString> installedVersionText, bool inAppInstallSupported, QWidget* parent = nullptr);

  UpdateVersionHeader* header() const { return header_; }
  UpdateStatusNotice* status() const { return status_; }
  // The status line's source text for a state; empty when the state shows none.
  static QString statusTextFor(const UpdateCheckState& state);

 private:
  UpdateVersionHeader* header_ = nullptr;
  UpdateStatusNotice* status_ = nullptr;
};

// The buttons for the state, right-aligned and wrapping, 8 px apart: available "稍后" (unless mandatory;
// closes) and "前往官网下载"; failed "重试"; with any button and a mandatory offer "重新检查" after them.
class UpdateActionBar : public QWidget {
  Q_OBJECT

 public:
  UpdateActionBar(AppUpdateService* service, const UpdateCheckState& state, QWidget* parent = nullptr);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  int buttonCount() const { return int(buttons_.size()); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int place(int width, bool apply) const;

  QList<QWidget*> buttons_;
};

// The dialog's actions. recheckUpdate joins a running check. openUpdateWebsite closes the modal holding
// `modalContext` when the page opened and no mandatory offer is active. retryUpdateStep repeats the
// failed state's step.
QCoro::Task<AppUpdateCheckOutcome> recheckUpdate(AppUpdateService* service);
void openUpdateWebsite(AppUpdateService* service, QWidget* modalContext);
void retryUpdateStep(AppUpdateService* service, QWidget* modalContext);

// Opens the modal over `context`'s root navigator; none when one is already open. The route completes
// when it closes.
Route* showSoftwareUpdateModal(QWidget* context, AppUpdateService* service,
                               std::optional<QString> installedVersionText = std::nullopt);

}  // namespace zota
