// RecipientField: one recipient line of the compose page (To, Cc or Bcc) — the label, the chips and then
// the input wrapping beside it, and the page's trailing control — with its suggestion panel: a top-level
// popup under the field that never takes the focus, so a tap on it does not count as outside the field.
// What it shows and does lives in RecipientFieldState; this is its view. An event filter on the input
// follows the input method's preedit (composing), the arrow keys and the focus. UI thread only.
#pragma once

#include "app/mail/screens/compose/recipient_field_state.h"

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace zota {

class ChipFlowLayout;
class LoadingBar;
class TeacherAvatarCache;

// One suggestion: a 36 px avatar of "name <address>", the name (weight 600) and the address in the
// secondary colour on one line each, the detail under them; the highlighted row on the selection tint.
class RecipientSuggestionRow : public QAbstractButton {
  Q_OBJECT

 public:
  RecipientSuggestionRow(const PublicDirectoryEntry& entry, bool highlighted, TeacherAvatarCache* photos,
                         const QWidget* themeSource, QWidget* parent = nullptr);
  bool isHighlighted() const { return highlighted_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  static constexpr int kAvatarSize = 36;
  static constexpr int kHorizontalPadding = 12;
  static constexpr int kVerticalPadding = 6;
  static constexpr int kTextStart = kHorizontalPadding + kAvatarSize + 10;
  static constexpr int kNameGap = 6;
  static constexpr int kLineGap = 1;
  // The widths the name, the address and the detail are cut to.
  static constexpr int kNameWidth = 180;
  static constexpr int kAddressWidth = 220;
  static constexpr int kDetailWidth = 400;

  QFont nameFont() const;
  int textHeight() const;

  bool highlighted_;
  QPointer<const QWidget> themeSource_;
  QString name_;
  QString address_;
  QString detail_;
  QWidget* avatar_;
};

class RecipientField : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    RecipientsTextController* pageText = nullptr;  // required
    RecipientSuggester* suggester = nullptr;        // required
    QString label;                                  // "收件人", "抄送" or "密送"
    QString inputKey;                               // the input's object name
    TeacherAvatarCache* photos = nullptr;
    bool wide = true;
    bool autofocus = false;
    QWidget* trailing = nullptr;
    Sleeper* sleeper = nullptr;  // times the remote search; null: systemSleeper()
  };

  explicit RecipientField(Options options, QWidget* parent = nullptr);
  ~RecipientField() override;

  RecipientFieldState& state() { return *state_; }
  QLineEdit* input() const { return input_; }
  QFrame* panel() const { return panel_; }
  QList<RecipientSuggestionRow*> suggestionRows() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void rebuild();
  void rebuildChips();
  void rebuildPanel();
  void placePanel();

  Options options_;
  std::unique_ptr<RecipientFieldState> state_;
  ChipFlowLayout* chips_ = nullptr;  // the chips, then the input
  QList<QPointer<QWidget>> chipWidgets_;
  QLabel* label_ = nullptr;
  QLineEdit* input_ = nullptr;
  QFrame* panel_ = nullptr;  // top-level, owned here
  QVBoxLayout* rows_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  LoadingBar* loadingBar_ = nullptr;
  QPushButton* retry_ = nullptr;
  bool writingInput_ = false;
};

}  // namespace zota
