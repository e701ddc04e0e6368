// The small controls of the assistant page: the send button, the pending attachment chip, the sidebar's
// resource preview and conversation rows, and the status band. Each draws what it is given and reports
// presses through signals; the page decides what they do. Colours are the page's tokens. UI thread only.
#pragma once

#include "app/assistant/resources/assistant_resource.h"
#include "app/assistant/service/assistant_references.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QString>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace zota {

class KitIconButton;
class ProgressSpinner;
class TranslatedText;

// One line of plain (untranslated) text, elided at the end to the width it is given.
class ElidedLineLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLineLabel(QWidget* parent = nullptr);
  void setFullText(const QString& text);
  const QString& fullText() const { return fullText_; }
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refit();
  QString fullText_;
};

class ComposerSendButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit ComposerSendButton(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {36, 36}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
};

// "已附加邮件" / "资源库引用 · 1.5 MB" ...: the kind line of a chip.
QString attachmentKindLine(const AssistantOutgoingAttachment& attachment);

class ComposerAttachmentChip : public QFrame {
  Q_OBJECT

 public:
  ComposerAttachmentChip(const AssistantOutgoingAttachment& attachment, bool removable, QWidget* parent = nullptr);
  QString kindLine() const;

 signals:
  void removeRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void restyle();
  AssistantOutgoingAttachment attachment_;
  QLabel* icon_ = nullptr;
  ElidedLineLabel* name_ = nullptr;
  ElidedLineLabel* kind_ = nullptr;
};

class ResourcePreviewRow : public QAbstractButton {
  Q_OBJECT

 public:
  explicit ResourcePreviewRow(const AssistantResource& resource, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AssistantResource resource_;
};

class AssistantStatusBanner : public QFrame {
  Q_OBJECT

 public:
  explicit AssistantStatusBanner(QWidget* parent = nullptr);
  void setMessage(const QString& message);
  QString message() const;

 signals:
  void closeRequested();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void restyle();
  TranslatedText* text_ = nullptr;
  KitIconButton* close_ = nullptr;
};

// One listed conversation: the title, then a spinner while a turn runs, else the menu with "删除对话",
// shown only while the row is hovered, focused or its menu is open (it stays operable while transparent).
class AssistantConversationRow : public QWidget {
  Q_OBJECT

 public:
  explicit AssistantConversationRow(const QString& id, QWidget* parent = nullptr);
  void setValues(const QString& title, bool selected, bool inFlight);
  const QString& conversationId() const { return id_; }
  bool isSelected() const { return selected_; }
  bool isInFlight() const { return inFlight_; }
  bool isMenuVisible() const { return hovered_ || focused_ || menuOpen_; }
  // The menu button's opacity target (1 or 0).
  qreal menuOpacity() const;

 signals:
  void tapped();
  void deleteRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void openMenu();
  void updateMenuFade();
  void restyleTitle();
  QString id_;
  bool selected_ = false;
  bool inFlight_ = false;
  bool hovered_ = false;
  bool focused_ = false;
  bool menuOpen_ = false;
  ElidedLineLabel* title_ = nullptr;
  KitIconButton* menu_ = nullptr;
  ProgressSpinner* spinner_ = nullptr;
  QGraphicsOpacityEffect* fade_ = nullptr;
  QVariantAnimation* fadeAnimation_ = nullptr;
};

}  // namespace zota
