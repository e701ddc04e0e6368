// A small choice dialog: a title, an optional message and a row of buttons at the right (a column of whole
// buttons when their texts do not fit side by side), each closing the dialog with its own answer. It opens
// as the standard dialog route (showZotaDialogRoute) on the root navigator; dismissing it (barrier, back)
// answers no value. Confirmations ("取消" / "删除") and notices
// with one button use it. Texts are source texts, translated where shown. UI thread only.
#pragma once

#include "app/ui/kit/zota_button.h"

#include <QCoroTask>
#include <QList>
#include <QVariant>
#include <QWidget>

#include <optional>

namespace zota {

class Route;

struct ZotaChoiceButton {
  QString label;
  QVariant answer;
  ZotaButtonStyle style = ZotaButtonStyle::text;
  bool enabled = true;
  QString key;  // the button's name after the dialog's key and "-"; empty: its index
};

struct ZotaChoiceDialogSpec {
  QString key;  // the dialog's object name; its buttons are key + "-" + their key or index
  QString title;
  std::optional<QString> message;
  QList<ZotaChoiceButton> buttons;
  int maxWidth = 400;
};

// The dialog's content (a surface of its own), for callers that route it themselves.
QWidget* makeZotaChoiceDialog(const ZotaChoiceDialogSpec& spec, const QWidget* context);
Route* showZotaChoiceDialog(const ZotaChoiceDialogSpec& spec, QWidget* context);
// The chosen button's answer; no value when dismissed.
QCoro::Task<QVariant> askZotaChoice(ZotaChoiceDialogSpec spec, QWidget* context);

}  // namespace zota
