/*
 * Shows the account's course-platform picture and name in a row, and lets a click on the row
 * replace the picture. loadLernioAvatar() fetches the profile into profile_ and decoded_, and
 * refresh() derives everything visible from those fields, busy_ and loadError_.
 * pickAndUpdateAvatar() runs the whole change in sequence: pick a file, prepare it on a worker
 * thread, crop, upload, then load again. Both are coroutines that may resume after the widget is
 * gone, so they test an alive guard after each wait before touching it.
 */
#include "app/lernio/screens/lernio_avatar_update_row.h"

#include "app/community/avatar/community_avatar_view.h"
#include "app/lernio/client/moodle_api_exception.h"
#include "app/lernio/course_data/lernio_avatar_update.h"
#include "app/lernio/screens/avatar_crop_dialog.h"
#include "app/lernio/screens/avatar_image_preparation.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/notices/toast.h"
#include "app/ui/state/alive_guard.h"
#include "app/ui/theme/app_theme.h"
#include "plugins/file_selector/file_selector_service.h"

#include <QCoroFuture>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace zota {

namespace {

// In logical pixels, and shared by both avatars so that the row keeps its layout when one replaces
// the other.
constexpr int kPictureSide = 56;

// What the worker thread hands back. A failure travels as a flag and is turned into an exception
// again on the UI thread.
struct Prepared {
  QImage image;
  bool failed = false;
};

// Without a signed-in account the public avatar is looked up under the fixed owner "local".
QString ownerOf(const SchoolSessionController& controller) {
  return controller.currentAccount().value_or(QStringLiteral("local"));
}

}  // namespace

LernioAvatarPicture::LernioAvatarPicture(QWidget* parent) : QWidget(parent) {
  setFixedSize(kPictureSide, kPictureSide);
  setObjectName(QStringLiteral("lernio-avatar-picture"));
}

void LernioAvatarPicture::setPicture(QImage picture) {
  picture_ = std::move(picture);
  update();
}

// Draws in device pixels to stay sharp on dense screens. At a ratio of 1.5 the picture is made 56
// × 1.5 = 84 pixels wide with a corner value of 21, and marking it with the ratio makes it cover
// 56 logical pixels again.
void LernioAvatarPicture::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  const qreal ratio = devicePixelRatioF();
  QImage out = roundedCoverPicture(picture_, qRound(kPictureSide * ratio), 14 * ratio);
  out.setDevicePixelRatio(ratio);
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), out);
}

LernioAvatarUpdate::LernioAvatarUpdate(SchoolSessionController& controller, Sources sources, QWidget* parent)
    : QWidget(parent), controller_(controller), sources_(std::move(sources)) {
  setObjectName(QStringLiteral("lernio-avatar-update"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* row = new QWidget(this);
  row->setObjectName(QStringLiteral("lernio-avatar-row"));
  row->setCursor(Qt::PointingHandCursor);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(16, 10, 16, 10);
  line->setSpacing(14);
  picture_ = new LernioAvatarPicture(row);
  line->addWidget(picture_);
  // Takes the same place in the row as the picture above; refresh() shows exactly one of the two.
  publicAvatar_ = new PublicAvatarView({sources_.preferences, sources_.makeCommunityClient, sources_.images},
                                       ownerOf(controller_), kPictureSide, row);
  publicAvatar_->setObjectName(QStringLiteral("lernio-avatar-public"));
  line->addWidget(publicAvatar_);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* title = new ToneText(QStringLiteral("Lernio头像"), 16, 500, tone::of(&AppThemeTokens::textPrimary), row);
  title->setObjectName(QStringLiteral("lernio-avatar-title"));
  texts->addWidget(title);
  subtitle_ = new ToneText(QString(), 13, 400, tone::of(&AppThemeTokens::textSecondary), row);
  subtitle_->setObjectName(QStringLiteral("lernio-avatar-name"));
  // The line shows a person's name, which is data and not interface text, so it must not be
  // translated.
  subtitle_->setTranslated(false);
  texts->addWidget(subtitle_);
  line->addLayout(texts, 1);
  column->addWidget(row);
  bar_ = new LoadingBar(this, 2);
  bar_->setObjectName(QStringLiteral("lernio-avatar-busy"));
  column->addWidget(bar_);
  retry_ = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("头像读取失败"), [this] { loadLernioAvatar(); }, this);
  retry_->setObjectName(QStringLiteral("lernio-avatar-retry"));
  auto* retryBox = new QHBoxLayout();
  retryBox->setContentsMargins(0, 0, 16, 0);
  retryBox->addWidget(retry_, 0, Qt::AlignLeft);
  column->addLayout(retryBox);
  note_ = new ToneText(QStringLiteral("学校当前未开放头像修改"), 13, 400, tone::of(&AppThemeTokens::textTertiary), this);
  note_->setObjectName(QStringLiteral("lernio-avatar-closed"));
  note_->setWordWrap(true);
  auto* noteBox = new QHBoxLayout();
  noteBox->setContentsMargins(16, 4, 16, 12);
  noteBox->addWidget(note_);
  column->addLayout(noteBox);
  // The session can change while the row is open, which affects the public avatar's owner, the
  // fallback name and whether changes are possible. With `this` as context, the connection ends
  // with the widget.
  connect(&controller_, &SchoolSessionController::changed, this, [this] {
    publicAvatar_->setOwner(ownerOf(controller_));
    refresh();
  });
  // Needs all the child widgets created above. It gives the row a complete first state, which
  // stays until the load started next comes back.
  refresh();
  loadLernioAvatar();
}

bool LernioAvatarUpdate::showsLoadedPicture() const { return !decoded_.isNull(); }

// Sets every visible part from the fields, so code that changes a field only has to call this
// afterwards. The name comes from the loaded profile, or from the login record until there is one;
// with neither, the line is hidden.
void LernioAvatarUpdate::refresh() {
  picture_->setPicture(decoded_);
  picture_->setVisible(!decoded_.isNull());
  publicAvatar_->setVisible(decoded_.isNull());
  QString name;
  if (profile_) {
    name = profile_->displayName;
  } else if (const MoodleLoginRecord& record = controller_.loginResult()) {
    name = record->displayName;
  }
  subtitle_->setSourceText(name);
  subtitle_->setVisible(!name.isEmpty());
  bar_->setVisible(busy_);
  retry_->setVisible(loadError_.has_value());
  note_->setVisible(!hasLernioFunctions(controller_));
  emit stateChanged();
}

// Handles its own failures: a failed load sets loadError_, which brings up the retry button, and
// leaves an earlier profile and picture in place.
QCoro::Task<void> LernioAvatarUpdate::loadLernioAvatar() {
  AliveGuard alive(this);
  try {
    QCoro::Task<LernioProfile> loading = fetchLernioProfile(controller_);
    const LernioProfile profile = co_await std::move(loading);
    if (!alive) co_return;
    profile_ = profile;
    // Missing bytes and bytes that cannot be decoded both give a null image, and refresh() then
    // shows the public avatar.
    decoded_ = profile.picture ? QImage::fromData(*profile.picture) : QImage();
    // A good load ends the failure the retry button speaks of.
    loadError_.reset();
  } catch (const std::exception&) {
    if (!alive) co_return;
    loadError_ = QStringLiteral("头像读取失败");
  }
  refresh();
}

void LernioAvatarUpdate::mouseReleaseEvent(QMouseEvent* event) {
  QWidget* row = findChild<QWidget*>(QStringLiteral("lernio-avatar-row"));
  // The row is a direct child, so its geometry is in the same coordinates as the event's position.
  // Releases over the retry button or the note fall outside it and start nothing.
  if (event->button() == Qt::LeftButton && row && row->geometry().contains(event->position().toPoint()) && !busy_) {
    pickAndUpdateAvatar();
  }
  QWidget::mouseReleaseEvent(event);
}

QCoro::Task<void> LernioAvatarUpdate::pickAndUpdateAvatar() {
  AliveGuard alive(this);
  // Repeats the mouse handler's test, so that a direct call cannot start a second change either.
  if (busy_) co_return;
  if (!hasLernioFunctions(controller_)) {
    showToast(this, QStringLiteral("学校当前未开放头像修改"));
    co_return;
  }
  // Set only after the early exits, which therefore have nothing to undo. From here on, each path
  // on which the widget survives reaches the reset at the end.
  busy_ = true;
  refresh();
  try {
    std::optional<QStringList> paths;
    // Without a picker `paths` stays empty, and the run ends silently, just as it does when no
    // file is chosen.
    if (sources_.picker) {
      QCoro::Task<std::optional<QStringList>> picking = sources_.picker->getOpenFilePaths(QStringLiteral("选择头像图片"));
      paths = co_await std::move(picking);
    }
    if (!alive) co_return;
    if (paths && !paths->isEmpty()) {
      const QString path = paths->first();
      // Keeps the work on the image file off the UI thread. The lambda owns a copy of the path and
      // uses nothing of the widget, so it may finish after the widget is gone.
      QFuture<Prepared> preparing = QtConcurrent::run([path] {
        try {
          return Prepared{prepareAvatarImage(path), false};
        } catch (const std::exception&) {
          return Prepared{QImage(), true};
        }
      });
      const Prepared prepared = co_await preparing;
      if (!alive) co_return;
      // Sends a refused picture through the handlers below, so it ends in a message and a cleared
      // busy state like other failures.
      if (prepared.failed) throw FormatError(QStringLiteral("Avatar image refused"));
      QCoro::Task<std::optional<QByteArray>> cropping = AvatarCropDialog::show(this, prepared.image);
      const std::optional<QByteArray> bytes = co_await std::move(cropping);
      if (!alive) co_return;
      // No bytes means the crop dialog gave no picture; nothing is uploaded and no message
      // appears.
      if (bytes) {
        QCoro::Task<void> updating = updateLernioAvatar(controller_, *bytes);
        co_await std::move(updating);
        if (!alive) co_return;
        // Fetches the picture back from the platform, so the row shows what is stored there and
        // not the local crop. If this load fails, the retry button appears, but the success
        // message still follows because the upload itself went through.
        QCoro::Task<void> reloading = loadLernioAvatar();
        co_await std::move(reloading);
        if (!alive) co_return;
        showToast(this, QStringLiteral("Lernio头像已更新"));
      }
    }
  } catch (const MoodleApiException& error) {
    // The message is attached to this widget, so it is skipped when the exception arrives after
    // the widget's end.
    if (alive) showToast(this, error.text());
  } catch (const std::exception&) {
    if (alive) showToast(this, QStringLiteral("头像更新未确认，请刷新查看后重试"));
  }
  if (!alive) co_return;
  // Reached after success, cancellation and failure alike; it hides the loading bar and lets the
  // row be clicked again.
  busy_ = false;
  refresh();
}

}  // namespace zota

#include "moc_lernio_avatar_update_row.cpp"
