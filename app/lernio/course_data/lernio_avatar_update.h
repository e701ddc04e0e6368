// The course-platform profile picture: the profile read of the settings row, whether the site lets the
// picture be changed, and the upload of a new one (a draft area, the JPEG into it, "core_user_update_picture").
//
// updateLernioAvatar runs one upload per controller at a time ("头像正在更新" for a second), bound to the
// login generation: an upload that finishes after the session changed fails with "登录状态已变化，请重试。".
// Every failure is a MoodleApiException that is not retryable. UI thread only.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/lernio/course_data/course_data_reads.h"

#include <QByteArray>
#include <QCoroTask>

namespace zota {

inline constexpr qint64 kAvatarJpegLimit = 786432;

// A signed-in login whose site information allows uploads and offers both "core_user_update_picture" and
// "core_files_get_unused_draft_itemid".
bool hasLernioFunctions(const SchoolSessionController& controller);
// The full name and picture of the signed-in user, under the session rules.
QCoro::Task<LernioProfile> fetchLernioProfile(SchoolSessionController& controller);

// The web-service sequence with the login's token. MoodleCapabilityException when the client holds another
// token or the site lacks the right or a function; "头像图片过大" for 0 or more than 786,432 bytes;
// "Lernio未接受头像更新" unless "success" reads true; "头像更新未被Lernio完整接受" with warnings.
QCoro::Task<void> uploadLernioAvatar(MoodleClient& client, QByteArray jpeg, QString token);
QCoro::Task<void> updateLernioAvatar(SchoolSessionController& controller, QByteArray jpeg);
bool isLernioAvatarUpdateRunning(const SchoolSessionController& controller);

}  // namespace zota
