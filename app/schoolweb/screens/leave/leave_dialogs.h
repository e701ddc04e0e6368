// The leave page's small dialogs (course removal, missing content, the school's confirmation, success):
// a title, lines, and one or two buttons on the app's dialog surface. The school's own texts go in with
// `translated` false and are shown as they came. UI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace zota {

struct LeaveDialogText {
  QString text;
  bool translated = true;
};

struct LeaveDialogSpec {
  QString key;  // object name of the dialog
  LeaveDialogText title;
  QList<LeaveDialogText> lines;
  LeaveDialogText cancel;   // empty: no cancel button
  LeaveDialogText confirm;  // the filled button
  int width = 400;
  bool scrollingLines = false;
};

// The dialog's content; `answer` gets false for the cancel button and true for the confirm one.
QWidget* leaveDialog(const LeaveDialogSpec& spec, std::function<void(bool)> answer);

}  // namespace zota
