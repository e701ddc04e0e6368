/*
 * Turns a landmark's catalog data into rows and lines of text in the reader's language, and shows
 * them in two list widgets and a category icon. The free functions pick and format the texts
 * without touching a widget; each list keeps its own copy of the entry and runs them again in
 * rebuild(). Both lists rebuild on a language change, but on a style change the icon rows only
 * recolour while the facts are made again. The category icon paints a bundled picture or a glyph
 * at once and swaps in the catalog's image if one loads.
 */
#include "app/campus/catalog/screens/catalog_display_pieces.h"

#include "app/base/app_assets_folder.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/campus/catalog/screens/life_hub_parts.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QSet>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace zota {

namespace {

// Also the answer of landmarkRowIcon() for a name its table does not list.
constexpr char32_t kMapPinGlyph = 0xE111;
constexpr char32_t kCategoryGlyph = 0xE4B3;  // shapes

// An id listed here needs both an "-active.png" and an "-inactive.png" picture in the qx_life
// assets, because builtInCategoryPicturePath() builds the file name from it. The list is made on
// the first call and then shared.
const QStringList& builtInCategoryIds() {
  static const QStringList ids{QStringLiteral("campus-buildings"), QStringLiteral("food-and-shops"),
                               QStringLiteral("club-fair"), QStringLiteral("off-campus"), QStringLiteral("all-events")};
  return ids;
}

}  // namespace

// The line height becomes a percentage, 1.4 giving 140%. Rounding matters: 1.15 * 100 falls just
// short of 115 in floating point and a plain cast would give 114. The text is escaped so that "<"
// or "&" shows as written, and it is filled in last so that a "%1" inside it is not taken for a
// placeholder.
QString styledLineText(const QString& text, qreal pixelSize, qreal lineHeight, int weight, const QColor& color) {
  return QStringLiteral("<div style=\"font-size:%1px; line-height:%2%; font-weight:%3; color:%4;\">%5</div>")
      .arg(pixelSize)
      .arg(int(std::lround(lineHeight * 100)))
      .arg(weight)
      .arg(color.name(QColor::HexArgb))
      .arg(text.toHtmlEscaped());
}

// An empty or unknown name gets the map pin, so a row always has a glyph.
char32_t landmarkRowIcon(const QString& icon) {
  static const QMap<QString, char32_t> glyphs{
      {QStringLiteral("clock"), 0xE087},    {QStringLiteral("phone"), 0xE133},
      {QStringLiteral("info"), 0xE0F9},     {QStringLiteral("utensils"), 0xE2F6},
      {QStringLiteral("shopping-bag"), 0xE15B}, {QStringLiteral("users"), 0xE1A4},
      {QStringLiteral("calendar"), 0xE063},
  };
  return glyphs.value(icon, kMapPinGlyph);
}

// An item whose source is "location" or "hours" borrows the landmark's own texts; with any other
// source it shows the texts it carries itself. Items keep their order.
QList<LandmarkIconRow> landmarkIconRows(const CampusLandmark& entry, const AppText& appText,
                                        const QString& defaultLanguage) {
  QList<LandmarkIconRow> rows;
  for (const IconRowItem& item : entry.iconRow) {
    const LocalizedTexts& texts = item.source == u"location" ? entry.locations
                                  : item.source == u"hours"  ? entry.openingHours
                                                             : item.texts;
    const QString text = localizedField(texts, appText, defaultLanguage);
    // An item without text is dropped with its icon, so there can be fewer rows than items, or
    // none.
    if (text.isEmpty()) continue;
    rows << LandmarkIconRow{landmarkRowIcon(item.icon), text};
  }
  return rows;
}

namespace {

// Hidden while empty. A list not yet placed in a page is left to show with the page: shown now, it would
// open as a window of its own and take the keyboard from the app's window.
void showIfAny(QWidget* list, bool any) {
  // An explicit hide() also holds when the page is shown later, so an empty list does not come
  // back with its parent.
  if (!any) list->hide();
  else if (list->parentWidget()) list->show();
}

}  // namespace

// The column has to be installed before rebuild() runs, since rebuild() fetches it through
// layout() and casts it.
LandmarkIconRowList::LandmarkIconRowList(CampusLandmark entry, QString defaultLanguage, qreal scale, bool expanded,
                                         QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), defaultLanguage_(std::move(defaultLanguage)), scale_(scale), expanded_(expanded) {
  setObjectName(QStringLiteral("landmark-icon-rows"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(int(std::lround(10 * scale_)));
  rebuild();
}

void LandmarkIconRowList::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) rebuild();
  // A theme changes only the texts' colour (the icons take theirs when painted): the rows stay.
  if (event->type() == QEvent::StyleChange) {
    // The nested row layouts are not widgets, so every row's text is a direct child of this list
    // and the narrow search reaches them all.
    for (TranslatedText* text : findChildren<TranslatedText*>(Qt::FindDirectChildrenOnly)) colourRowText(*text);
  }
}

// Changes one role in a copy of the text's own palette and leaves the others alone. It serves both
// new rows and a theme change, so the two cannot drift apart.
void LandmarkIconRowList::colourRowText(TranslatedText& text) const {
  QPalette palette = text.palette();
  palette.setColor(QPalette::WindowText, appThemeTokensOf(this).textSecondary);
  text.setPalette(palette);
}

void LandmarkIconRowList::rebuild() {
  rows_ = landmarkIconRows(entry_, appTextOf(this), defaultLanguage_);
  // The old rows must go before new ones are added, or a language change would leave both sets in
  // the column.
  clearLifeHubLayout(layout());
  showIfAny(this, !rows_.isEmpty());
  // Expanded at scale 1.15 this is 13 * 1.15 = 14.95: icon and font round to 15 px, and the
  // minimum height below is ceil(14.95 * 1.4) = 21.
  const qreal size = (expanded_ ? 13 : 12) * scale_;
  const qreal lineHeight = expanded_ ? 1.4 : 1.2;
  auto* column = static_cast<QVBoxLayout*>(layout());
  for (const LandmarkIconRow& row : rows_) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(int(std::lround(6 * scale_)));
    auto* icon = new LucideIconView(row.icon, int(std::lround(size)),
                                    [](const AppThemeTokens& tokens) { return tokens.textSecondary; });
    // Expanded text may wrap, so the icon stays beside its first line; a single line is centred
    // instead.
    line->addWidget(icon, 0, expanded_ ? Qt::AlignTop : Qt::AlignVCenter);
    auto* text = new TranslatedText;
    text->setObjectName(QStringLiteral("landmark-icon-row-text"));
    // localizedField() has already chosen the language of this text.
    text->setTranslated(false);
    QFont font = text->font();
    // QFont accepts only pixel sizes above zero, hence the lower bound for very small scales.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    text->setFont(font);
    colourRowText(*text);
    text->setMinimumHeight(int(std::ceil(size * lineHeight)));
    if (expanded_) {
      text->setWordWrap(true);
    } else {
      // The ignored width hint and the minimum of 1 stop a long text from widening the card. It
      // takes whatever the row has left and is cut with an ellipsis.
      text->setElideMode(Qt::ElideRight);
      text->setMinimumWidth(1);
      text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    text->setSourceText(row.text);
    line->addWidget(text, 1);
    column->addLayout(line);
  }
}

// Sources are numbered by the first appearance of their id: a, b, a, c gives a = 1, b = 2, c = 3.
// landmarkSourceLines() must count the same way, or the marks would point at the wrong lines.
QList<LandmarkFactLine> landmarkFactLines(const CampusLandmark& entry, const AppText& appText,
                                          const QString& defaultLanguage) {
  QMap<QString, int> numbers;
  for (const LandmarkSource& source : entry.sources) {
    if (!numbers.contains(source.id)) numbers.insert(source.id, int(numbers.size()) + 1);
  }
  QList<LandmarkFactLine> lines;
  for (const LandmarkFact& fact : entry.facts) {
    LandmarkFactLine line;
    line.heading = localizedField(fact.label, appText, defaultLanguage);
    if (fact.period && !fact.period->isEmpty()) line.heading += QStringLiteral(" · ") + *fact.period;
    line.value = localizedField(fact.value, appText, defaultLanguage);
    QStringList cited;
    for (const QString& id : fact.sourceIds) {
      // Ids without a matching source are left out, so no mark lacks its line. With the numbers
      // above, a fact citing c, x, a ends in "[3] [1]", in the fact's own order.
      if (numbers.contains(id)) cited << QStringLiteral("[%1]").arg(numbers.value(id));
    }
    if (!cited.isEmpty()) line.value += u' ' + cited.join(u' ');
    lines << line;
  }
  return lines;
}

// Repeated ids are skipped before counting, and the size of the set after the insertion is the
// line's number, which matches the marks in landmarkFactLines().
QStringList landmarkSourceLines(const CampusLandmark& entry, const AppText& appText, const QString& defaultLanguage) {
  QStringList lines;
  QSet<QString> seen;
  for (const LandmarkSource& source : entry.sources) {
    if (seen.contains(source.id)) continue;
    seen.insert(source.id);
    QStringList parts{localizedField(source.title, appText, defaultLanguage)};
    parts << localizedField(source.publisher, appText, defaultLanguage);
    if (source.checkedOn) parts << source.checkedOn->toString(Qt::ISODate);
    // A null string equals an empty one here, so this drops a missing title or publisher and
    // leaves no stray separator.
    parts.removeAll(QString());
    lines << QStringLiteral("[%1] ").arg(seen.size()) + parts.join(QStringLiteral(" · "));
  }
  return lines;
}

LandmarkFactList::LandmarkFactList(CampusLandmark entry, QString defaultLanguage, QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), defaultLanguage_(std::move(defaultLanguage)) {
  setObjectName(QStringLiteral("landmark-fact-list"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  rebuild();
}

// The fact labels carry their colours inside their HTML, so a new theme needs new labels and not
// just a new palette.
void LandmarkFactList::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::StyleChange) rebuild();
}

// Each fact becomes a heading and a value, followed by the numbered sources they cite.
void LandmarkFactList::rebuild() {
  lines_ = landmarkFactLines(entry_, appTextOf(this), defaultLanguage_);
  clearLifeHubLayout(layout());
  showIfAny(this, !lines_.isEmpty());
  const AppThemeTokens& tokens = appThemeTokensOf(this);
  auto* column = static_cast<QVBoxLayout*>(layout());
  for (const LandmarkFactLine& line : lines_) {
    auto* heading = new QLabel(styledLineText(line.heading, 13, 1.4, 600, tokens.textPrimary));
    heading->setObjectName(QStringLiteral("landmark-fact-heading"));
    heading->setTextFormat(Qt::RichText);
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto* value = new QLabel(styledLineText(line.value, 13, 1.5, 400, tokens.textSecondary));
    value->setObjectName(QStringLiteral("landmark-fact-value"));
    value->setTextFormat(Qt::RichText);
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(value);
    column->addSpacing(12);
  }
  // Sources are shown only in support of facts; without facts the list is already hidden and stays
  // empty.
  if (lines_.isEmpty()) return;
  for (const QString& text : landmarkSourceLines(entry_, appTextOf(this), defaultLanguage_)) {
    auto* source = new QLabel(text);
    source->setObjectName(QStringLiteral("landmark-fact-source"));
    // Left to itself a QLabel guesses the format, and a title that looks like markup would be
    // rendered as such.
    source->setTextFormat(Qt::PlainText);
    source->setWordWrap(true);
    source->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont font = source->font();
    font.setPixelSize(12);
    source->setFont(font);
    QPalette palette = source->palette();
    palette.setColor(QPalette::WindowText, tokens.textTertiary);
    source->setPalette(palette);
    column->addWidget(source);
  }
  column->addSpacing(12);
}

bool hasBuiltInCategoryPicture(const QString& categoryId) { return builtInCategoryIds().contains(categoryId); }

// The path is relative to the assets folder, for example "qx_life/club-fair-active.png". An empty
// result tells showBuiltIn() that there is no picture to look for.
QString builtInCategoryPicturePath(const QString& categoryId, bool active) {
  if (!hasBuiltInCategoryPicture(categoryId)) return {};
  return QStringLiteral("qx_life/") + categoryId + (active ? QStringLiteral("-active.png") : QStringLiteral("-inactive.png"));
}

LifeCategoryIcon::LifeCategoryIcon(LandmarkCategory category, bool active, CampusCatalogService* service,
                                   QString assetsFolder, QWidget* parent)
    : QWidget(parent),
      category_(std::move(category)),
      active_(active),
      service_(service),
      assetsFolder_(assetsFolder.isEmpty() ? defaultAppAssetsFolder() : std::move(assetsFolder)) {
  setObjectName(QStringLiteral("life-category-icon-") + category_.id);
  // Comes before the early return and the load, so there is something to paint while the image is
  // on its way and also when none comes.
  showBuiltIn();
  const std::optional<LandmarkPhoto>& photo = active_ ? category_.iconAfter : category_.iconBefore;
  if (!photo || !service_) return;
  QPointer<LifeCategoryIcon> self(this);
  // Captures nothing on purpose: parameters are copied into the coroutine's frame, whereas
  // captures would stay in this lambda object, which is gone when the constructor returns. The
  // widget can be deleted during the wait, and the QPointer then reads null.
  auto load = [](QPointer<LifeCategoryIcon> self, QPointer<CampusCatalogService> service,
                 LandmarkPhoto photo) -> QCoro::Task<void> {
    std::optional<QString> file;
    try {
      file = co_await service->loadLandmarkImage(std::move(photo), false);
    } catch (const std::exception&) {
      // A failed load is treated like one that found no file.
      file.reset();
    }
    if (!self || !file) co_return;  // the built-in picture stays
    QImage picture = QImageReader(*file).read();
    // A file that cannot be decoded also leaves the current picture in place, since nothing has
    // been assigned yet.
    if (picture.isNull()) co_return;
    self->picture_ = std::move(picture);
    self->source_ = Source::catalog;
    self->update();
  };
  QCoro::Task<void> loading = load(self, service_, *photo);
  Q_UNUSED(loading);
}

// Falls back to the glyph both for an unknown id and for a file that does not load. source_ is
// therefore generic whenever picture_ is null, and paintEvent() relies on that when it divides by
// the picture's size.
void LifeCategoryIcon::showBuiltIn() {
  const QString path = builtInCategoryPicturePath(category_.id, active_);
  picture_ = path.isEmpty() ? QImage() : QImage(QDir(assetsFolder_).filePath(path));
  source_ = picture_.isNull() ? Source::generic : Source::builtIn;
}

void LifeCategoryIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (source_ == Source::generic) {
    // The glyph takes 62 % of the shorter side: in 40 by 50 px it is 24.8 px wide, starting at x
    // 7.6 and y 12.6. Its colour is read at each paint, so a theme change needs only a repaint.
    const qreal side = std::min(width(), height()) * 0.62;
    const QColor color = active_ ? appThemeTokensOf(this).primary : appThemeTokensOf(this).textSecondary;
    paintLucideIcon(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), kCategoryGlyph, color);
    return;
  }
  // QSizeF makes the divisions below real ones; with whole numbers, 48 / 96 would be 0 and nothing
  // would be drawn.
  const QSizeF image = picture_.size();
  // The smaller ratio fits the whole picture without distortion: a 96 by 64 picture in a 48 by 48
  // widget gets min(0.5, 0.75) = 0.5 and is drawn 48 by 32, 8 px from the top.
  const double scale = std::min(width() / image.width(), height() / image.height());
  const QSizeF drawn = image * scale;
  painter.drawImage(QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn), picture_);
}

}  // namespace zota

#include "moc_catalog_display_pieces.cpp"
