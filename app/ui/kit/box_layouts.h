// Box layouts installed on a widget with their margins and spacing set in one call, as the review
// sections build their rows and columns.
#pragma once

#include <QHBoxLayout>
#include <QMargins>
#include <QVBoxLayout>

namespace zota {

inline QVBoxLayout* columnLayout(QWidget* widget, QMargins margins, int spacing) {
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(margins);
  layout->setSpacing(spacing);
  return layout;
}

inline QHBoxLayout* rowLayout(QWidget* widget, int spacing) {
  auto* layout = new QHBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

}  // namespace zota
