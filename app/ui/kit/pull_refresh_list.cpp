#include "app/ui/kit/pull_refresh_list.h"

#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/pull_to_refresh_area.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zota {

PullRefreshList::PullRefreshList(const QString& listKey, QMargins padding,
                                 std::function<QCoro::Task<void>()> onRefresh, QWidget* parent)
    : QWidget(parent) {
  scroll_ = new QScrollArea;
  scroll_->setObjectName(listKey);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content_ = new QWidget;
  content_->setObjectName(listKey + QStringLiteral("-content"));
  auto* outer = new QVBoxLayout(content_);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  bar_ = new LoadingBar(nullptr, 2);
  outer->addWidget(bar_);
  auto* padded = new QWidget;
  rows_ = new QVBoxLayout(padded);
  rows_->setContentsMargins(padding);
  rows_->setSpacing(0);
  outer->addWidget(padded);
  outer->addStretch(1);
  scroll_->setWidget(content_);
  content_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  refresh_ = new PullToRefreshArea(std::move(onRefresh), scroll_, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(refresh_);
}

namespace {

class RowChunkFeeder : public QObject {
 public:
  RowChunkFeeder(PullRefreshList* list, qsizetype total, qsizetype chunk, PullRefreshList::RowChunkMaker make)
      : QObject(list), list_(list), total_(total), chunk_(qMax<qsizetype>(1, chunk)), make_(std::move(make)) {}

  void feedWhileShort() {
    QScrollBar* bar = list_->scrollArea()->verticalScrollBar();
    if (bar->maximum() - bar->value() > kFeedDistance) return;
    if (next_ >= total_) return;
    const qsizetype count = qMin(chunk_, total_ - next_);
    const qsizetype from = next_;
    next_ += count;
    list_->appendRows(make_(from, count));
  }

 private:
  static constexpr int kFeedDistance = 600;
  PullRefreshList* list_;
  qsizetype total_;
  qsizetype chunk_;
  PullRefreshList::RowChunkMaker make_;
  qsizetype next_ = 0;
};

}  // namespace

void PullRefreshList::feedRows(qsizetype total, qsizetype chunk, RowChunkMaker make, bool loadingBarActive) {
  setRows({}, loadingBarActive);
  auto* feeder = new RowChunkFeeder(this, total, chunk, std::move(make));
  feed_ = feeder;
  QScrollBar* bar = scroll_->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, feeder, [feeder] { feeder->feedWhileShort(); });
  connect(bar, &QScrollBar::rangeChanged, feeder, [feeder] { feeder->feedWhileShort(); });
  feeder->feedWhileShort();
}

void PullRefreshList::setRows(const QList<QWidget*>& rows, bool loadingBarActive) {
  // A feed still running would append rows of the list before.
  delete feed_;
  feed_ = nullptr;
  bar_->setLoading(loadingBarActive);
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  for (QWidget* row : rows) rows_->addWidget(row);
}

void PullRefreshList::appendRows(const QList<QWidget*>& rows) {
  for (QWidget* row : rows) rows_->addWidget(row);
}

void PullRefreshList::scrollToTop() { scroll_->verticalScrollBar()->setValue(0); }

}  // namespace zota

#include "moc_pull_refresh_list.cpp"
