// HomeSummaryCard: one of the home screen's two summary cards (the next class, or the deadline card's
// empty state): an accent bar along the left edge, a line with icon, eyebrow, detail and status, the
// headline, and a line with the time. Above a text scale of 1.3 the detail gets a line of its own.
//
// The accent is the content's accent colour, else the tone's foreground (picked again at theme changes).
// The card is one accessibility node labelled with the hint; a button when it has an action. UI thread only.
#pragma once

#include "app/core/home/home_summaries.h"
#include "app/ui/kit/zota_card.h"

#include <functional>

namespace zota {

class HomeSummaryCard : public ZotaCard {
  Q_OBJECT

 public:
  HomeSummaryCard(HomeSummaryCardContent content, std::function<void()> onTap, qreal textScale,
                  QWidget* parent = nullptr);

  const HomeSummaryCardContent& content() const { return content_; }
  bool hasTapAction() const { return bool(onTap_); }
  bool isLargeText() const { return textScale_ > 1.3; }
  QColor accentColor() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  HomeSummaryCardContent content_;
  QWidget* bar_ = nullptr;
  std::function<void()> onTap_;
  qreal textScale_;
};

}  // namespace zota
