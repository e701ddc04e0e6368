/*
 * Builds the formatting controls of the mail composer: a wide bar with popups and a compact bar
 * with one overflow menu. A choice in any control ends either as an EditorCommand, sent through
 * sendComposeCommand, or as a call to a callback in ComposeToolbarInputs. The wide bar does not
 * update controls in place: a controller change or a new sending state, signature, style or
 * language discards them and builds new ones from the current format state. Its popups are
 * children of the window rather than of the replaced row, so a rebuild leaves them alone. The
 * compact bar is built once, and its menu builder reads the signature from the inputs each time it
 * runs.
 */
#include "app/mail/screens/compose/compose_toolbar.h"

#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/kit/zota_reveal_search_field.h"
#include "app/ui/notices/toast.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zota {
namespace {

// In logical pixels; used by iconButton and by the icon-only menus of MoreFormattingPanel so that
// both kinds line up in one row.
constexpr int kToolbarIconSize = 18;
// Fixed rather than taken from the theme, so the bar under the letter keeps its colour when the
// theme changes.
constexpr char kColorBar[] = "#3187F4";

// An unknown name gives 0, which setLabel takes as "no icon" and answers with a text-only button.
char32_t glyph(const char* name) { return lucideCodePoint(QString::fromLatin1(name)).value_or(0); }

// The source text itself is the lookup key. It is read as UTF-8 because the labels are Chinese;
// Latin-1 would garble the key.
QString appText(const QWidget* context, const char* text) { return translateAppText(context, QString::fromUtf8(text)); }

// The accent as foreground and the accent at 10 % as background: how an active style shows.
void highlight(QToolButton* button, bool on) {
  const AppThemeTokens tokens = appThemeTokensOf(button);
  // An empty sheet removes an earlier tint, so the button falls back to the style it inherits.
  if (!on) {
    button->setStyleSheet({});
    return;
  }
  QColor tint = tokens.primary;
  tint.setAlphaF(0.10);
  // The alpha is written as a fraction, about 0.1, next to channels of 0 to 255. QString::arg
  // formats it with a decimal point in every locale, which the style sheet syntax needs.
  button->setStyleSheet(QStringLiteral("QToolButton { background: rgba(%1, %2, %3, %4); border-radius: 6px; }")
                            .arg(tint.red())
                            .arg(tint.green())
                            .arg(tint.blue())
                            .arg(tint.alphaF()));
}

// The key becomes the object name by which the button can be found. The tooltip is handed over as
// source text, while setLabel translates its own. The action may be empty and set later, as the
// "more" button does.
KitIconButton* iconButton(QWidget* parent, const char* key, const char* tooltip, const char* iconName,
                          std::function<void()> action) {
  auto* button = new KitIconButton(glyph(iconName), kToolbarIconSize, QString::fromUtf8(tooltip), parent);
  button->setObjectName(QString::fromLatin1(key));
  button->setAction(std::move(action));
  return button;
}

// Expects text already translated, but tooltip as source text. The tooltip doubles as the
// accessible name, so a button without visible text still has one. The icon is drawn in the text
// colour of the moment, so a theme change shows only after the button is built again.
void setLabel(QToolButton* button, const QString& text, const char* tooltip, char32_t icon) {
  button->setText(text);
  button->setToolTip(appText(button, tooltip));
  button->setAccessibleName(appText(button, tooltip));
  if (icon) {
    button->setIcon(lucideIcon(icon, appThemeTokensOf(button).textPrimary));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  } else {
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  }
}

// The value is what the menu's selected signal hands back, so it must match the strings compared
// in the handler. The label is kept as source text, and a null iconName leaves the icon unset.
MenuActionItemSpec menuItem(const QVariant& value, const char* label, const char* iconName = nullptr,
                            bool enabled = true) {
  MenuActionItemSpec spec;
  spec.value = value;
  spec.label = QString::fromUtf8(label);
  spec.enabled = enabled;
  if (iconName) spec.icon = glyph(iconName);
  return spec;
}

// The border colour is written into the style sheet here and does not follow the theme by itself;
// the toolbar's rebuild makes a new line.
QFrame* separatorLine(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::VLine);
  line->setFixedSize(1, 20);
  const AppThemeTokens tokens = appThemeTokensOf(parent);
  line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(tokens.border.name()));
  return line;
}

// A clear 20 px icon canvas at twice the pixels.
QPixmap iconCanvas() {
  // With the ratio of 2, painters on this pixmap work in 20 × 20 logical units although it holds
  // 40 × 40 pixels. The fill is needed because a new QPixmap starts with undefined content.
  QPixmap pixmap(40, 40);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

QIcon swatchIcon(const QColor& color) {
  QPixmap pixmap = iconCanvas();
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The darker rim keeps pale swatches visible on a pale surface: white, at 255 per channel, gets
  // a rim of about 222.
  painter.setPen(QPen(color.darker(115), 1));
  painter.setBrush(color);
  painter.drawEllipse(QRectF(2, 2, 16, 16));
  return QIcon(pixmap);
}

// The letter A over a bar of the accent blue.
QIcon textColorIcon(const AppThemeTokens& tokens) {
  QPixmap pixmap = iconCanvas();
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font = painter.font();
  font.setPixelSize(14);
  font.setWeight(QFont::DemiBold);
  painter.setFont(font);
  painter.setPen(tokens.textPrimary);
  // The letter is centred in the upper 16 of 20 units and the bar takes 16 to 19, so they do not
  // overlap. The icon is the same whatever colour the text at the cursor has.
  painter.drawText(QRectF(0, 0, 20, 16), Qt::AlignCenter, QStringLiteral("A"));
  painter.fillRect(QRectF(3, 16, 14, 3), QColor(QString::fromLatin1(kColorBar)));
  return QIcon(pixmap);
}

// The known fonts' labels are app texts; any other family is shown as it is named.
QString shownFontLabel(const QWidget* context, const QString& label) {
  for (const FontFamilyOption& option : composeFontFamilies()) {
    if (option.label == label) return translateAppText(context, label);
  }
  return label;
}

// Each entry's value is its index in items, not the command. The handler in
// MoreFormattingPanel::addMenu turns the index back into a command, so both must use the same list
// in the same order.
QList<ZotaMenuEntry> formattingEntries(const QList<FormattingMenuItem>& items, bool enabled) {
  QList<ZotaMenuEntry> entries;
  for (qsizetype index = 0; index < items.size(); ++index) {
    MenuActionItemSpec spec;
    spec.value = int(index);
    spec.label = items[index].label;
    spec.enabled = enabled;
    if (items[index].icon) spec.icon = items[index].icon;
    entries.append(spec);
  }
  return entries;
}

}  // namespace

// The callback wins: when sendCommand is set, the controller is not touched here. With neither
// set, the command is dropped without a message.
void sendComposeCommand(const ComposeToolbarInputs& inputs, const EditorCommand& command) {
  if (inputs.sendCommand) {
    inputs.sendCommand(command);
  } else if (inputs.controller) {
    sendEditorCommand(*inputs.controller, command.name, command.value);
  }
}

// ---- ComposeToolbarPopup ----

ComposeToolbarPopup::ComposeToolbarPopup(QWidget* anchor, QWidget* content)
    : QFrame(anchor->window(), Qt::Popup | Qt::FramelessWindowHint) {
  // Closing frees the popup together with the content placed in it. Qt does this through
  // deleteLater, so a handler running inside the popup may close it and still finish.
  setAttribute(Qt::WA_DeleteOnClose);
  // Without this the window's corners outside the rounded rectangle from paintEvent would be
  // filled.
  setAttribute(Qt::WA_TranslucentBackground);
  setObjectName(QStringLiteral("compose-toolbar-popup"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  // The content was built under another parent to read the theme there. From here on the popup
  // owns it.
  content->setParent(this);
  layout->addWidget(content);
}

void ComposeToolbarPopup::openAt(QWidget* anchor) {
  // Must come before the position is worked out: width() is used below, and a widget not yet shown
  // has no meaningful size until it is adjusted.
  adjustSize();
  QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
  const QWidget* top = anchor->window();
  const int right = top->mapToGlobal(QPoint(top->width(), 0)).x();
  // Keeps the popup inside the window horizontally. With a window from 0 to 800, an anchor at 700
  // and a popup 240 wide, 940 exceeds 800, so x becomes 560. A popup 900 wide would give -100 and
  // is held at the left edge, 0.
  if (at.x() + width() > right) at.setX(std::max(top->mapToGlobal(QPoint(0, 0)).x(), right - width()));
  move(at);
  show();
}

void ComposeToolbarPopup::paintEvent(QPaintEvent*) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(tokens.border, 1));
  painter.setBrush(tokens.surfaceMuted);
  // The half-pixel inset puts the 1 px pen on pixel centres, which keeps the border sharp and
  // inside the widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// ---- FontFamilyPicker ----

FontFamilyPicker::FontFamilyPicker(std::optional<QString> current, std::function<void(const QString&)> choose,
                                   QWidget* parent)
    : QWidget(parent), current_(std::move(current)), choose_(std::move(choose)) {
  setObjectName(QStringLiteral("compose-font-picker"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  ZotaRevealSearchOptions options;
  options.expandedHint = QStringLiteral("搜索字体");
  options.collapsedLabel = QStringLiteral("搜索");
  // The field is the head of the list here, so it starts open and cannot be folded away.
  options.pinnedOpen = true;
  options.collapsible = false;
  options.maxExpandedWidth = 280;
  options.fieldKey = QStringLiteral("compose-font-search");
  options.cancelKey = QStringLiteral("compose-font-search-close");
  search_ = new ZotaRevealSearchField(options, this);
  search_->setMinimumWidth(240);
  layout->addWidget(search_);
  list_ = new QWidget(this);
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(0);
  layout->addWidget(list_);
  // Both signals lead to rebuildList. It starts from nothing and depends just on the query it
  // gets, so receiving both for one edit leaves the same list.
  connect(search_, &ZotaRevealSearchField::textChanged, this, &FontFamilyPicker::rebuildList);
  connect(search_->lineEdit(), &QLineEdit::textChanged, this, &FontFamilyPicker::rebuildList);
  // Neither signal has fired yet, so the first list is filled by hand with an empty query.
  rebuildList({});
}

QStringList FontFamilyPicker::listedLabels() const {
  QStringList labels;
  // Reads the stored property because the button's text is translated. The rows are direct
  // children of list_ in the order they were created, which is also the order shown.
  for (const QPushButton* row : list_->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    labels << row->property("fontLabel").toString();
  }
  return labels;
}

void FontFamilyPicker::rebuildList(const QString& query) {
  while (QLayoutItem* item = listLayout_->takeAt(0)) {
    // takeAt hands over the layout item but not its widget, so both are deleted. The row goes at
    // once rather than through deleteLater, so listedLabels, which walks the children, cannot find
    // rows of the previous query.
    delete item->widget();
    delete item;
  }
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const QList<FontFamilyOption>& all = composeFontFamilies();
  for (const FontFamilyOption& option : fontFamiliesMatching(query)) {
    // current_ is fixed at construction: a click calls choose_ but does not move the check mark.
    // The toolbar closes the picker on a choice and makes a new one next time.
    const bool current = isCurrentFontFamily(option, current_);
    auto* row = new QPushButton(list_);
    // The number comes from the full list, not the filtered one, so a font keeps its object name
    // during a search: the sixth font is "compose-font-option-5" even when it is the sole match.
    const qsizetype index = std::find_if(all.begin(), all.end(), [&](const FontFamilyOption& each) {
                              return each.value == option.value;
                            }) - all.begin();
    row->setObjectName(QStringLiteral("compose-font-option-%1").arg(index));
    row->setProperty("fontLabel", option.label);
    row->setProperty("current", current);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setText(translateAppText(this, option.label));
    row->setMinimumHeight(40);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 8px; border: none; color: %1; }")
                           .arg(tokens.textPrimary.name()));
    row->setIconSize(QSize(16, 16));
    // Rows without the check keep its room, so the labels line up.
    if (current) {
      row->setIcon(lucideIcon(glyph("check"), tokens.primary));
    } else {
      QPixmap blank(16, 16);
      blank.fill(Qt::transparent);
      row->setIcon(QIcon(blank));
    }
    QFont font = row->font();
    QStringList families;
    // The value is a comma-separated list of families, used here to show each row in its own font
    // with fallbacks: "Arial, sans-serif" gives "Arial" and "sans-serif". Without the trimming the
    // second would keep its leading space.
    for (const QString& family : option.value.split(u',', Qt::SkipEmptyParts)) families << family.trimmed();
    font.setFamilies(families);
    font.setPixelSize(16);
    font.setWeight(current ? QFont::DemiBold : QFont::Normal);
    row->setFont(font);
    // Copied for the click handler, which runs long after the loop variable is gone.
    const QString value = option.value;
    connect(row, &QPushButton::clicked, this, [this, value] {
      if (choose_) choose_(value);
    });
    listLayout_->addWidget(row);
  }
}

// ---- TextColorPicker ----

TextColorPicker::TextColorPicker(std::function<void(const EditorCommand&)> choose, QWidget* parent)
    : QWidget(parent), choose_(std::move(choose)) {
  setObjectName(QStringLiteral("compose-color-picker"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 0, 4, 0);
  layout->setSpacing(6);
  // Adds a title and a row of swatches whose clicks send the given command. Text colour and
  // highlight share the swatches and differ in title, object names and command.
  const auto section = [&](const char* title, const char* keyPrefix, const char* command) {
    auto* label = new QLabel(appText(this, title), this);
    layout->addWidget(label);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    const QStringList& swatches = composeColorSwatches();
    for (qsizetype index = 0; index < swatches.size(); ++index) {
      // The upper-case form is used for the tooltip and the sent value alike, so what the user
      // reads is what the editor gets.
      const QString hex = swatches[index].toUpper();
      auto* swatch = new QToolButton(this);
      swatch->setObjectName(QStringLiteral("%1-%2").arg(QLatin1StringView(keyPrefix)).arg(index));
      swatch->setAutoRaise(true);
      swatch->setIcon(swatchIcon(QColor(hex)));
      swatch->setIconSize(QSize(20, 20));
      swatch->setToolTip(hex);
      swatch->setCursor(Qt::PointingHandCursor);
      // The slot keeps its own copies of name and hex; the lambda's parameters and the loop's
      // locals end with the constructor.
      const QString name = QString::fromLatin1(command);
      connect(swatch, &QToolButton::clicked, this, [this, name, hex] {
        if (choose_) choose_(EditorCommand{name, Json(utf8Of(hex))});
      });
      row->addWidget(swatch);
    }
    row->addStretch();
    layout->addLayout(row);
  };
  section("文字颜色", "compose-color-swatch", "color");
  section("文字高亮", "compose-highlight-swatch", "highlight");

  auto* inputRow = new QHBoxLayout;
  inputRow->setSpacing(6);
  hex_ = new QLineEdit(this);
  hex_->setObjectName(QStringLiteral("compose-color-hex"));
  hex_->setPlaceholderText(QString::fromLatin1(kComposeColorInputStart));
  // Room for "#" and six hex digits.
  hex_->setMaxLength(7);
  hex_->setText(QString::fromLatin1(kComposeColorInputStart));
  hex_->setFixedWidth(110);
  inputRow->addWidget(hex_);
  const auto applyButton = [&](const char* key, const char* label, const char* command) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(key));
    button->setText(appText(this, label));
    button->setCursor(Qt::PointingHandCursor);
    const QString name = QString::fromLatin1(command);
    connect(button, &QToolButton::clicked, this, [this, name] {
      const QString text = hex_->text().trimmed();
      // Tests the trimmed text at the moment of the click, since that is the value sent, instead
      // of relying on the button's enabled state.
      if (isHexColorInput(text) && choose_) choose_(EditorCommand{name, Json(utf8Of(text))});
    });
    inputRow->addWidget(button);
    return button;
  };
  textButton_ = applyButton("compose-color-apply-text", "文字", "color");
  highlightButton_ = applyButton("compose-color-apply-highlight", "高亮", "highlight");
  inputRow->addStretch();
  layout->addLayout(inputRow);
  // Connected after both buttons exist, because refreshButtons uses them. The setText above came
  // before the connection and so triggered nothing, which is why the first refresh is called by
  // hand.
  connect(hex_, &QLineEdit::textChanged, this, &TextColorPicker::refreshButtons);
  refreshButtons();
}

void TextColorPicker::refreshButtons() {
  // Runs on each edit, so a half-typed colour disables both buttons until the text is valid again.
  const bool valid = isHexColorInput(hex_->text());
  textButton_->setEnabled(valid);
  highlightButton_->setEnabled(valid);
}

// ---- MoreFormattingPanel ----

MoreFormattingPanel::MoreFormattingPanel(EditorFormatState state, std::function<void(const EditorCommand&)> send,
                                         std::function<void()> close, QWidget* parent)
    : QWidget(parent), send_(std::move(send)), close_(std::move(close)) {
  // The format state is read once, for the table menu, and not kept. The panel does not follow
  // later changes; the toolbar makes a fresh one at each opening.
  setObjectName(QStringLiteral("compose-more-panel"));
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(2);
  addButton("compose-more-strike", "删除线", "strikethrough", "strike");
  addButton("compose-more-clear-highlight", "清除高亮", "eraser", "clearHighlight");
  addMenu("compose-more-align", "对齐", "align-left", alignmentMenuItems());
  addMenu("compose-more-list", "列表", "list", listMenuItems());
  addButton("compose-more-sink", "增加缩进", "indent-increase", "sink");
  addButton("compose-more-lift", "减少缩进", "indent-decrease", "lift");
  addMenu("compose-more-line-height", "行距", "move-vertical", lineHeightMenuItems());
  addButton("compose-more-quote", "引用", "quote", "blockquote");
  addButton("compose-more-rule", "分隔线", "minus", "horizontalRule");
  // The table menu is usable only if state.table was set when the panel was built.
  addMenu("compose-more-table", "表格编辑", "table", tableMenuItems(), state.table);
}

void MoreFormattingPanel::addButton(const char* key, const char* label, const char* iconName, const char* command) {
  const QString name = QString::fromLatin1(command);
  row_->addWidget(iconButton(this, key, label, iconName, [this, name] {
    // Closing may destroy this panel and send_ with it. The local copy keeps the callback alive
    // until the command is out, so the copy must come before close_.
    const auto send = send_;
    if (close_) close_();
    if (send) send(EditorCommand{name, std::nullopt});
  }));
}

void MoreFormattingPanel::addMenu(const char* key, const char* label, const char* iconName,
                                  const QList<FormattingMenuItem>& items, bool enabled) {
  // The builder takes copies: items is a reference to the caller's list and may be gone by the
  // time the menu asks for its entries.
  auto* menu = new ZotaMenuButton([items, enabled] { return formattingEntries(items, enabled); }, this);
  menu->setObjectName(QString::fromLatin1(key));
  setLabel(menu, {}, label, glyph(iconName));
  // Has to follow setLabel, which picks text beside icon for any button with an icon.
  menu->setToolButtonStyle(Qt::ToolButtonIconOnly);
  menu->setIconSize(QSize(kToolbarIconSize, kToolbarIconSize));
  menu->setEnabled(enabled);
  connect(menu, &ZotaMenuButton::selected, this, [this, items](const QVariant& value) {
    const int index = value.toInt();
    // The value is an index set by formattingEntries; anything outside the list is ignored rather
    // than used to read past its end.
    if (index < 0 || index >= items.size()) return;
    // Built before close_ for the same reason as the copy of send_: nothing after closing should
    // depend on the panel.
    const EditorCommand command{items[index].command, items[index].value};
    const auto send = send_;
    if (close_) close_();
    if (send) send(command);
  });
  row_->addWidget(menu);
}

// ---- ComposeToolbar ----

ComposeToolbar::ComposeToolbar(ComposeToolbarInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("compose-editor-toolbar"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 4, 0);
  layout->setSpacing(0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("compose-editor-toolbar-scroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Takes whatever width the signature slot leaves. In a narrow window the row scrolls sideways,
  // while the signature menu keeps its place at the end.
  scroll_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  scroll_->setFixedHeight(48);
  // The bar's own surface shows through the scrolling part.
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroll_->viewport()->setAutoFillBackground(false);
  layout->addWidget(scroll_, 1);
  signatureSlot_ = new QWidget(this);
  auto* slotLayout = new QHBoxLayout(signatureSlot_);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(signatureSlot_);
  // This is how bold or a new font shows up in the bar: a click just sends the command, and the
  // look changes when the controller reports a change. Without a controller the row shows the
  // default format state.
  if (inputs_.controller) connect(inputs_.controller, &MailEditorController::changed, this, &ComposeToolbar::rebuild);
  rebuild();
}

void ComposeToolbar::setSending(bool sending) {
  // An unchanged value returns early, as a rebuild would replace each control for nothing. The new
  // value is stored first because rebuild reads it from inputs_.
  if (inputs_.sending == sending) return;
  inputs_.sending = sending;
  rebuild();
}

void ComposeToolbar::setSignature(ComposeSignature signature) {
  if (inputs_.signature == signature) return;
  inputs_.signature = signature;
  rebuild();
}

void ComposeToolbar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if ((event->type() == QEvent::StyleChange || event->type() == QEvent::LanguageChange) && !rebuildQueued_) {
    // Colours and texts are read while building; a burst of changes builds once.
    rebuildQueued_ = true;
    QTimer::singleShot(0, this, [this] {
      // Cleared before the rebuild, so a change that arrives during it can queue another one.
      rebuildQueued_ = false;
      rebuild();
    });
  }
}

void ComposeToolbar::paintEvent(QPaintEvent*) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QPainter painter(this);
  painter.fillRect(rect(), tokens.surface);
  // The border runs along the bottom edge; the compact bar draws its own along the top.
  painter.fillRect(QRect(0, height() - 1, width(), 1), tokens.border);
}

void ComposeToolbar::send(const EditorCommand& command) { sendComposeCommand(inputs_, command); }

// At most one popup is opened at a time: the previous one is closed first. The new one takes over
// content, so callers do not delete it.
void ComposeToolbar::openPopup(QWidget* anchor, QWidget* content) {
  closePopup();
  popup_ = new ComposeToolbarPopup(anchor, content);
  popup_->openAt(anchor);
}

void ComposeToolbar::closePopup() {
  if (popup_) popup_->close();
}

void ComposeToolbar::rebuild() {
  // A menu of the old controls may be running its own event loop: they are replaced once it closes.
  if (qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
    // Tries again every 50 ms until no menu is open. The test covers the whole application, not
    // just this bar's menus. The format state is read further down, so a postponed run shows the
    // state at that later moment.
    QTimer::singleShot(50, this, &ComposeToolbar::rebuild);
    return;
  }
  // Counted after the check above, so postponed runs are not included.
  ++builds_;
  const EditorFormatState state = inputs_.controller ? inputs_.controller->formatState() : EditorFormatState{};
  const bool busy = inputs_.sending;
  // Noted before the old row goes and put back once the new one is in place; otherwise a format
  // change would throw a scrolled bar back to its start.
  const int scrolled = scroll_->horizontalScrollBar()->value();

  // Parented here first so every control reads the theme in force while it is built.
  auto* row = new QWidget(this);
  row->setObjectName(QStringLiteral("compose-editor-toolbar-row"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(2);
  // Returns a click handler holding its own copies of name and value, since it outlives this
  // function. Plain commands have no value.
  const auto command = [this](const char* name, std::optional<Json> value = std::nullopt) {
    const QString text = QString::fromLatin1(name);
    return [this, text, value] { send(EditorCommand{text, value}); };
  };
  // For commands without a value. The button is disabled while a mail is being sent; if active, it
  // gets the accent colour and the tint from highlight.
  const auto busyButton = [&](const char* key, const char* tooltip, const char* iconName, const char* name,
                              bool active) {
    KitIconButton* button = iconButton(row, key, tooltip, iconName, command(name));
    if (active) {
      button->setColorPicker([](const AppThemeTokens& tokens) { return tokens.primary; });
      highlight(button, true);
    }
    // Set in both cases, so the state can be read from the button without examining its style.
    button->setProperty("highlighted", active);
    button->setEnabled(!busy);
    layout->addWidget(button);
  };

  busyButton("compose-toolbar-undo", "撤销", "undo-2", "undo", false);
  busyButton("compose-toolbar-redo", "重做", "redo-2", "redo", false);
  busyButton("compose-toolbar-clear-format", "清除格式", "remove-formatting", "clearFormat", false);
  layout->addWidget(separatorLine(row));

  auto* kiwo = new ZotaMenuButton(
      [] {
        return QList<ZotaMenuEntry>{menuItem(QStringLiteral("ask"), "询问Kiwo", "sparkles"),
                                    menuItem(QStringLiteral("translate"), "智能翻译", "languages")};
      },
      row);
  kiwo->setObjectName(QStringLiteral("compose-toolbar-kiwo"));
  setLabel(kiwo, appText(kiwo, "Kiwo智能"), "Kiwo智能", glyph("sparkles"));
  // Asking goes to the askAssistant callback and does nothing if there is none. Translating sends
  // no command and just shows a notice.
  connect(kiwo, &ZotaMenuButton::selected, this, [this](const QVariant& value) {
    if (value.toString() == u"ask") {
      if (inputs_.askAssistant) inputs_.askAssistant();
    } else if (value.toString() == u"translate") {
      showToast(this, QStringLiteral("智能翻译暂未开放。"), ZotaToastKind::info);
    }
  });
  layout->addWidget(kiwo);

  auto* insert = new ZotaMenuButton(
      [] {
        return QList<ZotaMenuEntry>{menuItem(QStringLiteral("image"), "图片", "image"),
                                    menuItem(QStringLiteral("link"), "链接", "link"), MenuDivider{},
                                    menuItem(QStringLiteral("table-2"), "插入 2 × 2 表格", "table"),
                                    menuItem(QStringLiteral("table-3"), "插入 3 × 3 表格", "table")};
      },
      row);
  insert->setObjectName(QStringLiteral("compose-toolbar-insert"));
  setLabel(insert, appText(insert, "插入"), "插入", glyph("plus"));
  // A link needs input, so it goes to the dialog callback. The others are editor commands, with
  // the table size in the value: "table-2" sends rows 2 and cols 2.
  connect(insert, &ZotaMenuButton::selected, this, [this](const QVariant& value) {
    const QString chosen = value.toString();
    if (chosen == u"image") send(EditorCommand{QStringLiteral("requestImage"), std::nullopt});
    if (chosen == u"link" && inputs_.openLinkDialog) inputs_.openLinkDialog();
    if (chosen == u"table-2") send(EditorCommand{QStringLiteral("insertTable"), Json{{"rows", 2}, {"cols", 2}}});
    if (chosen == u"table-3") send(EditorCommand{QStringLiteral("insertTable"), Json{{"rows", 3}, {"cols", 3}}});
  });
  layout->addWidget(insert);

  auto* font = new QToolButton(row);
  font->setObjectName(QStringLiteral("compose-toolbar-font"));
  font->setAutoRaise(true);
  font->setCursor(Qt::PointingHandCursor);
  setLabel(font, shownFontLabel(font, fontFamilyLabel(state.fontFamily)), "字体", glyph("type"));
  // A copy from this build is enough: a format change builds a new button with a new copy.
  const std::optional<QString> currentFamily = state.fontFamily;
  connect(font, &QToolButton::clicked, this, [this, font, currentFamily] {
    // Made under the toolbar so it reads the theme in force; the popup takes it over.
    openPopup(font, new FontFamilyPicker(
                        currentFamily,
                        [this](const QString& value) {
                          // value belongs to the clicked row inside the popup. It stays valid for
                          // the send below because the closed popup is deleted later, from the
                          // event loop.
                          closePopup();
                          send(EditorCommand{QStringLiteral("fontFamily"), Json(utf8Of(value))});
                        },
                        this));
  });
  layout->addWidget(font);

  const QString sizeText = fontSizeLabel(state.fontSize);
  auto* size = new ZotaMenuButton(
      [] {
        QList<ZotaMenuEntry> entries;
        for (int points : composeFontSizes()) {
          MenuActionItemSpec spec;
          spec.value = points;
          spec.label = QString::number(points);
          entries.append(spec);
        }
        return entries;
      },
      row);
  size->setObjectName(QStringLiteral("compose-toolbar-font-size"));
  // The entries hold ints, so the shown label is turned back into one to match. A label that is
  // not a whole number gives 0.
  size->setInitialValue(sizeText.toInt());
  setLabel(size, sizeText, "字号", glyph("a-large-small"));
  connect(size, &ZotaMenuButton::selected, this, [this](const QVariant& value) {
    send(EditorCommand{QStringLiteral("fontSize"), Json(fontSizeCommandValue(value.toInt()))});
  });
  layout->addWidget(size);

  busyButton("compose-toolbar-bold", "粗体", "bold", "bold", state.bold);
  busyButton("compose-toolbar-italic", "斜体", "italic", "italic", state.italic);
  busyButton("compose-toolbar-underline", "下划线", "underline", "underline", state.underline);

  auto* color = new QToolButton(row);
  color->setObjectName(QStringLiteral("compose-toolbar-color"));
  color->setAutoRaise(true);
  color->setCursor(Qt::PointingHandCursor);
  color->setToolTip(appText(color, "文字颜色与高亮"));
  color->setAccessibleName(appText(color, "文字颜色与高亮"));
  color->setIcon(textColorIcon(appThemeTokensOf(this)));
  color->setIconSize(QSize(20, 20));
  connect(color, &QToolButton::clicked, this, [this, color] {
    openPopup(color, new TextColorPicker(
                         [this](const EditorCommand& chosen) {
                           closePopup();
                           send(chosen);
                         },
                         this));
  });
  layout->addWidget(color);

  // Created without an action because the action needs the button itself as the popup's anchor.
  KitIconButton* more = iconButton(row, "compose-toolbar-more", "更多", "ellipsis", nullptr);
  more->setAction([this, more, state] {
    // The send callback does not close the popup, unlike those of the font and colour pickers,
    // because the panel calls its close callback itself before sending.
    openPopup(more, new MoreFormattingPanel(
                        state, [this](const EditorCommand& chosen) { send(chosen); }, [this] { closePopup(); }, this));
  });
  layout->addWidget(more);
  layout->addStretch();

  // takeWidget passes ownership to the caller, so the old row is deleted here with all its
  // controls. On the first build it returns null, and deleting null does nothing.
  delete scroll_->takeWidget();
  scroll_->setWidget(row);
  // Must come after setWidget, which switches the widget's background filling on; the filled row
  // would cover the surface painted by the toolbar.
  row->setAutoFillBackground(false);
  scroll_->horizontalScrollBar()->setValue(scrolled);

  // The signature menu sits outside the scrolling part.
  while (QLayoutItem* item = signatureSlot_->layout()->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // The menu keeps the value of this build. setSignature builds a new menu, which moves the check
  // mark.
  const ComposeSignature signature = inputs_.signature;
  auto* signatureMenu = new ZotaMenuButton(
      [signature] {
        return QList<ZotaMenuEntry>{
            PlainMenuEntry{QStringLiteral("none"), QStringLiteral("不使用签名"), true, 48, true,
                           signature == ComposeSignature::none},
            PlainMenuEntry{QStringLiteral("zotaQx"), QStringLiteral("使用 ZOTA.QX 签名"), true, 48, true,
                           signature == ComposeSignature::zotaQx}};
      },
      signatureSlot_);
  signatureMenu->setObjectName(QStringLiteral("compose-toolbar-signature"));
  setLabel(signatureMenu, appText(signatureMenu, "签名"), "签名", glyph("signature"));
  connect(signatureMenu, &ZotaMenuButton::selected, this, [this](const QVariant& value) {
    const ComposeSignature chosen = value.toString() == u"zotaQx" ? ComposeSignature::zotaQx : ComposeSignature::none;
    // The choice is reported, not stored: the check mark moves once the owner answers with
    // setSignature. Any value other than "zotaQx" counts as none.
    if (inputs_.changeSignature) inputs_.changeSignature(chosen);
  });
  signatureSlot_->layout()->addWidget(signatureMenu);
}

// ---- ComposeCompactToolbar ----

ComposeCompactToolbar::ComposeCompactToolbar(ComposeToolbarInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  // The same object name as the wide bar, so a lookup by name finds whichever of the two is in
  // use.
  setObjectName(QStringLiteral("compose-editor-toolbar"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  KitIconButton* attach = iconButton(this, "compose-add-attachment", "添加附件", "paperclip", inputs_.addAttachment);
  layout->addWidget(attach);
  layout->addStretch();
  // The builder captures this and reads the signature when it runs, so the check marks follow
  // setSignature without a new button.
  more_ = new ZotaMenuButton(
      [this] {
        const bool none = inputs_.signature == ComposeSignature::none;
        return QList<ZotaMenuEntry>{
            menuItem(QStringLiteral("image"), "添加图片", "image"),
            menuItem(QStringLiteral("link"), "插入链接", "link"),
            MenuDivider{},
            menuItem(QStringLiteral("bullets"), "项目列表", "list"),
            menuItem(QStringLiteral("numbered"), "编号列表", "list-ordered"),
            menuItem(QStringLiteral("quote"), "引用", "quote"),
            menuItem(QStringLiteral("divider"), "分隔线", "minus"),
            MenuDivider{},
            PlainMenuEntry{QStringLiteral("signature-none"), QStringLiteral("不使用签名"), true, 48, true, none},
            PlainMenuEntry{QStringLiteral("signature-zota"), QStringLiteral("使用 ZOTA.QX 签名"), true, 48, true, !none},
            MenuDivider{},
            menuItem(QStringLiteral("ask"), "询问Kiwo", "sparkles"),
            menuItem(QStringLiteral("translate"), "智能翻译", "languages"),
        };
      },
      this);
  more_->setObjectName(QStringLiteral("compose-mobile-tools"));
  setLabel(more_, appText(more_, "更多"), "更多", glyph("ellipsis"));
  more_->setOpensAbove(true);
  more_->setMenuWidth(kCompactMoreMenuMinimumWidth, kCompactMoreMenuMaximumWidth);
  // Worked out from the window's current height whenever the menu asks, so it follows a resized
  // window.
  more_->setMenuHeightLimit([this] { return compactMoreMenuMaximumHeight(window()->height()); });
  more_->setEnabled(!inputs_.sending);
  connect(more_, &ZotaMenuButton::selected, this, &ComposeCompactToolbar::choose);
  layout->addWidget(more_);
}

void ComposeCompactToolbar::paintEvent(QPaintEvent*) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QPainter painter(this);
  painter.fillRect(rect(), tokens.surface);
  painter.fillRect(QRect(0, 0, width(), 1), tokens.border);
}

void ComposeCompactToolbar::setSending(bool sending) {
  // The bar is not rebuilt: the flag is stored and the menu button switched directly.
  inputs_.sending = sending;
  more_->setEnabled(!sending);
}

// Storing is enough, because the menu builder reads the value.
void ComposeCompactToolbar::setSignature(ComposeSignature signature) { inputs_.signature = signature; }

// The strings must match the values set in the constructor's menu. They are not always the command
// names: "bullets" sends bulletList and "divider" sends horizontalRule. If a callback is missing,
// its condition fails, the later ones do not match either, and the choice has no effect.
void ComposeCompactToolbar::choose(const QVariant& value) {
  const QString chosen = value.toString();
  const auto command = [this](const char* name) {
    sendComposeCommand(inputs_, EditorCommand{QString::fromLatin1(name), std::nullopt});
  };
  if (chosen == u"image") command("requestImage");
  else if (chosen == u"link" && inputs_.openLinkDialog) inputs_.openLinkDialog();
  else if (chosen == u"bullets") command("bulletList");
  else if (chosen == u"numbered") command("orderedList");
  else if (chosen == u"quote") command("blockquote");
  else if (chosen == u"divider") command("horizontalRule");
  else if (chosen == u"signature-none" && inputs_.changeSignature) inputs_.changeSignature(ComposeSignature::none);
  else if (chosen == u"signature-zota" && inputs_.changeSignature) inputs_.changeSignature(ComposeSignature::zotaQx);
  else if (chosen == u"ask" && inputs_.askAssistant) inputs_.askAssistant();
  else if (chosen == u"translate") showToast(this, QStringLiteral("智能翻译暂未开放。"), ZotaToastKind::info);
}

}  // namespace zota

#include "moc_compose_toolbar.cpp"
