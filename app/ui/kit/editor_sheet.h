// The editor sheet: on the app's sheet colour, padding 16 left and right and 4 at the top, a
// ZotaSheetHeader (compact chrome, the title, the action as trailing view, showClose), a gap of 12 and a
// vertical scroll view (bottom padding 24) holding the body. avoidKeyboard is kept for the bottom-sheet
// form; the desktop has no on-screen keyboard inset, so it adds no padding here. The object name is the
// key. UI thread only.
#pragma once

#include <QWidget>

class QScrollArea;

namespace zota {

class PrimaryActionButton;
class ZotaSheetHeader;

struct EditorSheetOptions {
  QString key;
  bool compactChrome = false;
  QString title;
  PrimaryActionButton* action = nullptr;
  QWidget* body = nullptr;
  bool showClose = true;
  bool avoidKeyboard = false;
};

class EditorSheet : public QWidget {
  Q_OBJECT

 public:
  explicit EditorSheet(EditorSheetOptions options, QWidget* parent = nullptr);

  ZotaSheetHeader* header() const { return header_; }
  PrimaryActionButton* action() const { return action_; }
  QWidget* body() const { return body_; }
  QScrollArea* scrollArea() const { return scroll_; }
  bool avoidsKeyboard() const { return avoidKeyboard_; }

  // The whole body's height, not the scroll view's own capped hint: a modal lets the sheet grow to its
  // limit before the body scrolls.
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ZotaSheetHeader* header_;
  PrimaryActionButton* action_;
  QWidget* body_;
  QScrollArea* scroll_;
  bool avoidKeyboard_;
};

}  // namespace zota
