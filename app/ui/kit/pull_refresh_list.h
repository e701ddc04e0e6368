// PullRefreshList: a plain scrolling column of rows under a thin loading bar, inside a pull-to-refresh
// area. The caller hands in the rows each time it renders; the old ones go. The scroll area carries the
// list's key as its object name. UI thread only.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QMargins>
#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace zota {

class LoadingBar;
class PullToRefreshArea;

class PullRefreshList : public QWidget {
  Q_OBJECT

 public:
  PullRefreshList(const QString& listKey, QMargins padding, std::function<QCoro::Task<void>()> onRefresh,
                  QWidget* parent = nullptr);
  // Replaces the rows under the loading bar; the bar shows while loadingBarActive.
  void setRows(const QList<QWidget*>& rows, bool loadingBarActive);
  // Adds rows after the last one (long lists are filled as they are scrolled).
  void appendRows(const QList<QWidget*>& rows);
  // Makes the rows a chunk at a time: make(from, count) builds rows [from, from + count) now, and the
  // next chunk comes whenever the list is scrolled (or laid out) within reach of its end, so a long list
  // costs one screen per frame. Replaces the rows and any feed before it.
  using RowChunkMaker = std::function<QList<QWidget*>(qsizetype from, qsizetype count)>;
  void feedRows(qsizetype total, qsizetype chunk, RowChunkMaker make, bool loadingBarActive);
  void scrollToTop();
  QScrollArea* scrollArea() const { return scroll_; }
  PullToRefreshArea* refreshArea() const { return refresh_; }
  LoadingBar* loadingBar() const { return bar_; }

 private:
  QScrollArea* scroll_;
  PullToRefreshArea* refresh_;
  QWidget* content_;
  QVBoxLayout* rows_;
  LoadingBar* bar_;
  QObject* feed_ = nullptr;
};

}  // namespace zota
