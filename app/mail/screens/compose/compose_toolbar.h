// The compose page's formatting controls: the wide toolbar above the editor, the compact bar below it
// with its "更多" menu, and the more panel, font picker and colour picker the toolbar opens. Every
// control turns into one editor command (or one of the compose page's own actions); nothing here edits
// the body. The wide toolbar is rebuilt, alone, each time the editor controller notifies, so highlights,
// font and size follow the latest formatting state. Pickers and the more panel open in a popup that
// closes before the choice is sent. UI thread only.
#pragma once

#include "app/mail/screens/compose/compose_toolbar_values.h"
#include "app/mail/screens/compose/mail_editor_controller.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace zota {

class ZotaMenuButton;
class ZotaRevealSearchField;

// What the compose page fills in.
struct ComposeToolbarInputs {
  MailEditorController* controller = nullptr;
  // Where commands go; none sends them to the controller's page.
  std::function<void(const EditorCommand&)> sendCommand;
  bool sending = false;
  ComposeSignature signature = ComposeSignature::none;
  std::function<void(ComposeSignature)> changeSignature;
  std::function<void()> askAssistant;
  std::function<void()> openLinkDialog;
  std::function<void()> addAttachment;
};

// A popup surface under (or above) a control; it deletes itself when it closes.
class ComposeToolbarPopup : public QFrame {
  Q_OBJECT

 public:
  ComposeToolbarPopup(QWidget* anchor, QWidget* content);
  void openAt(QWidget* anchor);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class FontFamilyPicker : public QWidget {
  Q_OBJECT

 public:
  FontFamilyPicker(std::optional<QString> current, std::function<void(const QString& value)> choose,
                   QWidget* parent = nullptr);
  ZotaRevealSearchField* searchField() const { return search_; }
  // The labels listed now, in order.
  QStringList listedLabels() const;

 private:
  void rebuildList(const QString& query);

  std::optional<QString> current_;
  std::function<void(const QString&)> choose_;
  ZotaRevealSearchField* search_;
  QWidget* list_;
  QVBoxLayout* listLayout_;
};

class TextColorPicker : public QWidget {
  Q_OBJECT

 public:
  explicit TextColorPicker(std::function<void(const EditorCommand&)> choose, QWidget* parent = nullptr);
  QLineEdit* hexInput() const { return hex_; }

 private:
  void refreshButtons();

  std::function<void(const EditorCommand&)> choose_;
  QLineEdit* hex_;
  QToolButton* textButton_;
  QToolButton* highlightButton_;
};

class MoreFormattingPanel : public QWidget {
  Q_OBJECT

 public:
  // `close` closes the more menu; it runs before every command is sent.
  MoreFormattingPanel(EditorFormatState state, std::function<void(const EditorCommand&)> send,
                      std::function<void()> close, QWidget* parent = nullptr);

 private:
  void addButton(const char* key, const char* label, const char* iconName, const char* command);
  void addMenu(const char* key, const char* label, const char* iconName, const QList<FormattingMenuItem>& items,
               bool enabled = true);

  std::function<void(const EditorCommand&)> send_;
  std::function<void()> close_;
  QHBoxLayout* row_;
};

class ComposeToolbar : public QWidget {
  Q_OBJECT

 public:
  explicit ComposeToolbar(ComposeToolbarInputs inputs, QWidget* parent = nullptr);

  void setSending(bool sending);
  void setSignature(ComposeSignature signature);
  // How many times the controls were built (each controller notice builds them again).
  int buildCount() const { return builds_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // The popup open now (font, colour or more), if any.
  ComposeToolbarPopup* openPopup() const { return popup_; }

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  void send(const EditorCommand& command);
  void openPopup(QWidget* anchor, QWidget* content);
  void closePopup();

  ComposeToolbarInputs inputs_;
  QScrollArea* scroll_;
  QWidget* signatureSlot_;
  QPointer<ComposeToolbarPopup> popup_;
  int builds_ = 0;
  bool rebuildQueued_ = false;
};

// The compact layout's bar: the attachment button and the "更多" menu.
class ComposeCompactToolbar : public QWidget {
  Q_OBJECT

 public:
  explicit ComposeCompactToolbar(ComposeToolbarInputs inputs, QWidget* parent = nullptr);

  void setSending(bool sending);
  void setSignature(ComposeSignature signature);
  ZotaMenuButton* moreButton() const { return more_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void choose(const QVariant& value);

  ComposeToolbarInputs inputs_;
  ZotaMenuButton* more_;
};

// Sends through the page's sender when it has one, else to the controller's page.
void sendComposeCommand(const ComposeToolbarInputs& inputs, const EditorCommand& command);

}  // namespace zota
