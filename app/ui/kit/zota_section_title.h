// A section heading, marked as a header for accessibility: 8 px vertical padding, the title in the
// small title style (at most 2 lines) taking the width, and when given 8 and a trailing view
// right-aligned in a box at least 48 × 48. The title is a source text.
#pragma once

#include <QWidget>

namespace zota {

class TranslatedText;

class ZotaSectionTitle : public QWidget {
  Q_OBJECT

 public:
  explicit ZotaSectionTitle(const QString& title, QWidget* trailing = nullptr, QWidget* parent = nullptr);
  TranslatedText* titleText() const { return title_; }

 private:
  TranslatedText* title_;
};

}  // namespace zota
