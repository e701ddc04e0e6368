// ToastMessenger: the snack-bar interface over a page, turning every snack-bar request into the app's
// toast (toast.h) whose kind follows the words of the request's text (toastKindForText).
//
// A request is read for its content control and its display time only. The text of the content:
// a TranslatedText gives its source text; a label its text (the plain text when it holds rich text); a
// read-only rich text view its plain text; a widget laid out as a row or column (QBoxLayout) the texts of
// its children, empty ones dropped, joined with one blank; anything else "操作状态已更新". A messenger has
// no state beyond its page; make one per message. UI thread only.
#pragma once

#include "app/ui/notices/toast.h"

#include <QPointer>
#include <QWidget>

#include <chrono>

namespace zota {

struct SnackBarRequest {
  // The content control; the request does not own it (it may be a temporary on the caller's stack).
  const QWidget* content = nullptr;
  std::chrono::milliseconds duration = kDefaultToastDuration;
};

// The text the rules above give for a control.
QString textOfWidget(const QWidget* widget);

class ToastMessenger {
 public:
  explicit ToastMessenger(QWidget* context) : context_(context) {}

  // Shows the request's text as a toast of the text's kind for the request's duration, without action.
  void showSnackBarAsToast(const SnackBarRequest& request) const;
  // The common case: a text shown for 4 s.
  void showText(const QString& text, std::chrono::milliseconds duration = kDefaultToastDuration) const;
  // Hides the context's toast with its exit animation.
  void hideCurrentToast() const;

 private:
  QPointer<QWidget> context_;
};

}  // namespace zota
