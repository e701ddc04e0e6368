// The compose toolbar's controls in real (offscreen) windows: every button and menu entry against the
// command it sends, highlights and labels from the formatting state, the busy flag, the pickers and the
// compact "更多" menu.
#include "app/mail/screens/compose/compose_toolbar.h"

#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/kit/zota_reveal_search_field.h"
#include "testing/wait_until.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zota {
namespace {

// Fixture that records what the controls ask for. The toolbar gets lambdas that only append to
// lists or raise counters, so pressing a control never changes the formatting state by itself; a
// test changes it explicitly through controller_.
class ComposeToolbarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->resize(1100, 600);
    new QVBoxLayout(window_.get());
  }

  // Builds fresh inputs whose callbacks point back into this fixture. The signature stays none and
  // sending stays false, which is the starting state the tests assume. The wide and compact
  // toolbars share it.
  ComposeToolbarInputs inputs() {
    ComposeToolbarInputs given;
    given.controller = &controller_;
    given.sendCommand = [this](const EditorCommand& command) {
      // Samples the popup's visibility at the moment of sending, since looking afterwards could
      // not tell closing before the send from closing after it. In the compact test toolbar_ is
      // null, so the sample is false.
      sentWhilePopupOpen_.append(toolbar_ && toolbar_->openPopup() && toolbar_->openPopup()->isVisible());
      sent_.append(command);
    };
    given.changeSignature = [this](ComposeSignature signature) { signatures_.append(signature); };
    given.askAssistant = [this] { ++asks_; };
    given.openLinkDialog = [this] { ++linkDialogs_; };
    given.addAttachment = [this] { ++attachments_; };
    return given;
  }

  // The window owns the toolbar, and the QPointer only watches it. The window is shown because the
  // tests click real widgets and check a popup's visibility.
  ComposeToolbar* placeToolbar() {
    toolbar_ = new ComposeToolbar(inputs(), window_.get());
    window_->layout()->addWidget(toolbar_);
    window_->show();
    return toolbar_;
  }

  // Searches by object name on every call instead of caching, because a rebuild replaces the wide
  // toolbar's controls. A pointer fetched before a controller notice should be fetched again after
  // it.
  template <typename T = QToolButton>
  T* control(const char* key) const {
    return window_->findChild<T*>(QString::fromLatin1(key));
  }
  // The popup's child (the popup is its own window).
  template <typename T = QToolButton>
  T* inPopup(const char* key) const {
    // Null when no popup is open, so callers assert on the result before using it.
    if (!toolbar_ || !toolbar_->openPopup()) return nullptr;
    return toolbar_->openPopup()->findChild<T*>(QString::fromLatin1(key));
  }
  // Emits the menu's signal directly, so no menu opens and no nested event loop runs. The ASSERT
  // leaves only this helper; the calling test carries on after a null menu.
  void choose(ZotaMenuButton* menu, const QVariant& value) {
    ASSERT_TRUE(menu);
    emit menu->selected(value);
  }
  // An empty command stands in when nothing was sent, so a comparison fails with a message instead
  // of reading an empty list.
  EditorCommand last() const { return sent_.isEmpty() ? EditorCommand{} : sent_.last(); }
  // The popup deletes itself after closing, and that deletion may still be pending here. Either a
  // cleared pointer or a hidden popup therefore counts as gone.
  bool popupGone() {
    QApplication::processEvents();
    return !toolbar_->openPopup() || !toolbar_->openPopup()->isVisible();
  }

  std::unique_ptr<QWidget> window_;
  MailEditorController controller_;
  QPointer<ComposeToolbar> toolbar_;
  QList<EditorCommand> sent_;
  // Runs parallel to sent_: the entry at an index tells whether the popup was visible when the
  // command at that index was sent.
  QList<bool> sentWhilePopupOpen_;
  QList<ComposeSignature> signatures_;
  int asks_ = 0;
  int linkDialogs_ = 0;
  int attachments_ = 0;
};

// Leaving the value out gives an empty optional, which compares unequal to any present value. A
// plain command such as "bold" therefore also checks that no value was attached.
EditorCommand named(const char* name, std::optional<Json> value = std::nullopt) {
  return EditorCommand{QString::fromLatin1(name), std::move(value)};
}

// Walks the wide toolbar from left to right in one window. Buttons are clicked, while menu choices
// are emitted as signals, so the values carried by the entries are part of what is checked.
TEST_F(ComposeToolbarTest, ButtonsAndMenuEntriesSendTheirCommands) {
  placeToolbar();
  const struct {
    const char* key;
    const char* command;
  } buttons[] = {{"compose-toolbar-undo", "undo"},         {"compose-toolbar-redo", "redo"},
                 {"compose-toolbar-clear-format", "clearFormat"}, {"compose-toolbar-bold", "bold"},
                 {"compose-toolbar-italic", "italic"},     {"compose-toolbar-underline", "underline"}};
  for (const auto& row : buttons) {
    QToolButton* button = control(row.key);
    ASSERT_TRUE(button) << row.key;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(last(), named(row.command)) << row.key;
  }

  auto* insert = control<ZotaMenuButton>("compose-toolbar-insert");
  const struct {
    const char* value;
    EditorCommand command;
  } inserts[] = {{"image", named("requestImage")},
                 {"table-2", named("insertTable", Json{{"rows", 2}, {"cols", 2}})},
                 {"table-3", named("insertTable", Json{{"rows", 3}, {"cols", 3}})}};
  for (const auto& row : inserts) {
    choose(insert, QString::fromLatin1(row.value));
    EXPECT_EQ(last(), row.command) << row.value;
  }
  // Choosing a link opens the page's dialog instead of sending a command, so the count of sent
  // commands must stay the same.
  const qsizetype before = sent_.size();
  choose(insert, QStringLiteral("link"));
  EXPECT_EQ(linkDialogs_, 1);
  EXPECT_EQ(sent_.size(), before);
  QStringList insertLabels;
  // Entries are a variant of action items and other kinds. Writing "|" for anything that is not an
  // action lets one comparison check the labels and the divider's position together.
  for (const ZotaMenuEntry& entry : insert->entries()) {
    if (const auto* spec = std::get_if<MenuActionItemSpec>(&entry)) insertLabels << spec->label;
    else insertLabels << QStringLiteral("|");
  }
  EXPECT_EQ(insertLabels, QStringList({QStringLiteral("图片"), QStringLiteral("链接"), QStringLiteral("|"),
                                       QStringLiteral("插入 2 × 2 表格"), QStringLiteral("插入 3 × 3 表格")}));

  auto* size = control<ZotaMenuButton>("compose-toolbar-font-size");
  QList<int> offered;
  // std::get throws on any entry that is not an action item, so this line also requires the size
  // menu to have no dividers.
  for (const ZotaMenuEntry& entry : size->entries()) offered << std::get<MenuActionItemSpec>(entry).value.toInt();
  EXPECT_EQ(offered, QList<int>({8, 9, 10, 11, 12, 14, 16, 18, 20, 24}));
  // The menu offers points but the command carries pixels: 12 * 96 / 72 = 16.
  choose(size, 12);
  EXPECT_EQ(last(), named("fontSize", Json(16.0)));
  choose(size, 11);
  // 11 points give 11 * 96 / 72 = 44/3, about 14.67 pixels. The value must stay a floating-point
  // number, because rounding it to 15 would turn the size into 11.25 points when read back.
  ASSERT_TRUE(last().value && last().value->is_number_float());
  EXPECT_DOUBLE_EQ(last().value->get<double>(), 44.0 / 3.0);

  // Only "ask" reaches the assistant callback. "translate" leaves both the ask counter and the
  // sent commands as they were.
  const qsizetype beforeKiwo = sent_.size();
  choose(control<ZotaMenuButton>("compose-toolbar-kiwo"), QStringLiteral("ask"));
  EXPECT_EQ(asks_, 1);
  choose(control<ZotaMenuButton>("compose-toolbar-kiwo"), QStringLiteral("translate"));
  EXPECT_EQ(asks_, 1);
  EXPECT_EQ(sent_.size(), beforeKiwo);

  auto* signature = control<ZotaMenuButton>("compose-toolbar-signature");
  ASSERT_TRUE(signature);
  // Outside the scrolling part.
  EXPECT_FALSE(toolbar_->scrollArea()->isAncestorOf(signature));
  EXPECT_TRUE(toolbar_->scrollArea()->isAncestorOf(control("compose-toolbar-bold")));
  // Entry 0 is no signature and entry 1 is zotaQx, so with the fixture's starting value the first
  // one is selected.
  const QList<ZotaMenuEntry> signatureEntries = signature->entries();
  ASSERT_EQ(signatureEntries.size(), 2);
  EXPECT_TRUE(std::get<MenuActionItemSpec>(signatureEntries[0]).selected);
  EXPECT_FALSE(std::get<MenuActionItemSpec>(signatureEntries[1]).selected);
  choose(signature, QStringLiteral("zotaQx"));
  choose(signature, QStringLiteral("none"));
  EXPECT_EQ(signatures_, QList<ComposeSignature>({ComposeSignature::zotaQx, ComposeSignature::none}));
  toolbar_->setSignature(ComposeSignature::zotaQx);
  // Looks the button up again, because the one found earlier may have been replaced when the
  // signature changed.
  signature = control<ZotaMenuButton>("compose-toolbar-signature");
  EXPECT_TRUE(std::get<MenuActionItemSpec>(signature->entries()[1]).selected);
}

// Checks both directions of state: what the controller reports appears in highlights and labels,
// and the busy flag disables only the direct command buttons.
TEST_F(ComposeToolbarTest, FollowsTheFormattingStateAndTheBusyFlag) {
  placeToolbar();
  // Takes the current count as a baseline, so the test does not depend on how many builds
  // construction needs.
  const int builds = toolbar_->buildCount();
  EXPECT_FALSE(control("compose-toolbar-bold")->property("highlighted").toBool());
  EXPECT_EQ(control("compose-toolbar-font")->text(), u"默认字体");
  EXPECT_EQ(control("compose-toolbar-font-size")->text(), u"11");

  // The family contains "Songti" and so shows as 宋体, and 16px * 72 / 96 shows as 12. Italic is
  // left unset to prove that highlights follow each flag separately.
  EditorFormatState state;
  state.bold = true;
  state.underline = true;
  state.fontFamily = QStringLiteral("Songti SC, serif");
  state.fontSize = QStringLiteral("16px");
  controller_.updateEditorFormatState(state);
  // Exactly one more build, already done when the update returns: no events are processed in
  // between, so with no menu running the rebuild is immediate.
  EXPECT_EQ(toolbar_->buildCount(), builds + 1);
  EXPECT_TRUE(control("compose-toolbar-bold")->property("highlighted").toBool());
  EXPECT_FALSE(control("compose-toolbar-italic")->property("highlighted").toBool());
  EXPECT_TRUE(control("compose-toolbar-underline")->property("highlighted").toBool());
  EXPECT_EQ(control("compose-toolbar-font")->text(), u"宋体");
  EXPECT_EQ(control("compose-toolbar-font-size")->text(), u"12");

  toolbar_->setSending(true);
  for (const char* key : {"compose-toolbar-undo", "compose-toolbar-redo", "compose-toolbar-clear-format",
                          "compose-toolbar-bold", "compose-toolbar-italic", "compose-toolbar-underline"}) {
    EXPECT_FALSE(control(key)->isEnabled()) << key;
  }
  // Menus and pickers stay enabled while sending, unlike the six buttons above, and the more panel
  // can still be opened.
  for (const char* key : {"compose-toolbar-kiwo", "compose-toolbar-insert", "compose-toolbar-font",
                          "compose-toolbar-font-size", "compose-toolbar-color", "compose-toolbar-more",
                          "compose-toolbar-signature"}) {
    EXPECT_TRUE(control(key)->isEnabled()) << key;
  }
  QTest::mouseClick(control("compose-toolbar-more"), Qt::LeftButton);
  EXPECT_TRUE(toolbar_->openPopup() && toolbar_->openPopup()->isVisible());
}

// Rebuilding deletes the button whose menu is running, so a notice that arrives meanwhile has to
// wait. The test sends one from inside the menu's event loop and checks that the build count moves
// only after the menu has closed.
TEST_F(ComposeToolbarTest, NoticeWhileAMenuRunsRebuildsAfterIt) {
  placeToolbar();
  auto* insert = control<ZotaMenuButton>("compose-toolbar-insert");
  const int builds = toolbar_->buildCount();
  // Starts at -1, which no build count can equal, so the check below also fails if the timer never
  // ran.
  int buildsWhileOpen = -1;
  // Scheduled before openMenu, because that call returns only after the menu has closed; the timer
  // is what acts while the menu is up.
  QTimer::singleShot(100, [&] {
    EditorFormatState bold;
    bold.bold = true;
    controller_.updateEditorFormatState(bold);
    // Gives a rebuild that was merely queued the chance to run while the menu is still open, which
    // is exactly what must not happen.
    QApplication::processEvents();
    buildsWhileOpen = toolbar_->buildCount();
    if (QMenu* menu = insert->shownMenu()) menu->close();
  });
  insert->openMenu();
  EXPECT_EQ(buildsWhileOpen, builds);
  // The postponed rebuild arrives through the event loop, so the test waits for it. From here
  // insert may be a deleted button, and the next line looks its control up afresh.
  ASSERT_TRUE(testing::waitUntil([&] { return toolbar_->buildCount() > builds; }));
  EXPECT_TRUE(control("compose-toolbar-bold")->property("highlighted").toBool());
}

// The state is set before the toolbar exists, so this also covers the first build reading the
// controller's present state and not only later notices.
TEST_F(ComposeToolbarTest, FontPickerSearchesAndSendsTheValue) {
  EditorFormatState state;
  state.fontFamily = QStringLiteral("Arial, sans-serif");
  controller_.updateEditorFormatState(state);
  placeToolbar();
  QTest::mouseClick(control("compose-toolbar-font"), Qt::LeftButton);
  auto* picker = toolbar_->openPopup() ? toolbar_->openPopup()->findChild<FontFamilyPicker*>() : nullptr;
  ASSERT_TRUE(picker);
  QLineEdit* search = picker->searchField()->lineEdit();
  EXPECT_EQ(search->objectName(), u"compose-font-search");
  EXPECT_EQ(picker->searchField()->cancelButton()->objectName(), u"compose-font-search-close");
  EXPECT_EQ(search->placeholderText(), u"搜索字体");
  EXPECT_TRUE(search->text().isEmpty());
  EXPECT_EQ(picker->listedLabels().size(), 7);
  // The number in the key is the font's position in composeFontFamilies, counted from 0: Arial is
  // 5 and the default font is 0.
  QAbstractButton* arial = inPopup<QAbstractButton>("compose-font-option-5");
  ASSERT_TRUE(arial);
  EXPECT_EQ(arial->font().weight(), QFont::DemiBold);
  EXPECT_TRUE(arial->property("current").toBool());
  EXPECT_EQ(inPopup<QAbstractButton>("compose-font-option-0")->font().weight(), QFont::Normal);

  // The search looks in labels and values. "songti" is found only in the value of 宋体, and "serif"
  // also matches every "sans-serif" stack, which leaves out just the default font with its value
  // "system-ui".
  const struct {
    const char* query;
    QStringList labels;
  } searches[] = {
      {"songti", {QStringLiteral("宋体")}},
      {"serif", {QStringLiteral("苹方"), QStringLiteral("宋体"), QStringLiteral("楷体"), QStringLiteral("Helvetica Neue"),
                 QStringLiteral("Arial"), QStringLiteral("Times New Roman")}},
      {"zzz", {}},
  };
  for (const auto& row : searches) {
    search->clear();
    QTest::keyClicks(search, QString::fromLatin1(row.query));
    EXPECT_EQ(picker->listedLabels(), row.labels) << row.query;
  }
  search->clear();
  QTest::keyClicks(search, QStringLiteral("times"));
  // Times New Roman is the only row left but keeps key 6, so keys follow the full list and not the
  // filtered rows.
  QAbstractButton* times = inPopup<QAbstractButton>("compose-font-option-6");
  ASSERT_TRUE(times);
  QTest::mouseClick(times, Qt::LeftButton);
  EXPECT_EQ(last(), named("fontFamily", Json("Times New Roman, serif")));
  EXPECT_EQ(sentWhilePopupOpen_.last(), false);
  EXPECT_TRUE(popupGone());

  // The search starts empty on the next opening.
  QTest::mouseClick(control("compose-toolbar-font"), Qt::LeftButton);
  picker = toolbar_->openPopup()->findChild<FontFamilyPicker*>();
  ASSERT_TRUE(picker);
  EXPECT_TRUE(picker->searchField()->lineEdit()->text().isEmpty());
  EXPECT_EQ(picker->searchField()->lineEdit()->objectName(), u"compose-font-search");
}

// The picker opens with a valid colour already filled in, so a highlight can be applied at once.
// After that come the swatches and then typed input.
TEST_F(ComposeToolbarTest, ColorPickerSwatchesAndHexInput) {
  placeToolbar();
  QTest::mouseClick(control("compose-toolbar-color"), Qt::LeftButton);
  auto* hex = inPopup<QLineEdit>("compose-color-hex");
  ASSERT_TRUE(hex);
  EXPECT_EQ(hex->text(), u"#3187F4");
  EXPECT_EQ(hex->placeholderText(), u"#3187F4");
  EXPECT_EQ(hex->maxLength(), 7);
  QTest::mouseClick(inPopup("compose-color-apply-highlight"), Qt::LeftButton);
  EXPECT_EQ(last(), named("highlight", Json("#3187F4")));
  EXPECT_EQ(sentWhilePopupOpen_.last(), false);
  EXPECT_TRUE(popupGone());

  const struct {
    const char* key;
    // The numbers index composeColorSwatches, and both rows of swatches share that list: 2 is
    // "#D94841" for text, and 3 would be "#1E9A5B" in either row.
    EditorCommand command;
  } swatches[] = {{"compose-color-swatch-2", named("color", Json("#D94841"))},
                  {"compose-color-swatch-5", named("color", Json("#E18A20"))},
                  {"compose-highlight-swatch-0", named("highlight", Json("#172235"))},
                  {"compose-highlight-swatch-3", named("highlight", Json("#1E9A5B"))}};
  for (const auto& row : swatches) {
    // Each choice closes the popup, so every round opens a new one and looks its children up
    // again.
    QTest::mouseClick(control("compose-toolbar-color"), Qt::LeftButton);
    ASSERT_TRUE(inPopup(row.key)) << row.key;
    QTest::mouseClick(inPopup(row.key), Qt::LeftButton);
    EXPECT_EQ(last(), row.command) << row.key;
    EXPECT_TRUE(popupGone()) << row.key;
  }

  // Accepted text is sent in the case it was typed, without normalising. The refused rows cover a
  // missing "#", too few digits and a letter outside the hex range.
  const struct {
    const char* typed;
    bool enabled;
    const char* sent;
  } inputs[] = {{"#abcdef", true, "#abcdef"}, {"#AbCdEf", true, "#AbCdEf"}, {"abcdef", false, nullptr}, {" #abcd", false, nullptr},
                {"#abcde", false, nullptr},   {"#abcdeg", false, nullptr}};
  for (const auto& row : inputs) {
    QTest::mouseClick(control("compose-toolbar-color"), Qt::LeftButton);
    hex = inPopup<QLineEdit>("compose-color-hex");
    ASSERT_TRUE(hex);
    // The field starts full, with seven characters against a maximum length of seven, so typed
    // keys would be dropped unless it is cleared first.
    hex->clear();
    QTest::keyClicks(hex, QString::fromLatin1(row.typed));
    EXPECT_EQ(inPopup("compose-color-apply-text")->isEnabled(), row.enabled) << row.typed;
    EXPECT_EQ(inPopup("compose-color-apply-highlight")->isEnabled(), row.enabled) << row.typed;
    if (row.sent) {
      QTest::mouseClick(inPopup("compose-color-apply-text"), Qt::LeftButton);
      EXPECT_EQ(last(), named("color", Json(row.sent))) << row.typed;
    }
    // Rows that are refused send nothing and leave the popup open. Closing it here lets the next
    // round's click open a fresh picker.
    if (toolbar_->openPopup()) toolbar_->openPopup()->close();
    QApplication::processEvents();
  }
}

// Covers every control of the more panel. The popup must be hidden by the time the command is
// recorded, for plain buttons and for menu rows alike.
TEST_F(ComposeToolbarTest, MorePanelClosesThenSends) {
  placeToolbar();
  const struct {
    const char* key;
    const char* command;
  } buttons[] = {{"compose-more-strike", "strike"}, {"compose-more-clear-highlight", "clearHighlight"},
                 {"compose-more-sink", "sink"},     {"compose-more-lift", "lift"},
                 {"compose-more-quote", "blockquote"}, {"compose-more-rule", "horizontalRule"}};
  for (const auto& row : buttons) {
    QTest::mouseClick(control("compose-toolbar-more"), Qt::LeftButton);
    ASSERT_TRUE(inPopup(row.key)) << row.key;
    QTest::mouseClick(inPopup(row.key), Qt::LeftButton);
    EXPECT_EQ(last(), named(row.command)) << row.key;
    EXPECT_EQ(sentWhilePopupOpen_.last(), false) << row.key;
    EXPECT_TRUE(popupGone()) << row.key;
  }

  // Alignment and line height carry their value as a string, so "2" must not arrive as a number.
  // The list rows carry none, and so would fail if one were attached.
  const struct {
    const char* menu;
    int index;
    const char* label;
    EditorCommand command;
  } items[] = {
      {"compose-more-align", 0, "左对齐", named("align", Json("left"))},
      {"compose-more-align", 1, "居中", named("align", Json("center"))},
      {"compose-more-align", 2, "右对齐", named("align", Json("right"))},
      {"compose-more-align", 3, "两端对齐", named("align", Json("justify"))},
      {"compose-more-list", 0, "项目列表", named("bulletList")},
      {"compose-more-list", 1, "编号列表", named("orderedList")},
      {"compose-more-line-height", 0, "紧凑行距", named("lineHeight", Json("1.4"))},
      {"compose-more-line-height", 1, "标准行距", named("lineHeight", Json("1.6"))},
      {"compose-more-line-height", 2, "宽松行距", named("lineHeight", Json("2"))},
  };
  for (const auto& row : items) {
    QTest::mouseClick(control("compose-toolbar-more"), Qt::LeftButton);
    auto* menu = inPopup<ZotaMenuButton>(row.menu);
    ASSERT_TRUE(menu) << row.menu;
    EXPECT_EQ(std::get<MenuActionItemSpec>(menu->entries().at(row.index)).label, QString::fromUtf8(row.label));
    // A row's value is its index in the menu's item list, so reordering the list changes which
    // command a given value sends.
    choose(menu, row.index);
    EXPECT_EQ(last(), row.command) << row.label;
    EXPECT_EQ(sentWhilePopupOpen_.last(), false) << row.label;
    EXPECT_TRUE(popupGone()) << row.label;
  }

  // The table menu applies only inside a table.
  QTest::mouseClick(control("compose-toolbar-more"), Qt::LeftButton);
  EXPECT_FALSE(inPopup<ZotaMenuButton>("compose-more-table")->isEnabled());
  toolbar_->openPopup()->close();
  // The panel reads the formatting state when it opens, so the table flag is set between one
  // opening and the next.
  EditorFormatState inTable;
  inTable.table = true;
  controller_.updateEditorFormatState(inTable);
  // In the same order as tableMenuItems, because the loop uses one index for the menu row and the
  // expected command.
  const char* tableCommands[] = {"addRowBefore", "addRowAfter", "deleteRow", "addColumnBefore", "addColumnAfter",
                                 "deleteColumn", "mergeOrSplit", "toggleHeaderRow", "deleteTable"};
  for (int index = 0; index < 9; ++index) {
    QTest::mouseClick(control("compose-toolbar-more"), Qt::LeftButton);
    auto* table = inPopup<ZotaMenuButton>("compose-more-table");
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->isEnabled());
    const auto entries = table->entries();
    ASSERT_EQ(entries.size(), 9);
    EXPECT_TRUE(std::get<MenuActionItemSpec>(entries[index]).enabled);
    choose(table, index);
    EXPECT_EQ(last(), named(tableCommands[index]));
    EXPECT_TRUE(popupGone());
  }
}

TEST_F(ComposeToolbarTest, CompactMoreMenuEntriesAndPlacement) {
  // The bar lives on the stack though the window is its parent. It is destroyed at the end of the
  // test, before the fixture's window, and detaches itself, so the window does not delete it a
  // second time.
  ComposeCompactToolbar bar(inputs(), window_.get());
  // The bar sits at the bottom of a phone-sized window inside the 800 x 600 offscreen screen.
  static_cast<QVBoxLayout*>(window_->layout())->addStretch();
  window_->layout()->addWidget(&bar);
  window_->setGeometry(0, 0, 390, 560);
  window_->show();
  EXPECT_EQ(bar.objectName(), u"compose-editor-toolbar");
  QTest::mouseClick(bar.findChild<QToolButton*>(QStringLiteral("compose-add-attachment")), Qt::LeftButton);
  EXPECT_EQ(attachments_, 1);

  ZotaMenuButton* more = bar.moreButton();
  EXPECT_EQ(more->objectName(), u"compose-mobile-tools");
  QStringList values;
  // Collects the values with "|" for dividers, so the indexes used below count dividers too:
  // "signature-none" is entry 8 and "signature-zota" entry 9.
  for (const ZotaMenuEntry& entry : more->entries()) {
    if (const auto* spec = std::get_if<MenuActionItemSpec>(&entry)) values << spec->value.toString();
    else values << QStringLiteral("|");
  }
  EXPECT_EQ(values, QStringList({"image", "link", "|", "bullets", "numbered", "quote", "divider", "|", "signature-none",
                                 "signature-zota", "|", "ask", "translate"}));
  EXPECT_TRUE(std::get<MenuActionItemSpec>(more->entries()[8]).selected);
  EXPECT_FALSE(std::get<MenuActionItemSpec>(more->entries()[9]).selected);

  const struct {
    const char* value;
    std::optional<EditorCommand> command;
  } rows[] = {{"image", named("requestImage")}, {"bullets", named("bulletList")}, {"numbered", named("orderedList")},
              {"quote", named("blockquote")},   {"divider", named("horizontalRule")}};
  for (const auto& row : rows) {
    choose(more, QString::fromLatin1(row.value));
    EXPECT_EQ(last(), *row.command) << row.value;
  }
  // These five choices belong to the page and send no editor command. Link, signature and ask each
  // reach their callback, while "translate" changes none of the recorded results.
  const qsizetype before = sent_.size();
  choose(more, QStringLiteral("link"));
  choose(more, QStringLiteral("signature-zota"));
  choose(more, QStringLiteral("signature-none"));
  choose(more, QStringLiteral("ask"));
  choose(more, QStringLiteral("translate"));
  EXPECT_EQ(sent_.size(), before);
  EXPECT_EQ(linkDialogs_, 1);
  EXPECT_EQ(asks_, 1);
  EXPECT_EQ(signatures_, QList<ComposeSignature>({ComposeSignature::zotaQx, ComposeSignature::none}));
  bar.setSignature(ComposeSignature::zotaQx);
  EXPECT_TRUE(std::get<MenuActionItemSpec>(more->entries()[9]).selected);

  // It opens above the button, within its width and height bounds.
  QMenu* shown = nullptr;
  // Copies the geometry while the menu is still on screen. Only shown's null check is used after
  // openMenu returns, since the menu itself may be gone by then.
  QRect shownGeometry;
  QTimer::singleShot(100, [&] {
    shown = more->shownMenu();
    if (shown) {
      shownGeometry = shown->geometry();
      shown->close();
    }
  });
  more->openMenu();
  ASSERT_TRUE(shown);
  EXPECT_GE(shownGeometry.width(), kCompactMoreMenuMinimumWidth);
  EXPECT_LE(shownGeometry.width(), kCompactMoreMenuMaximumWidth);
  // For a window 560 high the limit is 560 - 64 = 496, which lies inside the clamp's range of 48
  // to 560.
  EXPECT_LE(shownGeometry.height(), compactMoreMenuMaximumHeight(560));
  EXPECT_GE(shownGeometry.height(), 48);
  EXPECT_LE(shownGeometry.bottom(), more->mapToGlobal(QPoint(0, 0)).y());

  // Here sending disables the whole menu button, whereas the wide toolbar keeps its menus enabled.
  bar.setSending(true);
  EXPECT_FALSE(more->isEnabled());
}

}  // namespace
}  // namespace zota
