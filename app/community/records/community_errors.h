// The errors of the community clients. Their texts are user-facing and shown as they are (translated).
#pragma once

#include "app/base/errors.h"

namespace zota {

// A landmark community answer other than 200: the status and the table's message, nothing else.
class CommunityException : public Error {
 public:
  CommunityException(int status, QString message) : Error(std::move(message)), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// Every failure of the teacher reviews a user sees: one message.
class TeacherReviewException : public Error {
 public:
  using Error::Error;
};

// The review was saved from another device since it was read.
class TeacherReviewConflictException : public TeacherReviewException {
 public:
  TeacherReviewConflictException() : TeacherReviewException(QStringLiteral("评价已在其他设备修改，请刷新后重试。")) {}
};

// Reviewing is suspended for this user (until a time, when the back end names one).
class TeacherReviewSuspendedException : public TeacherReviewException {
 public:
  using TeacherReviewException::TeacherReviewException;
};

}  // namespace zota
