// The centred block of every empty, error and loading state, and its three uses.
//
// IconNotice: 24 px padding around a centred column of minimum height: the leading view; 12; the title
// (small title style, centred, at most 4 lines); when given, 8 and the message (medium body style,
// centred, at most 8 lines); when given, 16 and the action in a box at least 48 × 48.
// LoadingStateView: a 28 × 28 CenteredSpinner leads. StatusMessageView (the error state): the alert icon
// (light weight, 32 px, danger colour). EmptyStateView: the inbox icon in the tertiary text colour.
// Texts are source texts, shown translated. UI thread only.
#pragma once

#include <QWidget>

namespace zota {

class TranslatedText;

class IconNotice : public QWidget {
  Q_OBJECT

 public:
  IconNotice(QWidget* leading, const QString& title, const QString& message = {}, QWidget* action = nullptr,
             QWidget* parent = nullptr);

  QWidget* leading() const { return leading_; }
  TranslatedText* titleText() const { return title_; }
  // nullptr when there is no message.
  TranslatedText* messageText() const { return message_; }
  QWidget* action() const { return action_; }

 private:
  QWidget* leading_;
  TranslatedText* title_;
  TranslatedText* message_ = nullptr;
  QWidget* action_;
};

class LoadingStateView : public IconNotice {
  Q_OBJECT

 public:
  explicit LoadingStateView(const QString& title, QWidget* parent = nullptr);
};

class StatusMessageView : public IconNotice {
  Q_OBJECT

 public:
  explicit StatusMessageView(const QString& title, const QString& message = {}, QWidget* action = nullptr,
                             QWidget* parent = nullptr);
};

class EmptyStateView : public IconNotice {
  Q_OBJECT

 public:
  explicit EmptyStateView(const QString& title, const QString& message = {}, QWidget* action = nullptr,
                          QWidget* parent = nullptr);
};

}  // namespace zota
