// An inline notice without a background of its own: 12 px padding around a top-aligned row of the icon
// (the kind's default when none is given) in the kind's foreground colour, 12, the text (medium body
// style in the text colour, at most 8 lines) taking the rest, and when given 8 and the action in a box
// at least 48 × 48. The text is a source text. UI thread only.
#pragma once

#include "app/ui/text/app_enumerations.h"

#include <QWidget>

#include <optional>

namespace zota {

class LucideIconView;
class TranslatedText;

class StatusNotice : public QWidget {
  Q_OBJECT

 public:
  StatusNotice(const QString& text, ZotaStatusKind kind, std::optional<char32_t> icon = std::nullopt,
               QWidget* action = nullptr, QWidget* parent = nullptr);

  ZotaStatusKind kind() const { return kind_; }
  LucideIconView* icon() const { return icon_; }
  TranslatedText* text() const { return text_; }

 private:
  ZotaStatusKind kind_;
  LucideIconView* icon_;
  TranslatedText* text_;
};

}  // namespace zota
