#include "app/ui/text/translated_text.h"

#include "app/ui/text/app_text_scope.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextLayout>

namespace zota {
namespace {

// The text broken into lines of the given width, at most maxLines of them (0: unlimited, 1 also when not
// wrapping), the last kept line elided when anything was left out.
QString shortenedText(const QString& text, const QFont& font, int width, bool wrap, int maxLines,
                      Qt::TextElideMode mode) {
  const QFontMetrics metrics(font);
  const Qt::TextElideMode elide = mode == Qt::ElideNone ? Qt::ElideRight : mode;
  if (!wrap || maxLines == 1) {
    const QString firstLine = wrap ? QString(text).replace(u'\n', u' ') : text.section(u'\n', 0, 0);
    return metrics.elidedText(firstLine, elide, width);
  }
  if (maxLines <= 0) return text;
  QStringList lines;
  const QStringList paragraphs = text.split(u'\n');
  for (qsizetype p = 0; p < paragraphs.size(); ++p) {
    QTextLayout layout(paragraphs[p], font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      if (lines.size() == maxLines - 1) {
        // The rest of the text goes into the last line, elided.
        QString rest = paragraphs[p].mid(line.textStart());
        for (qsizetype q = p + 1; q < paragraphs.size(); ++q) rest += u' ' + paragraphs[q];
        const bool more = layout.createLine().isValid() || p + 1 < paragraphs.size();
        layout.endLayout();
        lines << (more ? metrics.elidedText(rest, elide, width) : rest);
        return lines.join(u'\n');
      }
      lines << paragraphs[p].mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
  }
  return lines.join(u'\n');
}

}  // namespace

// Texts often carry outside pieces (file names, subjects), so they are never read as rich text.
TranslatedText::TranslatedText(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

TranslatedText::TranslatedText(const QString& sourceText, QWidget* parent) : TranslatedText(parent) {
  setSourceText(sourceText);
}

void TranslatedText::setSourceText(const QString& sourceText) {
  sourceText_ = sourceText;
  retranslate();
}

void TranslatedText::setTranslated(bool translated) {
  translated_ = translated;
  retranslate();
}

void TranslatedText::setTextStyle(std::optional<AppTextStyle> style) {
  textStyle_ = style;
  applyTextStyle();
  updateShownText();
}

void TranslatedText::setElideMode(Qt::TextElideMode mode) {
  elideMode_ = mode;
  updateShownText();
}

void TranslatedText::setMaximumLines(int lines) {
  maximumLines_ = std::max(0, lines);
  updateShownText();
}

QSize TranslatedText::sizeHint() const {
  QSize hint = QLabel::sizeHint();
  // Wrapped text takes its height from the width it gets; only one-line labels trade width for text.
  if (!shortens() || (wordWrap() && maximumLines_ != 1) || text() == translatedText_) return hint;
  const QFontMetrics metrics = fontMetrics();
  const auto firstLineWidth = [&](const QString& text) {
    return metrics.horizontalAdvance(wordWrap() ? QString(text).replace(u'\n', u' ') : text.section(u'\n', 0, 0));
  };
  hint.setWidth(hint.width() - firstLineWidth(text()) + firstLineWidth(translatedText_));
  return hint;
}

QSize TranslatedText::minimumSizeHint() const {
  QSize hint = QLabel::minimumSizeHint();
  // A shortening label may be narrower than its text; it elides instead.
  if (shortens()) hint.setWidth(std::min(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3));
  return hint;
}

void TranslatedText::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  switch (event->type()) {
    case QEvent::LanguageChange:
      retranslate();
      break;
    case QEvent::ParentChange:
      // A new parent may lie in another localisation scope or theme.
      retranslate();
      applyTextStyle();
      break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
      applyTextStyle();
      break;
    default:
      break;
  }
}

void TranslatedText::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  if (shortens()) updateShownText();
}

void TranslatedText::retranslate() {
  translatedText_ = translated_ ? translateAppText(appTextOf(this), sourceText_) : sourceText_;
  updateShownText();
}

void TranslatedText::applyTextStyle() {
  if (!textStyle_) return;
  const QFont font = appTextStyleFont(*textStyle_, QLabel::font());
  if (QLabel::font() != font) setFont(font);
  // The colour goes through the label's own style sheet: with the theme's style sheet in force, Qt no
  // longer propagates palettes to styled widgets and re-polishing would undo a palette set here.
  // Setting it sends another StyleChange; stop when the colour is already in place.
  const QColor color = appTextStyleColor(*textStyle_, appThemeTokensOf(this));
  if (color != appliedColor_) {
    appliedColor_ = color;
    setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
  }
}

void TranslatedText::updateShownText() {
  QString shown = translatedText_;
  // Until a layout or its owner has sized it, the label has Qt's placeholder geometry: text broken into
  // lines at that width would make it ask for several lines' height it will not need.
  if (shortens() && width() > 0 && testAttribute(Qt::WA_Resized)) {
    shown = shortenedText(translatedText_, font(), contentsRect().width(), wordWrap(), maximumLines_, elideMode_);
  }
  if (text() != shown) setText(shown);
}

}  // namespace zota

#include "moc_translated_text.cpp"
