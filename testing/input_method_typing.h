// Typing as a student types Chinese: the input method's preedit, then its commit, to the focused field.
// QTest's key clicks carry Latin-1 only.
#pragma once

#include <QApplication>
#include <QInputMethodEvent>
#include <QString>
#include <QWidget>

namespace zota::testing {

inline void typeThroughInputMethod(QWidget* field, const QString& text) {
  QInputMethodEvent preedit(text, {});
  QApplication::sendEvent(field, &preedit);
  QInputMethodEvent commit;
  commit.setCommitString(text);
  QApplication::sendEvent(field, &commit);
}

}  // namespace zota::testing
