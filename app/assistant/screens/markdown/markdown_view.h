// MarkdownView: a reply's Markdown as widgets, one per block, 9 px apart. It parses when its text
// changes and re-renders when only its actions change; formulas fill in as the shared FormulaRenderer
// finishes them, each redrawing only its own block. Links are never followed: an action link emits
// actionActivated with its action. renderMarkdownBlock builds the widget of one block.
// UI thread only.
#pragma once

#include "app/assistant/screens/markdown/markdown_block_parser.h"
#include "app/assistant/screens/markdown/markdown_inline_renderer.h"

#include <QHash>
#include <QTextDocument>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace zota {

// Rich text of inline spans in a QTextDocument: wraps to its width, is not selectable, draws formulas
// as images and reports presses on action links.
class MarkdownTextBlock : public QWidget {
  Q_OBJECT

 public:
  struct Style {
    int pixelSize = 15;
    int weight = 400;
    bool secondary = false;  // quote text
    Qt::Alignment alignment = Qt::AlignLeft;
  };

  MarkdownTextBlock(QList<MarkdownSpan> spans, Style style, QWidget* parent = nullptr);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QString plainText() const { return document_.toPlainText(); }
  // The formulas drawn as images now (the others show their TeX).
  int drawnFormulaCount() const { return drawnFormulas_; }
  // The action key under the point, or empty.
  QString actionKeyAt(const QPoint& point) const;

 signals:
  void actionActivated(const QString& key);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void render();
  // Lays the document out at the width unless it already is.
  void layoutAt(int width) const;

  QList<MarkdownSpan> spans_;
  mutable int laidOutWidth_ = -2;
  mutable QHash<int, int> heights_;
  Style style_;
  mutable QTextDocument document_;
  QString pressedKey_;
  int drawnFormulas_ = 0;
  QStringList formulas_;
};

// The widget of one block. Action presses go to the handler.
QWidget* renderMarkdownBlock(const MarkdownBlock& block, const MarkdownActionMap& actions,
                             const std::function<void(const QString& key)>& onAction, QWidget* parent);

class MarkdownView : public QWidget {
  Q_OBJECT

 public:
  explicit MarkdownView(QWidget* parent = nullptr);

  void setContent(const QString& text, const QList<AssistantAction>& actions);
  const QString& text() const { return text_; }
  const QList<MarkdownBlock>& blocks() const { return blocks_; }
  // How often the text was parsed (a retained view parses once per text).
  int parseCount() const { return parses_; }

 signals:
  void actionActivated(const zota::AssistantAction& action);

 private:
  void rebuildBlocks();

  QString text_;
  QList<AssistantAction> actions_;
  MarkdownActionMap actionMap_;
  QList<MarkdownBlock> blocks_;
  QVBoxLayout* column_;
  int parses_ = 0;
  bool hasContent_ = false;
};

}  // namespace zota
