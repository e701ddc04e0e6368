/*
 * Builds one page that shows the app's controls in fixed example states. Functions such as notices
 * or forms each fill a content widget and hand it to section, which adds a heading and a card.
 * buildControlGallery themes the root, picks an arrangement from the width and places the sections
 * in it. Widgets are created without a parent and get one when their layout is installed or joined
 * to the page, so the returned root ends up owning them. The handlers passed to the controls do
 * nothing.
 */
#include "app/ui/gallery/control_gallery.h"

#include "app/ui/theme/app_theme.h"
#include "app/ui/painters/brand_tag_tail_painter.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/painters/code39_barcode.h"
#include "app/ui/kit/editor_sheet.h"
#include "app/ui/kit/file_drop_zone.h"
#include "app/ui/kit/form_section.h"
#include "app/ui/painters/gradient_border_painter.h"
#include "app/ui/kit/icon_label_button.h"
#include "app/ui/notices/icon_notice.h"
#include "app/ui/kit/labeled_value_row.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/menu_action_item.h"
#include "app/ui/kit/overflow_row.h"
#include "app/ui/kit/primary_action_button.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/pull_to_refresh_area.h"
#include "app/ui/painters/rank_badge_painter.h"
#include "app/ui/painters/ruled_background.h"
#include "app/ui/kit/school_page_failure_view.h"
#include "app/ui/notices/status_badge.h"
#include "app/ui/notices/status_notice.h"
#include "app/ui/kit/text_prompt_sheet.h"
#include "app/ui/kit/titled_modal_body.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/kit/zota_card.h"
#include "app/ui/kit/zota_page_width.h"
#include "app/ui/kit/zota_reveal_search_field.h"
#include "app/ui/kit/zota_section_title.h"
#include "app/ui/kit/zota_sheet_header.h"
#include "app/ui/kit/zota_switch.h"

#include <QGridLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zota {
namespace {

// Fills itself with the page background of the tokens in force.
class PageSurface : public QWidget {
 public:
  PageSurface() = default;

 protected:
  // Reads the tokens at each paint, so the background follows the theme without a stored colour.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), appThemeTokensOf(this).background); }
};

// The review frame: the gradient outline around its content.
class ReviewFrame : public QWidget {
 public:
  explicit ReviewFrame(QWidget* child) {
    setObjectName(QStringLiteral("assistant-review-frame"));
    auto* layout = new QVBoxLayout(this);
    // Keeps the child clear of the outline, which is painted on this widget and so lies under its
    // child.
    layout->setContentsMargins(14, 12, 14, 12);
    layout->addWidget(child);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Uses the full widget size, so the outline follows the layout when the wrapped text grows.
    GradientBorderPainter(0.15).paint(painter, size());
  }
};

// A campus-life style tag: a filled label, its tail and a rank glyph.
class BrandTag : public QWidget {
 public:
  BrandTag(const QString& text, QColor color) : color_(color) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 10, 3);
    row->setSpacing(2);
    // An empty placeholder that reserves 30 x 20 in the row. The glyph itself is painted by
    // BrandTag's paintEvent, which reads the position and size from here.
    auto* badge = new QWidget;
    badge->setFixedSize(30, 20);
    badge_ = badge;
    row->addWidget(badge);
    // White in both themes, because the fill behind it is the fixed colour passed in and not a
    // theme token.
    auto* label = new ToneText(text, 12, 600, [](const AppThemeTokens&) { return QColor(Qt::white); });
    row->addWidget(label);
    // Keeps the tag at its size hint, so a wide row does not stretch it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Leaves the lowest 3 pixels outside the body.
    const QSizeF body(width(), height() - 3);
    // The tail goes first in a darker shade, so the body drawn next covers whatever part of it
    // overlaps.
    BrandTagTailPainter(color_.darker(115)).paint(painter, body);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), body), 4, 4);
    // Moves the origin to the placeholder, as the rank painter is given only a size. Nothing is
    // painted after it, so the shift needs no undoing.
    painter.translate(badge_->pos());
    RankBadgePainter(QStringLiteral("hot"), Qt::white, font().family()).paint(painter, badge_->size());
  }

 private:
  QColor color_;
  QWidget* badge_;
};

// A small label in an outlined pill, used as filler for the overflow row in painters.
class Chip : public QWidget {
 public:
  explicit Chip(const QString& text) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->addWidget(new ToneText(text, 13, 500, tone::of(&AppThemeTokens::textPrimary)));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppThemeTokens tokens = appThemeTokensOf(this);
    painter.setPen(QPen(tokens.border, 1));
    painter.setBrush(tokens.surfaceMuted);
    // A pen 1 wide is centred on the path, so the half-pixel inset keeps the whole outline inside
    // the widget. The radius of half the height makes the ends round: a chip 30 high gets 15.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
  }
};

// The colour is given as a token to look up and not as a fixed value, so one caption serves both
// themes.
ToneText* caption(const QString& text) {
  auto* label = new ToneText(text, 12, 500, tone::of(&AppThemeTokens::textTertiary));
  return label;
}

TranslatedText* body(const QString& text) {
  auto* label = new TranslatedText(text);
  label->setTextStyle(AppTextStyle::bodyMedium);
  // Without wrapping, a long sentence would set the minimum width of the whole page.
  label->setWordWrap(true);
  return label;
}

// Installs a layout on the owner, so call it once per widget: Qt refuses a second layout. Margins
// are zero so that nested columns do not add up their insets; callers that want some set them
// afterwards.
QVBoxLayout* column(QWidget* owner, int spacing = 12) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

// A titled section: the heading, then a card with the content.
QWidget* section(const QString& title, QWidget* content, QMargins padding = {16, 16, 16, 16}) {
  // Returned without a parent; the layout the caller adds it to takes it over.
  auto* box = new QWidget;
  auto* layout = column(box, 4);
  layout->addWidget(new ZotaSectionTitle(title));
  auto* card = new ZotaCard(content);
  // The default of 16 suits loose content. Sections whose rows or views bring their own spacing
  // pass less, down to 0.
  card->setPadding(padding);
  layout->addWidget(card);
  return box;
}

QWidget* buttonsAndHeaders() {
  auto* content = new QWidget;
  auto* layout = column(content);
  layout->addWidget(new ZotaSheetHeader({.title = QStringLiteral("管理课程"),
                                         .subtitle = QStringLiteral("拖动调整顺序，隐藏的课程不会出现在课表里"),
                                         .trailing = new PrimaryActionButton(QStringLiteral("保存"), [] {}),
                                         .showClose = true,
                                         .closeKey = QStringLiteral("gallery-sheet-close")}));
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addWidget(new PrimaryActionButton(QStringLiteral("提交"), [] {}));
  // Kept in a variable because busy is switched on by a call after construction.
  auto* busy = new PrimaryActionButton(QStringLiteral("提交"), [] {});
  busy->setBusy(true);
  row->addWidget(busy);
  // This button is labelled as unavailable and gets an empty handler, whereas the live ones get a
  // handler that does nothing. The second IconLabelButton below shows the same pair.
  row->addWidget(new PrimaryActionButton(QStringLiteral("不可用"), {}));
  row->addSpacing(8);
  row->addWidget(new IconLabelButton(QStringLiteral("添加记忆"), lucide::plus, [] {}));
  row->addWidget(new IconLabelButton(QStringLiteral("添加记忆"), lucide::plus, {}));
  // Takes the spare width, so the buttons stay together at the left.
  row->addStretch();
  layout->addLayout(row);
  auto* badges = new OverflowRow;
  // Wrapping lets the badges go on to another line in a narrow window. The chip row in painters
  // leaves this call out and marks a trailing child instead.
  badges->setWrapAllowed(true);
  badges->setGap(8);
  // One badge for each of success, warning, danger, info and neutral, so a change to the status
  // colours can be compared side by side.
  badges->addChild(new StatusBadge(QStringLiteral("已同步"), ZotaStatusKind::success, lucide::circleCheck));
  badges->addChild(new StatusBadge(QStringLiteral("等待同步"), ZotaStatusKind::warning, lucide::triangleAlert));
  badges->addChild(new StatusBadge(QStringLiteral("同步失败"), ZotaStatusKind::danger, lucide::circleAlert));
  badges->addChild(new StatusBadge(QStringLiteral("仅本机"), ZotaStatusKind::info, lucide::info));
  badges->addChild(new StatusBadge(QStringLiteral("未开始"), ZotaStatusKind::neutral, lucide::circle));
  layout->addWidget(badges);
  return section(QStringLiteral("按钮、标题与状态标记"), content);
}

QWidget* notices() {
  auto* content = new QWidget;
  auto* layout = column(content, 0);
  layout->addWidget(new StatusNotice(QStringLiteral("课表已同步，最近一次更新在 3 分钟前。"), ZotaStatusKind::success));
  layout->addWidget(new StatusNotice(QStringLiteral("邮箱密码即将过期，请尽快在学校门户修改。"), ZotaStatusKind::warning));
  auto* retry = new QPushButton(QStringLiteral("重试"));
  // Set before the button joins the themed page. Qt does not re-evaluate style sheet selectors by
  // itself when a dynamic property changes on a widget that is already styled.
  retry->setProperty("zotaButton", QStringLiteral("tonal"));
  // The nullopt fills the optional third argument so that the button can be passed as the fourth.
  layout->addWidget(new StatusNotice(QStringLiteral("无法连接邮件服务器。"), ZotaStatusKind::danger, std::nullopt, retry));
  layout->addWidget(new StatusNotice(QStringLiteral("本学期第 12 周，距离期末考试还有 28 天。"), ZotaStatusKind::info));
  return section(QStringLiteral("提示"), content, {4, 4, 4, 4});
}

// wide puts the three views side by side, otherwise they are stacked. The caller decides this from
// the page width, as the content has no size yet.
QWidget* stateViews(bool wide) {
  auto* content = new QWidget;
  auto* grid = new QGridLayout(content);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  auto* refresh = new QPushButton(QStringLiteral("刷新"));
  refresh->setProperty("zotaButton", QStringLiteral("outlined"));
  // The array order is the display order. The view at index 1 goes to row 0, column 1 when wide
  // and to row 1, column 0 when not.
  QWidget* views[] = {new LoadingStateView(QStringLiteral("正在加载课表")),
                      new EmptyStateView(QStringLiteral("暂无作业"), QStringLiteral("新的作业发布后会出现在这里。")),
                      new StatusMessageView(QStringLiteral("加载失败"), QStringLiteral("网络连接已断开，请检查后重试。"), refresh)};
  for (int index = 0; index < 3; ++index) {
    if (wide) {
      grid->addWidget(views[index], 0, index);
    } else {
      grid->addWidget(views[index], index, 0);
    }
  }
  return section(QStringLiteral("状态视图"), content, {0, 0, 0, 0});
}

QWidget* forms() {
  auto* content = new QWidget;
  auto* layout = column(content, 12);
  auto* rows = new FormSection;
  // Makes a new label per call, since a widget can sit in only one row.
  auto value = [](const QString& text) {
    auto* label = new ToneText(text, 15, 400, tone::of(&AppThemeTokens::textSecondary));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
  };
  rows->addRow(new LabeledValueRow(QStringLiteral("settings-language"), QStringLiteral("界面语言"), value(QStringLiteral("跟随系统")), [] {}));
  rows->addRow(new LabeledValueRow(QStringLiteral("settings-theme"), QStringLiteral("外观"), value(QStringLiteral("深色")), [] {}));
  // Unlike the two rows above, this one gets no handler, which shows a row that only displays a
  // value.
  rows->addRow(new LabeledValueRow(QStringLiteral("settings-version"), QStringLiteral("当前版本"), value(QStringLiteral("1.2.5"))));
  auto* card = new FormSectionCard(rows);
  layout->addWidget(card);
  auto* choices = new QWidget;
  auto* choiceLayout = column(choices, 0);
  // The three reminder tiles form one group with the values 10, 30 and 60. Only the middle one is
  // passed true, as in a single choice, while the check rows below are set independently.
  choiceLayout->addWidget(new ChoiceOptionTile(QStringLiteral("reminder-10"), 10, false, QStringLiteral("提前 10 分钟")));
  choiceLayout->addWidget(new ChoiceOptionTile(QStringLiteral("reminder-30"), 30, true, QStringLiteral("提前 30 分钟")));
  choiceLayout->addWidget(new ChoiceOptionTile(QStringLiteral("reminder-60"), 60, false, QStringLiteral("提前 1 小时")));
  choiceLayout->addWidget(new ZotaCheckRow(true, QStringLiteral("课程提醒"), QStringLiteral("上课前按设定时间提醒")));
  choiceLayout->addWidget(new ZotaCheckRow(false, QStringLiteral("作业截止提醒"), QStringLiteral("截止前一天与当天各提醒一次")));
  layout->addWidget(choices);
  auto* switches = new QWidget;
  auto* switchLayout = new QHBoxLayout(switches);
  switchLayout->setContentsMargins(12, 4, 12, 4);
  // The stretch of 1 gives the label the spare width and pushes both switches to the right edge.
  switchLayout->addWidget(new ToneText(QStringLiteral("多端同步"), 16, 400, tone::of(&AppThemeTokens::textPrimary)), 1);
  auto* on = new ZotaSwitch(true);
  // The visible text belongs to a separate label, so the switch needs the name itself for screen
  // readers.
  on->setAccessibleName(QStringLiteral("多端同步"));
  switchLayout->addWidget(on);
  auto* off = new ZotaSwitch(false);
  off->setEnabled(false);
  switchLayout->addWidget(off);
  layout->addWidget(switches);
  return section(QStringLiteral("表单与选项"), content, {12, 12, 12, 12});
}

QWidget* menus() {
  auto* content = new QWidget;
  auto* layout = column(content, 0);
  // Captures layout by reference, which is fine because add is used only while this function runs.
  // The label is passed twice to initMenuActionItem. The flags come in the order enabled,
  // destructive, selected, so true, false, true below is an enabled, selected item.
  auto add = [&](const QString& label, bool enabled, bool destructive, bool selected, std::optional<char32_t> icon) {
    layout->addWidget(initMenuActionItem(new MenuActionItem, label, label, enabled, destructive, selected, icon));
  };
  add(QStringLiteral("全部"), true, false, true, lucide::check);
  add(QStringLiteral("未读"), true, false, false, std::nullopt);
  // The only item with enabled false; the last one is the only destructive item.
  add(QStringLiteral("导出配置"), false, false, false, std::nullopt);
  add(QStringLiteral("删除对话"), true, true, false, 0xE18E);
  return section(QStringLiteral("菜单项"), content, {8, 8, 8, 8});
}

QWidget* search() {
  auto* content = new QWidget;
  auto* layout = column(content, 12);
  layout->addWidget(caption(QStringLiteral("收起")));
  // Shown as it is after construction, with neither pinnedOpen nor any text.
  layout->addWidget(new ZotaRevealSearchField({.expandedHint = QStringLiteral("搜索邮件主题、发件人"),
                                               .collapsedLabel = QStringLiteral("搜索"),
                                               .fieldKey = QStringLiteral("mail-search-control")}));
  layout->addWidget(caption(QStringLiteral("展开")));
  auto* open = new ZotaRevealSearchField({.expandedHint = QStringLiteral("搜索楼宇、食堂、图书馆"),
                                          .collapsedLabel = QStringLiteral("搜索地点"),
                                          .pinnedOpen = true,
                                          .fieldKey = QStringLiteral("campus-landmarks-search")});
  layout->addWidget(open);
  auto* typed = new ZotaRevealSearchField({.expandedHint = QStringLiteral("搜索"), .collapsedLabel = QStringLiteral("搜索"), .busy = true});
  // Text is filled in beforehand so that the busy state appears together with a query.
  typed->lineEdit()->setText(QStringLiteral("图书馆开放时间"));
  layout->addWidget(typed);
  return section(QStringLiteral("搜索框"), content);
}

// Shows the idle, highlighted and off zones. When wide they share one row of three columns;
// otherwise the third moves to a second row and spans both columns.
QWidget* dropZones(bool wide) {
  auto* content = new QWidget;
  auto* layout = new QGridLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* idle = new FileDropZone(true, {}, [] {});
  auto* hot = new FileDropZone(true, {}, [] {});
  // Set by hand, because no drag is under way to cause the highlight.
  hot->setDropHighlight(true);
  auto* off = new FileDropZone(false, {}, [] {});
  layout->addWidget(idle, 0, 0);
  layout->addWidget(hot, 0, 1);
  if (wide) {
    layout->addWidget(off, 0, 2);
  } else {
    layout->addWidget(off, 1, 0, 1, 2);
  }
  return section(QStringLiteral("文件上传"), content);
}

QWidget* refreshing() {
  auto* content = new QWidget;
  auto* layout = column(content, 12);
  // A small real scroll area, since the refresh area needs a list to wrap.
  auto* list = new QScrollArea;
  list->setFrameShape(QFrame::NoFrame);
  list->setWidgetResizable(true);
  auto* items = new QWidget;
  auto* itemLayout = column(items, 0);
  const QString courses[] = {QStringLiteral("高等数学 A（二）"), QStringLiteral("大学物理"), QStringLiteral("程序设计基础")};
  for (const QString& course : courses) {
    auto* row = new LabeledValueRow({}, course, new ToneText(QStringLiteral("08:00"), 14, 400, tone::of(&AppThemeTokens::textTertiary)));
    itemLayout->addWidget(row);
  }
  // The items already have their layout and rows here. Qt asks for that order, as a layout added
  // after setWidget may leave the content unseen.
  list->setWidget(items);
  // The page around it grows with its content, so the inner list gets a height of its own.
  list->setFixedHeight(170);
  list->viewport()->setAutoFillBackground(false);
  // This has to come after setWidget, which turns autoFillBackground on for the widget it is
  // given. Done earlier it would be undone, and the list would paint its own background over the
  // card.
  items->setAutoFillBackground(false);
  // The refresh task finishes at once, so it could not keep the area in its refreshing state. The
  // status reported on the next line puts it there.
  auto* area = new PullToRefreshArea([]() -> QCoro::Task<void> { co_return; }, list);
  area->reportStatus(RefreshStatus::refresh);
  auto* bar = new LoadingBar(nullptr, 2);
  // Switched on by hand, as no load drives the bar here.
  bar->setLoading(true);
  layout->addWidget(caption(QStringLiteral("下拉刷新中")));
  layout->addWidget(area);
  layout->addWidget(caption(QStringLiteral("加载条与加载图标")));
  layout->addWidget(bar);
  auto* spinners = new QHBoxLayout;
  spinners->addWidget(new ProgressSpinner(20));
  spinners->addWidget(new ProgressSpinner(28));
  spinners->addStretch();
  layout->addLayout(spinners);
  return section(QStringLiteral("刷新与加载"), content);
}

// Takes the tokens as an argument because the ruled background is given plain colours below. The
// other painted parts look up their tokens while painting.
QWidget* painters(const AppThemeTokens& tokens) {
  auto* content = new QWidget;
  auto* layout = column(content, 14);
  layout->addWidget(caption(QStringLiteral("校园卡条形码")));
  layout->addWidget(new Code39Barcode(QStringLiteral("U01"), QStringLiteral("学号条形码")));
  auto* tags = new QHBoxLayout;
  tags->setSpacing(12);
  tags->addWidget(new BrandTag(QStringLiteral("人气榜 No.1"), QColor(0xE8, 0x5D, 0x3F)));
  tags->addWidget(new BrandTag(QStringLiteral("好评榜"), QColor(0x2E, 0x7D, 0x6B)));
  tags->addStretch();
  layout->addLayout(tags);
  auto* note = body(QStringLiteral("助手正在核对这条日程：周五 14:00 在第三教学楼 305 参加期中复习课。"));
  // The note is built first and then handed to the frame, whose layout becomes its parent.
  layout->addWidget(new ReviewFrame(note));
  auto* chips = new OverflowRow;
  chips->setGap(8);
  // Gives the last child the trailing place, so the chip for more has to be added after the loop.
  // A chip added behind it would take that place.
  chips->setLastChildTrailing(true);
  const QString tagsText[] = {QStringLiteral("食堂"), QStringLiteral("图书馆"), QStringLiteral("体育馆"), QStringLiteral("教学楼"),
                              QStringLiteral("宿舍区"), QStringLiteral("校医院"), QStringLiteral("实验楼")};
  for (const QString& text : tagsText) chips->addChild(new Chip(text));
  chips->addChild(new Chip(QStringLiteral("更多")));
  layout->addWidget(chips);
  auto* ruled = new RuledBackground;
  auto* notes = new ToneText(QStringLiteral("课堂笔记\n第一章 极限与连续\n1. 数列极限的定义\n2. 函数极限的性质"), 15, 400,
                             tone::of(&AppThemeTokens::textPrimary));
  notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  notes->setContentsMargins(12, 0, 12, 0);
  ruled->setChild(notes);
  // Measured from the label's own font, so the ruled lines and the text share one pitch.
  const int spacing = QFontMetrics(notes->font()).lineSpacing();
  // Room for the four lines of notes, one spare line and 4 pixels more. With a line spacing of 20
  // that makes 104.
  ruled->setFixedHeight(spacing * 5 + 4);
  ruled->setLineSpacing(spacing);
  // Fixed colours from the tokens chosen for this build, so the caller must pass the set that
  // matches the theme of the root.
  ruled->setFillColor(tokens.surfaceMuted);
  ruled->setLineColor(tokens.border);
  layout->addWidget(ruled);
  return section(QStringLiteral("手绘图形"), content);
}

QWidget* modalBodies() {
  auto* content = new QWidget;
  auto* layout = column(content, 12);
  auto* sheetBody = body(QStringLiteral("选择需要在首页显示的卡片，拖动可以调整顺序。"));
  auto* done = new QPushButton(QStringLiteral("完成"));
  done->setProperty("zotaButton", QStringLiteral("filled"));
  // Placed in the page as an ordinary widget, so the look of the sheet shows without opening a
  // modal.
  auto* modal = new TitledModalBody({.presentation = ZotaAdaptiveModalPresentation::bottomSheet,
                                     .title = QStringLiteral("首页卡片"),
                                     .icon = 0xE0F5,
                                     .body = sheetBody,
                                     .footer = done,
                                     .dividers = true,
                                     .showClose = true});
  auto* framed = new QWidget;
  auto* frameLayout = column(framed, 0);
  // Replaces the zero margins set by column. The bottom stays at 0, so the sheet's lower edge
  // meets the end of the frame.
  frameLayout->setContentsMargins(12, 12, 12, 0);
  frameLayout->addWidget(modal);
  framed->setStyleSheet(QString());
  layout->addWidget(caption(QStringLiteral("底部弹窗内容")));
  layout->addWidget(framed);
  layout->addWidget(caption(QStringLiteral("文本输入")));
  auto* prompt = new TextPromptSheet({.title = QStringLiteral("插入链接"),
                                      .actionLabel = QStringLiteral("插入"),
                                      .hint = QStringLiteral("https://"),
                                      .fieldKey = QStringLiteral("compose-link-field")});
  // A fixed height stands in for the sheet that would otherwise give the prompt its size.
  prompt->setFixedHeight(150);
  layout->addWidget(prompt);
  return section(QStringLiteral("弹窗内容"), content);
}

// The view goes in without card padding, so the section shows only the spacing the view has
// itself.
QWidget* failures() {
  auto* content = new QWidget;
  auto* layout = column(content, 0);
  auto* view = new SchoolPageFailureView(nullptr);
  layout->addWidget(view);
  return section(QStringLiteral("学校页面"), content, {0, 0, 0, 0});
}

}  // namespace

// Returns a root without a parent, which the caller owns through the unique_ptr; deleting it
// deletes the whole gallery. The width is judged once, here, so resizing the window later does not
// rearrange the sections. At 800, for example, the page has one column and margins of 24, with the
// state views side by side.
std::unique_ptr<QWidget> buildControlGallery(AppBrightness brightness, int width) {
  const AppThemeTokens tokens = brightness == AppBrightness::dark ? darkAppThemeTokens() : lightAppThemeTokens();
  auto root = std::make_unique<PageSurface>();
  root->setObjectName(QStringLiteral("control-gallery"));
  // The theme is set on the root before the sections exist. They come under it when they are
  // added, so no section has to be themed by itself.
  applyAppTheme(root.get(), brightness == AppBrightness::dark ? darkThemeData() : lightThemeData());
  auto* outer = column(root.get(), 0);
  outer->addWidget(new ZotaAppBar({.title = QStringLiteral("控件库")}));
  auto* page = new QWidget;
  // From 1100 on there are two columns. Below that there is one, and 700 separates the wide from
  // the stacked form of the state views and drop zones as well as the two margins.
  const bool wide = width >= 1100;
  auto* grid = new QGridLayout(page);
  const int margin = width < 700 ? 16 : 24;
  grid->setContentsMargins(margin, 8, margin, 32);
  grid->setHorizontalSpacing(24);
  grid->setVerticalSpacing(20);
  if (wide) {
    // Sections are split by hand between the columns. Together with the two full-width ones placed
    // below, they are the same eleven that the single column shows, so a new section has to be
    // added to both branches.
    QWidget* left[] = {buttonsAndHeaders(), notices(), forms(), menus(), failures()};
    QWidget* right[] = {search(), refreshing(), painters(tokens), modalBodies()};
    auto* leftColumn = new QVBoxLayout;
    auto* rightColumn = new QVBoxLayout;
    // Inside this loop the name column means the layout and hides the helper function.
    for (auto* column : {leftColumn, rightColumn}) column->setSpacing(20);
    for (QWidget* widget : left) leftColumn->addWidget(widget);
    for (QWidget* widget : right) rightColumn->addWidget(widget);
    // The columns differ in height. The stretch at the end keeps the shorter one packed at the top
    // instead of spreading its sections.
    leftColumn->addStretch();
    rightColumn->addStretch();
    // These two span both columns, as three views side by side need the full width.
    grid->addWidget(stateViews(true), 0, 0, 1, 2);
    grid->addWidget(dropZones(true), 1, 0, 1, 2);
    // Until this call the column has no parent. Joining the grid gives its sections the page as
    // their parent.
    grid->addLayout(leftColumn, 2, 0);
    grid->addLayout(rightColumn, 2, 1);
    // Equal stretch shares the width evenly, whatever the size hints of the two sides.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Spare height goes below the last section, not into the sections.
    grid->setRowStretch(3, 1);
  } else {
    // Counts the rows as they are filled, so a section can be inserted or moved without
    // renumbering the others.
    int row = 0;
    grid->addWidget(buttonsAndHeaders(), row++, 0);
    grid->addWidget(stateViews(width >= 700), row++, 0);
    grid->addWidget(notices(), row++, 0);
    grid->addWidget(search(), row++, 0);
    grid->addWidget(dropZones(width >= 700), row++, 0);
    grid->addWidget(forms(), row++, 0);
    grid->addWidget(menus(), row++, 0);
    grid->addWidget(refreshing(), row++, 0);
    grid->addWidget(painters(tokens), row++, 0);
    grid->addWidget(modalBodies(), row++, 0);
    grid->addWidget(failures(), row++, 0);
    // After eleven sections row is 11, the first empty row. It takes the spare height, so the
    // sections keep their own.
    grid->setRowStretch(row, 1);
  }
  // The stretch of 1 gives the page the height left under the app bar. The page is wrapped with a
  // width value of 1440.
  outer->addWidget(new ZotaPageWidth(page, 1440), 1);
  // Gives the root the width the arrangement was chosen for, with a starting height of 800.
  root->resize(width, 800);
  return root;
}

}  // namespace zota
