// For tests of the assistant page: where the newest message stands in the conversation's viewport once the
// list has stopped scrolling.
#pragma once

#include "app/assistant/screens/page/assistant_message_bubble.h"
#include "app/assistant/screens/page/conversation_view.h"
#include "testing/wait_until.h"

#include <QApplication>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <chrono>

namespace zota::testing {

struct NewestInView {
  bool shown = false;  // its lower edge lies inside the viewport
  int blankBelow = 0;  // list height under its lower edge, beyond the list's own bottom margin
  QString describe;
};

// `settle` runs the event loop and the page's post-frame work between two looks.
template <typename Settle>
NewestInView newestBubbleInView(ConversationView& view, Settle settle) {
  NewestInView result;
  QScrollArea* area = view.messageScrollArea();
  int last = -1;
  // The scroll to the end animates over 220 ms: read once two looks a moment apart agree.
  waitUntil([&] {
    settle();
    QTest::qWait(50);
    const int value = area->verticalScrollBar()->value();
    const bool still = value == last && value == area->verticalScrollBar()->maximum();
    last = value;
    return still && !view.bubbles().isEmpty();
  }, std::chrono::seconds(10));
  if (view.bubbles().isEmpty()) return result;
  AssistantMessageBubble* newest = view.bubbles().last();
  const QRect box(newest->mapTo(area->viewport(), QPoint(0, 0)), newest->size());
  const QRect viewport = area->viewport()->rect();
  result.shown = box.bottom() <= viewport.bottom() + 1 && box.bottom() > viewport.top();
  QWidget* list = area->widget();
  const int bottom = newest->mapTo(list, QPoint(0, newest->height())).y();
  // A list shorter than its viewport is stretched to it: the room under the rows is no blank then.
  if (area->verticalScrollBar()->maximum() > 0)
    result.blankBelow = list->height() - bottom - list->layout()->contentsMargins().bottom();
  result.describe = QStringLiteral("bubble %1..%2 in viewport 0..%3, list %4 high, scrolled %5 of %6")
                        .arg(box.top())
                        .arg(box.bottom())
                        .arg(viewport.bottom())
                        .arg(list->height())
                        .arg(area->verticalScrollBar()->value())
                        .arg(area->verticalScrollBar()->maximum());
  return result;
}

}  // namespace zota::testing
