// A small status mark: icon (14 px) and label in the kind's foreground colour on the kind's background,
// a 1 px border in the foreground at 24 % opacity, small-radius corners, padding 8 × 4, at least 28 high;
// the label at most 2 lines and 180 px wide. The label is a source text. UI thread only.
#pragma once

#include "app/ui/text/app_enumerations.h"

#include <QWidget>

namespace zota {

class LucideIconView;
class ToneText;

class StatusBadge : public QWidget {
  Q_OBJECT

 public:
  StatusBadge(const QString& label, ZotaStatusKind kind, char32_t icon, QWidget* parent = nullptr);

  ZotaStatusKind kind() const { return kind_; }
  void setKind(ZotaStatusKind kind);
  ToneText* labelText() const { return label_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void fitLabel();
  ZotaStatusKind kind_;
  LucideIconView* icon_;
  ToneText* label_;
};

}  // namespace zota
