/*
 * A push button that keeps its source label and shows the translation for its place in the widget
 * tree. Its style is exposed as a dynamic property, and a click runs the stored callback if there
 * is one.
 */
#include "app/ui/kit/zota_button.h"

#include "app/ui/text/app_text_scope.h"

#include <QEvent>

namespace zota {

namespace {

const char* kindName(ZotaButtonStyle style) {
  switch (style) {
    case ZotaButtonStyle::outlined:
      return "outlined";
    case ZotaButtonStyle::filled:
      return "filled";
    case ZotaButtonStyle::tonal:
      return "tonal";
    case ZotaButtonStyle::destructive:
      return "destructive";
    case ZotaButtonStyle::destructiveFilled:
      return "destructiveFilled";
    case ZotaButtonStyle::text:
      break;
  }
  // The text style breaks out of the switch to get here, so a value outside the enumerators gets
  // the same name.
  return "text";
}

}  // namespace

ZotaButton::ZotaButton(ZotaButtonStyle style, const QString& label, std::function<void()> onPressed, QWidget* parent)
    : QPushButton(parent), style_(style), label_(label), onPressed_(std::move(onPressed)) {
  setProperty("zotaButton", QString::fromLatin1(kindName(style)));
  setCursor(Qt::PointingHandCursor);
  connect(this, &QPushButton::clicked, this, [this] {
    if (onPressed_) onPressed_();
  });
  retranslate();
}

void ZotaButton::setLabel(const QString& label) {
  // Compares source texts, not the translation shown.
  if (label == label_) return;
  label_ = label;
  retranslate();
}

void ZotaButton::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  // A new parent can change which text scope applies, so the label is looked up again then too.
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) retranslate();
}

void ZotaButton::retranslate() {
  const QString shown = translateAppText(appTextOf(this), label_);
  if (text() != shown) setText(shown);
}

}  // namespace zota

#include "moc_zota_button.cpp"
