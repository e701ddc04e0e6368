// LernioAvatarUpdate: the course-platform avatar row of "个性化". It shows the loaded picture (56 px, cut to
// cover the square with 14 px corners) or, without one or when it does not decode, the user's public avatar;
// "Lernio头像" with the loaded full name (before a load: the login's name); a 2 px bar while an update runs,
// when taps do nothing; a retry button after a failed load, gone after a good one; and the note
// "学校当前未开放头像修改" while the site does not allow the change.
//
// A tap picks an image (the file selector), prepares it off the UI thread, crops it in AvatarCropDialog and
// uploads it; then the profile is read again. Failures are toasts; closing the dialog ends quietly. UI thread.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/community/avatar/public_avatar.h"
#include "app/lernio/course_data/course_data_reads.h"

#include <QCoroTask>
#include <QImage>
#include <QWidget>

#include <optional>

namespace zota {

namespace plugins {
class FileSelectorService;
}

class CommunityAvatarImages;
class LoadingBar;
class ToneText;
class ZotaButton;

class LernioAvatarPicture : public QWidget {
  Q_OBJECT

 public:
  explicit LernioAvatarPicture(QWidget* parent = nullptr);
  void setPicture(QImage picture);
  const QImage& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
};

class LernioAvatarUpdate : public QWidget {
  Q_OBJECT

 public:
  struct Sources {
    plugins::FileSelectorService* picker = nullptr;
    PreferencesStore* preferences = nullptr;  // for the public avatar
    CommunityClientFactory makeCommunityClient;
    CommunityAvatarImages* images = nullptr;
  };

  LernioAvatarUpdate(SchoolSessionController& controller, Sources sources, QWidget* parent = nullptr);

  const std::optional<LernioProfile>& profile() const { return profile_; }
  bool isBusy() const { return busy_; }
  const std::optional<QString>& loadError() const { return loadError_; }
  // Whether the loaded picture is what the row shows (else the public avatar).
  bool showsLoadedPicture() const;
  PublicAvatarView* publicAvatar() const { return publicAvatar_; }

  QCoro::Task<void> loadLernioAvatar();
  QCoro::Task<void> pickAndUpdateAvatar();

 signals:
  void stateChanged();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void refresh();

  SchoolSessionController& controller_;
  Sources sources_;
  std::optional<LernioProfile> profile_;
  bool busy_ = false;
  std::optional<QString> loadError_;
  QImage decoded_;
  LernioAvatarPicture* picture_ = nullptr;
  PublicAvatarView* publicAvatar_ = nullptr;
  ToneText* subtitle_ = nullptr;
  LoadingBar* bar_ = nullptr;
  ZotaButton* retry_ = nullptr;
  ToneText* note_ = nullptr;
};

}  // namespace zota
