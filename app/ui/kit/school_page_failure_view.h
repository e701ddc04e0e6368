// The load-failure view of the school pages: centred, with 24 px padding, a StatusMessageView titled
// "学校页面加载失败" whose message is the error's own user-facing text when the error is one of the app's
// area errors (zota::Error, but not the English FormatError / StateError texts), else the generic
// "学校页面加载失败，请检查网络后重试。", and a "重试" button with the refresh icon that emits retryRequested.
#pragma once

#include <QWidget>

#include <exception>

class QPushButton;

namespace zota {

class StatusMessageView;

class SchoolPageFailureView : public QWidget {
  Q_OBJECT

 public:
  explicit SchoolPageFailureView(std::exception_ptr error, QWidget* parent = nullptr);

  // The source text shown as the message for the error.
  static QString messageFor(std::exception_ptr error);

  StatusMessageView* statusView() const { return view_; }
  QPushButton* retryButton() const { return retry_; }

 signals:
  void retryRequested();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  StatusMessageView* view_;
  QPushButton* retry_;
};

}  // namespace zota
