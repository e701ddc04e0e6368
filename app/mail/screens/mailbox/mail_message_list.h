// MailMessageList: the scrolling list of the mailbox page, narrow (MailListRow) or desktop (MailDesktopRow).
//
// A QAbstractListModel of summaries (plus one footer entry while there are more pages) under a painting
// delegate: only the rows on screen cost anything, whatever the folder holds. The one live widget is the
// load-more footer ("加载更多", a spinner while the next page loads).
//
// Narrow rows swipe: a horizontal drag on a row outside selection mode, while not busy and with actions,
// moves it between -72 × actions and 0; on release it opens or closes (mailSwipeSettleOffset) over 180 ms
// (at once under reduced motion). The page's open-row key names the one open row: dragging a row claims it
// (openKeyClaimed), and a key that names another row closes this one. A tap on an open row closes it; a
// tap on a cell closes the row, then runs the action. Any vertical scroll and selection mode close every
// row. A long press (500 ms without moving) reports longPressed. Desktop rows only report taps, none while
// that message is opening. UI thread only.
#pragma once

#include "app/mail/engine/mail_records.h"
#include "app/mail/screens/mailbox/mail_radar_rows.h"
#include "app/mail/screens/mailbox/mail_row_painting.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace zota {

class MailAvatarPhotos;

class MailMessageListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { SummaryRole = Qt::UserRole + 1, KeyRole, FooterRole };
  using QAbstractListModel::QAbstractListModel;

  // Same keys in the same order update in place; anything else resets.
  void setRows(QList<MailMessageSummary> rows, bool footer);
  const QList<MailMessageSummary>& rows() const { return rows_; }
  const QStringList& keys() const { return keys_; }
  bool hasFooter() const { return footer_; }
  int rowOfKey(const QString& key) const { return int(keys_.indexOf(key)); }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<MailMessageSummary> rows_;
  QStringList keys_;
  bool footer_ = false;
};

struct MailMessageListLook {
  bool selectionMode = false;
  QSet<QString> selectedKeys;
  bool busy = false;
  std::optional<QString> highlightedKey;  // desktop: the message in the reading pane
  std::optional<qint64> openingUid;
  bool loadingMore = false;
  // In the radar view: the item of each row, which gives the narrow row its tags and the desktop row its
  // radar line.
  std::shared_ptr<const MailRadarItemsByKey> radarItems;
};

struct MailMessageListCallbacks {
  std::function<QString(const MailMessageSummary&)> timeLabel;
  std::function<void(const MailMessageSummary&)> tapped;
  std::function<void(const MailMessageSummary&)> longPressed;
  // The swipe actions of a row: their cells and what each runs.
  std::function<QList<MailSwipeCell>(const MailMessageSummary&)> swipeCells;
  std::function<void(const MailMessageSummary&, int cell)> swipeCellChosen;
  std::function<void(std::optional<QString>)> openKeyClaimed;
  std::function<void()> loadMore;
  std::function<void(int offset, int maximum)> scrolled;
};

class MailMessageList : public QListView {
  Q_OBJECT

 public:
  enum class Kind { narrow, desktop };

  MailMessageList(Kind kind, MailAvatarPhotos* photos, MailMessageListCallbacks callbacks, QWidget* parent = nullptr);

  Kind kind() const { return kind_; }
  MailMessageListModel* rowsModel() const { return model_; }
  void setRows(QList<MailMessageSummary> rows, bool hasMore, const MailMessageListLook& look);
  const MailMessageListLook& look() const { return look_; }
  // The page's open-row key changed.
  void followOpenKey(const std::optional<QString>& key);

  // Swipes by message key (what the mouse drives; tests call them too).
  qreal swipeOffset(const QString& key) const { return offsets_.value(key, 0); }
  int swipeWidth(const QString& key) const;
  bool canSwipe(const QString& key) const;
  void beginSwipe(const QString& key);
  void dragSwipe(const QString& key, qreal dx);
  void endSwipe(const QString& key, qreal velocity);
  void closeSwipe(const QString& key, bool animated = true);
  void closeAllSwipes();
  bool isSwipeAnimating(const QString& key) const;

  // The row's summary and its look, as the delegate paints them.
  MailListRowLook listRowLook(const MailMessageSummary& summary) const;
  MailDesktopRowLook desktopRowLook(const MailMessageSummary& summary) const;
  MailRowPaintContext paintContext() const;
  QWidget* footerWidget() const { return footer_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setOffset(const QString& key, qreal offset);
  void animateTo(const QString& key, qreal target);
  void repaintKey(const QString& key);
  void placeFooter();
  void renderFooter();
  std::optional<MailMessageSummary> summaryAt(const QPoint& point) const;
  bool reducedMotion() const;

  Kind kind_;
  QPointer<MailAvatarPhotos> photos_;
  MailMessageListCallbacks callbacks_;
  MailMessageListModel* model_;
  MailMessageListLook look_;
  QHash<QString, qreal> offsets_;
  QHash<QString, QVariantAnimation*> animations_;
  QWidget* footer_ = nullptr;
  bool footerShown_ = false;
  std::optional<QString> openKey_;
  // A cell's action waiting for its row to finish closing.
  struct PendingAction {
    QString key;
    MailMessageSummary summary;
    int cell = 0;
  };
  std::optional<PendingAction> pendingAction_;

  // The gesture under way.
  std::optional<QString> pressKey_;
  QPoint pressPoint_;
  QPoint lastPoint_;
  bool dragging_ = false;
  bool verticalMove_ = false;
  bool longPressFired_ = false;
  QElapsedTimer moveClock_;
  qreal velocity_ = 0;
  QTimer longPress_;
};

}  // namespace zota
