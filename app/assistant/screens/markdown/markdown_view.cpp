/*
 * Builds the widgets that show a Markdown reply. MarkdownView::setContent parses the text into
 * blocks and rebuildBlocks asks renderMarkdownBlock for one widget per block. Running text goes
 * through MarkdownTextBlock, which lays out the spans as rich text in a document of its own; code,
 * tables and display formulas sit in a SidewaysScroller. A click travels the other way: the text
 * block finds the key under the mouse, and the view looks up the action for it and emits that.
 * Colours are baked into what is built, so theme events and finished formulas build it again.
 */
#include "app/assistant/screens/markdown/markdown_view.h"

#include "app/assistant/screens/assistant_page_theme.h"
#include "app/assistant/screens/markdown/formula_renderer.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace zota {
namespace {

// A new parent counts as well, because the colours are looked up through the widget and may differ
// there.
bool isThemeEvent(const QEvent* event) {
  return event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange ||
         event->type() == QEvent::ParentChange;
}

QFont monospaceFont(int pixelSize) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(pixelSize);
  return font;
}

// A scroll area that scrolls sideways only and is exactly as high as its content (plus the bar when the
// content is wider than the view).
class SidewaysScroller : public QScrollArea {
 public:
  explicit SidewaysScroller(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content keeps its own size instead of being fitted to the view; that is what lets it be
    // wider and bring up the bar.
    setWidgetResizable(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
  }
  // Called with the viewport's new width before the height is measured, so content that reflows
  // can do so first. It may be left empty.
  std::function<void(int width)> onWidth;
  QSize sizeHint() const override {
    // Content 200 px high and wider than the view, with a bar of 12 px, gives 212; without the bar
    // it would be 200. No content gives 0.
    const int content = widget() ? widget()->height() : 0;
    const bool bar = widget() && widget()->width() > viewport()->width();
    return {100, content + (bar ? horizontalScrollBar()->sizeHint().height() : 0)};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }
  // Has to be called after the content was set or changed its size; the fixed height does not
  // follow by itself.
  void refit() {
    setFixedHeight(sizeHint().height());
    updateGeometry();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    // The base class goes first so that the viewport has its new width. The vertical bar is off,
    // so the height set by refit does not change that width again.
    QScrollArea::resizeEvent(event);
    if (onWidth) onWidth(viewport()->width());
    refit();
  }
};

// Selectable monospace text: code blocks and formulas that cannot be drawn.
QLabel* monospaceText(const QString& text, int pixelSize, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Without this QLabel guesses the format, and code that looks like HTML would be drawn as rich
  // text.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(monospaceFont(pixelSize));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->setWordWrap(false);
  // The scroller does not resize its content, so the label must take its full unwrapped size here.
  label->adjustSize();
  return label;
}

// A display formula: the drawing centred, or its TeX as monospace text; follows the renderer.
class DisplayFormula : public QWidget {
 public:
  DisplayFormula(const QString& tex, QWidget* parent) : QWidget(parent), tex_(tex) {
    setObjectName(QStringLiteral("assistant-markdown-display-formula"));
    setAccessibleName(tex);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    scroller_ = new SidewaysScroller(this);
    scroller_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    layout->addWidget(scroller_);
    FormulaRenderer& renderer = FormulaRenderer::shared();
    // Connected before the request, so that an answer sent at once is not missed. Having this as
    // context ends the connection with the widget.
    connect(&renderer, &FormulaRenderer::formulaReady, this, [this](const QString& tex, bool display) {
      if (display && tex == tex_) refresh();
    });
    renderer.request(tex_, true);
    // Shows something straight away: the drawing if the renderer already has it, otherwise the TeX
    // until formulaReady comes.
    refresh();
  }
  bool isDrawn() const { return drawn_; }

 protected:
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (isThemeEvent(event)) refresh();
  }

 private:
  // Makes a new label every time, as the drawing and the fallback are different content. An
  // unknown formula, a failed one and an empty image all end in the fallback.
  void refresh() {
    const std::optional<RenderedFormula> formula = FormulaRenderer::shared().lookup(tex_, true);
    const AppThemeTokens tokens = appThemeTokensOf(this);
    QImage image;
    // The text colour and the screen's pixel ratio are part of the image, so a new theme needs a
    // new image.
    if (formula && formula->ok) image = FormulaRenderer::formulaImage(*formula, 17, tokens.textPrimary, devicePixelRatioF());
    QWidget* content = nullptr;
    if (!image.isNull()) {
      auto* label = new QLabel(scroller_);
      label->setPixmap(QPixmap::fromImage(image));
      label->setObjectName(QStringLiteral("assistant-markdown-formula-image"));
      label->adjustSize();
      content = label;
    } else {
      QLabel* label = monospaceText(tex_, 13, scroller_);
      label->setObjectName(QStringLiteral("assistant-markdown-formula-fallback"));
      label->setStyleSheet(QStringLiteral("color: %1;").arg(assistantCssColor(tokens.textPrimary)));
      label->adjustSize();
      content = label;
    }
    drawn_ = !image.isNull();
    // takeWidget hands the old label back to the caller, who has to delete it. On the first call
    // there is none, and deleting null does nothing.
    delete scroller_->takeWidget();
    scroller_->setWidget(content);
    // setWidget switches the filled background on, so this has to come after it.
    content->setAutoFillBackground(false);
    scroller_->refit();
  }

  QString tex_;
  SidewaysScroller* scroller_;
  bool drawn_ = false;
};

class CodeBlock : public QFrame {
 public:
  CodeBlock(const QString& code, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("assistant-markdown-code"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* scroller = new SidewaysScroller(this);
    label_ = monospaceText(code, 13, scroller);
    label_->setObjectName(QStringLiteral("assistant-markdown-code-text"));
    scroller->setWidget(label_);
    label_->setAutoFillBackground(false);
    layout->addWidget(scroller);
    restyle();
    // Last, since the height depends on the label with its style applied.
    scroller->refit();
  }

 protected:
  void changeEvent(QEvent* event) override {
    QFrame::changeEvent(event);
    if (isThemeEvent(event)) restyle();
  }

 private:
  void restyle() {
    const AppThemeTokens tokens = appThemeTokensOf(this);
    // The selector by object name keeps the border and background on this frame; a bare rule would
    // reach the label inside as well.
    const QString sheet = QStringLiteral("#assistant-markdown-code { background: %1; border: 1px solid %2; border-radius: 10px; }")
                              .arg(assistantCssColor(tokens.surfaceMuted), assistantCssColor(tokens.border));
    // Setting a sheet sends a style change of its own.
    if (sheet != styleSheet()) setStyleSheet(sheet);
    // The label's own style change is sent to the label and does not come back to this frame.
    label_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(assistantCssColor(tokens.textPrimary)));
  }
  QLabel* label_;
};

// Every column the same width: the view's width shared out, at least 104 px each, at most 320.
class MarkdownTableView : public QWidget {
 public:
  // The cells are placed by hand in setAvailableWidth, not by a layout, so the table has no usable
  // size before that is called.
  MarkdownTableView(const MarkdownTable& table, const MarkdownActionMap& actions,
                    const std::function<void(const QString&)>& onAction, QWidget* parent)
      : QWidget(parent), columns_(static_cast<int>(table.header.size())) {
    setObjectName(QStringLiteral("assistant-markdown-table"));
    const auto addRow = [&](const QStringList& cells, bool header) {
      QList<MarkdownTextBlock*> row;
      // Runs over the header's columns: value gives an empty text for a missing cell and left for
      // a missing alignment, and further cells are passed over.
      for (int c = 0; c < columns_; ++c) {
        MarkdownTextBlock::Style style;
        style.weight = header ? 700 : 400;
        const MarkdownTableAlignment alignment = table.alignments.value(c);
        style.alignment = alignment == MarkdownTableAlignment::center  ? Qt::AlignHCenter
                          : alignment == MarkdownTableAlignment::right ? Qt::AlignRight
                                                                       : Qt::AlignLeft;
        QString cell = cells.value(c);
        // Must happen before inline parsing, because code spans keep their backslashes and would
        // show the one before the bar.
        cell.replace(QStringLiteral("\\|"), QStringLiteral("|"));
        auto* block = new MarkdownTextBlock(MarkdownInlineRenderer(cell, actions), style, this);
        QObject::connect(block, &MarkdownTextBlock::actionActivated, this, onAction);
        row.append(block);
      }
      cells_.append(row);
    };
    addRow(table.header, true);
    for (const QStringList& row : table.rows) addRow(row, false);
  }

  static int columnWidthFor(int available, int columns) {
    // With no width known yet a column gets 180. Ten columns in 600 px would get 60 each and are
    // raised to 104, which makes the table wider than the view.
    const int width = available > 0 ? available / qMax(1, columns) : 180;
    return qBound(104, width, 320);
  }

  void setAvailableWidth(int available) {
    // For 3 columns and 600 px, 599 are shared out: 199 each, and the table is 598 wide with its
    // closing line. For a width of 0 the columns are 180 and the table is 541 wide.
    const int column = columnWidthFor(available - 1, columns_);
    // One pixel of the width is the closing border line.
    const int total = qMax(available - 1, columns_ * column);
    const int width = total / qMax(1, columns_);
    rowHeights_.clear();
    int y = 1;
    for (const QList<MarkdownTextBlock*>& row : cells_) {
      int height = 0;
      // The tallest cell sets the row's height. Text has 10 px free on the left and right and 8 px
      // above and below, hence the 20 and the 16.
      for (MarkdownTextBlock* cell : row) height = qMax(height, cell->heightForWidth(width - 20) + 16);
      for (int c = 0; c < row.size(); ++c) row[c]->setGeometry(c * width + 10, y + 8, width - 20, height - 16);
      rowHeights_.append(height);
      // One pixel is left for the line under the row; y began at 1 for the top line. A single row
      // of 38 px makes the table 40 high.
      y += height + 1;
    }
    columnWidth_ = width;
    setFixedSize(width * columns_ + 1, y);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppThemeTokens tokens = appThemeTokensOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // The half pixel puts the middle of the 1 px pen on pixel centres, so the outline stays sharp.
    clip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.setClipPath(clip);
    if (!rowHeights_.isEmpty()) painter.fillRect(QRect(0, 0, width(), rowHeights_[0] + 1), tokens.surfaceMuted);
    painter.setPen(QPen(tokens.border, 1));
    int y = 0;
    for (int h : rowHeights_) {
      y += h + 1;
      // Skips the line under the last row, where the outline runs. With one row of 38 px y is 39
      // and height() - 1 is 39 too.
      if (y < height() - 1) painter.drawLine(QPointF(0, y + 0.5), QPointF(width(), y + 0.5));
    }
    for (int c = 1; c < columns_; ++c) painter.drawLine(QPointF(c * columnWidth_ + 0.5, 0), QPointF(c * columnWidth_ + 0.5, height()));
    // The clip follows the outline itself and would cut off the outer half of its pen.
    painter.setClipping(false);
    painter.drawPath(clip);
  }

 private:
  int columns_;
  int columnWidth_ = 0;
  QList<QList<MarkdownTextBlock*>> cells_;
  // Without the border lines. This and columnWidth_ are set by setAvailableWidth and read by
  // paintEvent, so both must come from the same layout.
  QList<int> rowHeights_;
};

class QuoteBlock : public QFrame {
 public:
  QuoteBlock(QWidget* parent) : QFrame(parent) { setObjectName(QStringLiteral("assistant-markdown-quote")); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppThemeTokens tokens = appThemeTokensOf(this);
    QPainter painter(this);
    // The whole area is filled first and the 3 px bar drawn over its left edge.
    painter.fillRect(rect(), tokens.surfaceMuted);
    painter.fillRect(QRect(0, 0, 3, height()), tokens.border);
  }
};

class TaskBox : public QWidget {
 public:
  TaskBox(bool checked, QWidget* parent) : QWidget(parent), checked_(checked) {
    setObjectName(checked ? QStringLiteral("assistant-markdown-task-checked") : QStringLiteral("assistant-markdown-task-unchecked"));
    setAccessibleName(translateAppText(this, checked ? QStringLiteral("已勾选") : QStringLiteral("未勾选")));
    // As wide as the bullet and number labels of a list, so the texts of mixed items start at the
    // same place.
    setFixedSize(28, 22);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppThemeTokens tokens = appThemeTokensOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const char* icon = checked_ ? "square-check" : "square";
    const char32_t glyph = lucideCodePoint(QString::fromLatin1(icon)).value_or(U'?');
    // Set against the right edge: 18 of the 28 px, from x 10 on, where right-aligned numbers end
    // too.
    paintLucideIcon(painter, QRectF(width() - 18, 2, 18, 18), glyph, checked_ ? tokens.primary : tokens.textSecondary);
  }

 private:
  bool checked_;
};

}  // namespace

MarkdownTextBlock::MarkdownTextBlock(QList<MarkdownSpan> spans, Style style, QWidget* parent)
    : QWidget(parent), spans_(std::move(spans)), style_(style) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without tracking, move events come only while a button is held, and the cursor would not
  // change over a link.
  setMouseTracking(true);
  // No margin, so that document and widget coordinates are the same for drawing and for finding
  // links.
  document_.setDocumentMargin(0);
  document_.setUndoRedoEnabled(false);
  // A std::function, because a plain lambda cannot call itself by name. It has to reach formulas
  // nested in emphasis as well.
  const std::function<void(const QList<MarkdownSpan>&)> collect = [&](const QList<MarkdownSpan>& list) {
    for (const MarkdownSpan& span : list) {
      if (span.kind == MarkdownSpanKind::formula) formulas_.append(span.text);
      collect(span.children);
    }
  };
  // Reads the member, as the parameter was moved from above.
  collect(spans_);
  if (!formulas_.isEmpty()) {
    FormulaRenderer& renderer = FormulaRenderer::shared();
    connect(&renderer, &FormulaRenderer::formulaReady, this, [this](const QString& tex, bool display) {
      // Several formulas may arrive one by one; each answer that concerns this block renders the
      // whole text again.
      if (!display && formulas_.contains(tex)) render();
    });
    for (const QString& tex : formulas_) renderer.request(tex, false);
  }
  render();
}

// Builds the document anew from the spans, so it can be called at any time for a new theme or a
// finished formula.
void MarkdownTextBlock::render() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QFont font = this->font();
  font.setPixelSize(style_.pixelSize);
  font.setWeight(static_cast<QFont::Weight>(style_.weight));
  document_.setDefaultFont(font);
  const QColor ink = style_.secondary ? tokens.textSecondary : tokens.textPrimary;
  const MarkdownHtmlColors colors{assistantCssColor(ink), assistantCssColor(tokens.surfaceMuted), assistantCssColor(tokens.primary)};
  drawnFormulas_ = 0;
  const qreal ratio = devicePixelRatioF();
  const QString body = markdownSpansToHtml(spans_, colors, [&](const QString& tex, int index) -> QString {
    const std::optional<RenderedFormula> formula = FormulaRenderer::shared().lookup(tex, false);
    // An empty answer makes markdownSpansToHtml show the TeX instead.
    if (!formula || !formula->ok) return {};
    const QImage image = FormulaRenderer::formulaImage(*formula, style_.pixelSize, ink, ratio);
    if (image.isNull()) return {};
    // The index keeps the names apart within this document, and the image is stored under the same
    // address that the img tag asks for.
    const QString url = QStringLiteral("formula:%1").arg(index);
    document_.addResource(QTextDocument::ImageResource, QUrl(url), image);
    ++drawnFormulas_;
    // The size in layout pixels: an image of 80 by 40 at a ratio of 2 is shown as 40 by 20 and
    // stays sharp.
    const QSizeF size = image.deviceIndependentSize();
    return QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\" style=\"vertical-align: middle;\">")
        .arg(url)
        .arg(qRound(size.width()))
        .arg(qRound(size.height()));
  });
  const char* align = style_.alignment & Qt::AlignHCenter ? "center" : style_.alignment & Qt::AlignRight ? "right" : "left";
  // -2 is neither a real width nor the -1 that sizeHint uses, so the next layoutAt is sure to lay
  // out. The stored heights belong to the old text and go too.
  laidOutWidth_ = -2;
  heights_.clear();
  document_.setHtml(QStringLiteral("<div align=\"%1\" style=\"line-height: 155%; color: %2;\">%3</div>")
                        .arg(QString::fromLatin1(align), assistantCssColor(ink), body));
  setAccessibleName(document_.toPlainText());
  updateGeometry();
  update();
}

// The document has one width at a time, and size questions change it even from const methods.
// Whoever draws or looks up a position must therefore call this first with the widget's width.
void MarkdownTextBlock::layoutAt(int width) const {
  if (width == laidOutWidth_) return;
  laidOutWidth_ = width;
  document_.setTextWidth(width);
}

int MarkdownTextBlock::heightForWidth(int width) const {
  width = qMax(1, width);
  // Layouts ask often and at few widths; each answer costs a layout of the document.
  if (const auto known = heights_.constFind(width); known != heights_.constEnd()) return *known;
  layoutAt(width);
  // Rounded up, so that a height of 21.3 becomes 22 and the last line is not cut.
  const int height = static_cast<int>(std::ceil(document_.size().height()));
  heights_.insert(width, height);
  return height;
}

QSize MarkdownTextBlock::sizeHint() const {
  // -1 means no line limit, which gives the width of the unwrapped text. It must be read before
  // heightForWidth lays the document out again.
  layoutAt(-1);
  const int ideal = static_cast<int>(std::ceil(document_.idealWidth()));
  // Text with an ideal width of 900 asks for 640 and for the height it has when wrapped there.
  const int width = qMin(ideal, 640);
  return {width, heightForWidth(width)};
}

// The height is that at the present width, not at the 40 px asked for as the least width, which
// would be far too high.
QSize MarkdownTextBlock::minimumSizeHint() const { return {qMin(40, sizeHint().width()), heightForWidth(qMax(40, width()))}; }

void MarkdownTextBlock::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutAt(width());
  // The minimum height follows the width: the layouts measured it at the width the block had before
  // (100 px for a new one), which left a tall blank under every reply.
  if (event->oldSize().width() != width()) updateGeometry();
}

void MarkdownTextBlock::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A size question since the last paint may have left the document at another width.
  layoutAt(width());
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = palette();
  context.palette.setColor(QPalette::Text, appThemeTokensOf(this).textPrimary);
  document_.documentLayout()->draw(&painter, context);
}

QString MarkdownTextBlock::actionKeyAt(const QPoint& point) const {
  layoutAt(width());
  const QString anchor = document_.documentLayout()->anchorAt(point);
  if (!anchor.startsWith(QStringLiteral("action:"))) return {};
  // Undoes the encoding of the link: the 7 characters of "action:" go, and "a%261" becomes "a&1".
  return QUrl::fromPercentEncoding(anchor.mid(7).toLatin1());
}

void MarkdownTextBlock::mouseMoveEvent(QMouseEvent* event) {
  setCursor(actionKeyAt(event->position().toPoint()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
  QWidget::mouseMoveEvent(event);
}

void MarkdownTextBlock::mousePressEvent(QMouseEvent* event) {
  // The press is kept for this block when it hits an action link; elsewhere the base class gets it
  // and lets it pass on to the parent.
  pressedKey_ = actionKeyAt(event->position().toPoint());
  if (pressedKey_.isEmpty()) QWidget::mousePressEvent(event);
}

void MarkdownTextBlock::mouseReleaseEvent(QMouseEvent* event) {
  const QString key = actionKeyAt(event->position().toPoint());
  // Press and release must hit the same key, so dragging off a link cancels the click.
  const bool activate = !key.isEmpty() && key == pressedKey_;
  // Cleared before the signal, after which no member is used.
  pressedKey_.clear();
  if (activate) emit actionActivated(key);
  else QWidget::mouseReleaseEvent(event);
}

void MarkdownTextBlock::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (isThemeEvent(event)) render();
}

QWidget* renderMarkdownBlock(const MarkdownBlock& block, const MarkdownActionMap& actions,
                             const std::function<void(const QString& key)>& onAction, QWidget* parent) {
  // The owner is the direct parent, so the text goes when its frame or list does. The connection
  // keeps its own copy of onAction.
  const auto textBlock = [&](const QString& text, MarkdownTextBlock::Style style, QWidget* owner) {
    auto* view = new MarkdownTextBlock(MarkdownInlineRenderer(text, actions), style, owner);
    QObject::connect(view, &MarkdownTextBlock::actionActivated, view, onAction);
    return view;
  };
  switch (block.type) {
    case MarkdownBlockType::paragraph: {
      QWidget* view = textBlock(block.text, {}, parent);
      view->setObjectName(QStringLiteral("assistant-markdown-paragraph"));
      return view;
    }
    case MarkdownBlockType::heading: {
      static const int sizes[] = {22, 19, 17, 16, 15, 14};
      MarkdownTextBlock::Style style;
      // Level 2 gives index 1 and 19 px. The bound keeps the index between 0 and 5 even for the
      // default level 0.
      style.pixelSize = sizes[qBound(1, block.level, 6) - 1];
      style.weight = 700;
      QWidget* view = textBlock(block.text, style, parent);
      view->setObjectName(QStringLiteral("assistant-markdown-heading"));
      return view;
    }
    case MarkdownBlockType::quote: {
      auto* frame = new QuoteBlock(parent);
      auto* layout = new QVBoxLayout(frame);
      // The left margin is the 3 px bar and 10 px of space.
      layout->setContentsMargins(13, 8, 10, 8);
      MarkdownTextBlock::Style style;
      style.secondary = true;
      layout->addWidget(textBlock(block.text, style, frame));
      return frame;
    }
    case MarkdownBlockType::code:
      return new CodeBlock(block.text, parent);
    case MarkdownBlockType::math:
      return new DisplayFormula(block.text, parent);
    case MarkdownBlockType::thematicBreak: {
      auto* rule = new QWidget(parent);
      rule->setObjectName(QStringLiteral("assistant-markdown-rule"));
      rule->setFixedHeight(1);
      // The filled background is the line itself: one pixel high in the border colour.
      rule->setAutoFillBackground(true);
      QPalette palette = rule->palette();
      palette.setColor(QPalette::Window, appThemeTokensOf(parent).border);
      rule->setPalette(palette);
      return rule;
    }
    case MarkdownBlockType::list: {
      auto* list = new QWidget(parent);
      list->setObjectName(QStringLiteral("assistant-markdown-list"));
      auto* column = new QVBoxLayout(list);
      column->setContentsMargins(0, 0, 0, 0);
      column->setSpacing(5);
      for (const MarkdownListItem& item : block.items) {
        auto* row = new QHBoxLayout;
        // 18 px for each level, so an item of level 2 starts 36 px in.
        row->setContentsMargins(18 * item.level, 0, 0, 0);
        row->setSpacing(8);
        QWidget* marker = nullptr;
        if (item.checked) {
          marker = new TaskBox(*item.checked, list);
        } else {
          auto* label = new QLabel(item.number ? QString::number(*item.number) + u'.' : QStringLiteral("•"), list);
          label->setObjectName(QStringLiteral("assistant-markdown-list-marker"));
          QFont font = label->font();
          font.setPixelSize(15);
          font.setWeight(QFont::Bold);
          label->setFont(font);
          label->setAlignment(Qt::AlignRight | Qt::AlignTop);
          // A fixed width with right alignment lets "9." and "10." end at the same edge.
          label->setFixedWidth(28);
          label->setStyleSheet(QStringLiteral("color: %1; padding-top: 2px;").arg(assistantCssColor(appThemeTokensOf(parent).textPrimary)));
          marker = label;
        }
        row->addWidget(marker, 0, Qt::AlignTop);
        // The stretch gives the text all the width the marker leaves; the marker stays at the top
        // beside the first line.
        row->addWidget(textBlock(item.text, {}, list), 1);
        column->addLayout(row);
      }
      return list;
    }
    case MarkdownBlockType::table: {
      auto* scroller = new SidewaysScroller(parent);
      auto* table = new MarkdownTableView(block.table, actions, onAction, scroller);
      scroller->setWidget(table);
      table->setAutoFillBackground(false);
      // The scroller owns the table and also holds this callback, so the plain pointer does not
      // outlive its use.
      scroller->onWidth = [table](int width) { table->setAvailableWidth(width); };
      // Gives the table a first size before the view's width is known, so that refit has a height
      // to measure. The first resize replaces it.
      table->setAvailableWidth(0);
      scroller->refit();
      return scroller;
    }
  }
  // Every block type returns above; this answers a value outside the enum.
  return new QWidget(parent);
}

MarkdownView::MarkdownView(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(9);
}

void MarkdownView::setContent(const QString& text, const QList<AssistantAction>& actions) {
  // hasContent_ lets a first call with an empty text through, which would otherwise look unchanged
  // and build nothing.
  if (hasContent_ && text == text_ && actions == actions_) return;
  // Has to be worked out before text_ is overwritten.
  const bool textChanged = !hasContent_ || text != text_;
  text_ = text;
  actions_ = actions;
  actionMap_ = markdownActionMap(actions);
  hasContent_ = true;
  // New actions alone keep the parsed blocks, but the widgets are still rebuilt, since which links
  // can be clicked depends on the map.
  if (textChanged) {
    blocks_ = MarkdownBlockParser(text_);
    ++parses_;
  }
  rebuildBlocks();
}

void MarkdownView::rebuildBlocks() {
  while (QLayoutItem* item = column_->takeAt(0)) {
    // takeAt gives up the layout item but leaves the widget a child of this view, so both are
    // deleted.
    delete item->widget();
    delete item;
  }
  const auto onAction = [this](const QString& key) {
    // Looked up at the time of the click in the view's present map; a key that is not in it emits
    // nothing.
    const auto found = actionMap_.constFind(key);
    if (found != actionMap_.constEnd()) emit actionActivated(*found);
  };
  for (const MarkdownBlock& block : blocks_) column_->addWidget(renderMarkdownBlock(block, actionMap_, onAction, this));
}

}  // namespace zota

#include "moc_markdown_view.cpp"
