// ExpandableTile: a header that opens and closes the content below it, with a chevron that turns.
//
// The open state can live in a PageStorage under a key, so that a tile made again for the same key (a
// list rebuilt while scrolling, a pane moved between layouts) opens as it was left. Header and content
// are the caller's widgets; the tile draws no border lines of its own. A click anywhere on the header
// toggles. UI thread only.
#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace zota {

class LucideIconView;

// Values kept for a page's lifetime by key (open tiles, scroll offsets); owned by the page's state.
class PageStorage {
 public:
  QVariant read(const QString& key) const { return values_.value(key); }
  void write(const QString& key, const QVariant& value) { values_.insert(key, value); }
  bool contains(const QString& key) const { return values_.contains(key); }

 private:
  QHash<QString, QVariant> values_;
};

class ExpandableTile : public QWidget {
  Q_OBJECT

 public:
  // Padding of the header row; the content gets its own margins from the caller.
  ExpandableTile(QWidget* header, QWidget* content, QWidget* parent = nullptr);

  // Reads the open state stored under the key (closed when none) and writes every change there.
  void setStorage(PageStorage* storage, const QString& key);
  bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded);
  void toggle() { setExpanded(!expanded_); }
  void setHeaderPadding(const QMargins& padding);
  LucideIconView* chevron() const { return chevron_; }
  QWidget* content() const { return content_; }

 signals:
  void expandedChanged(bool expanded);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* headerRow_;
  QWidget* content_;
  LucideIconView* chevron_;
  PageStorage* storage_ = nullptr;
  QString key_;
  bool expanded_ = false;
};

}  // namespace zota
