/*
 * Shows one course activity by drawing whatever its state object reports. The first time the page
 * is shown it starts the load; each change the state announces leads to a render, which puts the
 * spinner, the error column or the content on top of one stack. Content is built from the loaded
 * detail according to its type and thrown away when a reload begins, so it never outlives the data
 * it was made from. Links are handed to a callback that is read at the moment of the tap, while
 * the reminder inputs are copied when the content is built and must be set before that. The
 * section, field, notes and frame builders hold no state of their own.
 */
#include "app/lernio/screens/timeline_detail_page.h"

#include "app/schedule/reminders/reminder_settings_state.h"
#include "app/lernio/screens/assignment_view.h"
#include "app/lernio/screens/forum_views.h"
#include "app/lernio/screens/html_content_view.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_page_width.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/state/widget_scope.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/app_theme_tokens.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zota {

DetailSection::DetailSection(int padding, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(padding, padding, padding, padding);
  layout->setSpacing(0);
}

// The cast holds because the constructor installs a QVBoxLayout; giving a section another kind of
// layout would break it.
QVBoxLayout* DetailSection::column() const { return static_cast<QVBoxLayout*>(layout()); }

void DetailSection::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Width 0 makes a cosmetic pen, one pixel wide at any scale. The half pixel puts the line in the
  // middle of the last row: for a height of 40 it runs at y = 39.5.
  painter.setPen(QPen(appThemeTokensOf(this).border, 0));
  painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

ToneText* detailHeading(const QString& text, QWidget* parent) {
  auto* label = new ToneText(text, 17, 500, tone::of(&AppThemeTokens::textPrimary), parent);
  label->setWordWrap(true);
  return label;
}

// `context` is used only to translate the label; the row has no parent until the caller adds it to
// a layout.
QLabel* detailFieldRow(const QWidget* context, const QString& label, const QString& value) {
  auto* row = new QLabel();
  row->setObjectName(QStringLiteral("detail-field"));
  row->setTextFormat(Qt::RichText);
  row->setWordWrap(true);
  row->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont font = row->font();
  font.setPixelSize(14);
  row->setFont(font);
  row->setContentsMargins(0, 0, 0, 6);
  // The row is rich text, so both parts are escaped: a value such as "A<B" shows as written
  // instead of being read as a tag.
  row->setText(QStringLiteral("<span style=\"font-weight:600\">") +
               translateAppText(context, label).toHtmlEscaped() + QStringLiteral(": </span>") +
               value.toHtmlEscaped());
  // Keeps the untranslated label and the unescaped value on the widget, since neither can be read
  // back from the markup.
  row->setProperty("fieldLabel", label);
  row->setProperty("fieldValue", value);
  return row;
}

// Callers test the result before adding it, so an empty list leaves neither a widget nor its 8
// pixel top margin.
QWidget* detailNotes(const QStringList& notes, bool plain) {
  if (notes.isEmpty()) return nullptr;
  auto* holder = new QWidget();
  holder->setObjectName(QStringLiteral("detail-notes"));
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 8, 0, 0);
  column->setSpacing(2);
  for (const QString& note : notes) {
    auto* line = new ToneText(QStringLiteral("• ") + note, 14, 400,
                              tone::of(plain ? &AppThemeTokens::textPrimary : &AppThemeTokens::textSecondary), holder);
    line->setWordWrap(true);
    column->addWidget(line);
  }
  return holder;
}

DetailFrame buildDetailFrame(QWidget* page, const QString& key, const QString& title, int titleLines,
                             std::function<void()> reload, int errorGap) {
  // Installs the page's layout, so the page must not have one yet.
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* refresh = new KitIconButton(lucide::refresh, 24, QStringLiteral("刷新"), page);
  refresh->setObjectName(key + QStringLiteral("-refresh"));
  // Passed as a copy here and moved into the retry button further down. The order matters: once
  // moved from, `reload` could no longer be relied on for the refresh button.
  refresh->setAction(reload);
  ZotaAppBarOptions options;
  options.title = title;
  options.actions = {refresh};
  auto* bar = new ZotaAppBar(options, page);
  bar->titleText()->setMaximumLines(titleLines);
  bar->titleText()->setElideMode(Qt::ElideRight);
  layout->addWidget(bar);
  auto* body = new QWidget(page);
  auto* stack = new QStackedLayout(body);
  auto* spinner = new CenteredSpinner(body);
  // A stacked layout makes its first page current, so the spinner shows until the screen chooses
  // another.
  stack->addWidget(spinner);
  const RetryColumn error = makeRetryColumn(QString(), QStringLiteral("重试"), std::move(reload), errorGap, body);
  error.view->setObjectName(key + QStringLiteral("-error"));
  error.button->setObjectName(key + QStringLiteral("-retry"));
  stack->addWidget(error.view);
  layout->addWidget(body, 1);
  // The values follow the field order of DetailFrame. `spinner` and `error` are both plain widgets
  // there, so swapping them would still compile and show the wrong page.
  return {bar, refresh, stack, spinner, error.view, error.text};
}

// The reminder inputs are set before the push because showing the page starts the load, and the
// view built from the result takes them as they are then. The caller can still set the link opener
// on the returned page.
TimelineDetailPage* openLernioActivity(Navigator* navigator, SchoolSessionController& controller, LernioActivityItem item,
                                       std::function<DeadlineReminderPolicy()> reminderPolicy,
                                       ReminderSettingsState* reminders, plugins::FileSelectorService* picker) {
  if (!navigator) return nullptr;
  TimelineDetailPageState::Inputs inputs;
  inputs.item = std::move(item);
  auto* page = new TimelineDetailPage(controller, std::move(inputs), picker);
  page->setReminderPolicySource(std::move(reminderPolicy));
  page->setReminderSettings(reminders);
  navigator->pushPage(page);
  return page;
}

// Reaches only content built after the call; an assignment view already on screen keeps the
// pointer it was given.
void TimelineDetailPage::setReminderSettings(ReminderSettingsState* reminders) { reminders_ = reminders; }

TimelineDetailPage::TimelineDetailPage(SchoolSessionController& controller, TimelineDetailPageState::Inputs inputs,
                                       plugins::FileSelectorService* picker, QWidget* parent)
    : QWidget(parent), controller_(&controller) {
  setObjectName(QStringLiteral("timeline-detail-page"));
  // Made before the frame, which asks it for the title. Nothing is loaded yet; that waits for the
  // first show.
  state_ = std::make_unique<TimelineDetailPageState>(controller, std::move(inputs), this, picker);
  const DetailFrame frame = buildDetailFrame(this, QStringLiteral("timeline-detail"), state_->title(), 1,
                                             [this] { state_->loadTimelineDetail(); }, 12);
  bar_ = frame.bar;
  refresh_ = frame.refresh;
  body_ = frame.body;
  spinner_ = frame.spinner;
  errorView_ = frame.error;
  errorText_ = frame.errorText;
  QWidget* body = body_->parentWidget();
  // This slot stays in the stack for the page's whole life. Content comes and goes inside it, so
  // the stack's own pages never change.
  contentSlot_ = new QWidget(body);
  auto* slotLayout = new QVBoxLayout(contentSlot_);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  body_->addWidget(contentSlot_);

  connect(state_.get(), &TimelineDetailPageState::changed, this, &TimelineDetailPage::render);
  // Brings the title, the refresh button and the stack in line with the state as it is before its
  // first change signal.
  render();
}

// The state is told first that its page is going, then the assistant's entry is withdrawn, both
// while the members still exist.
TimelineDetailPage::~TimelineDetailPage() {
  state_->unmount();
  if (registration_) registration_->unregister();
}

// Null for the list views as well as when there is no content, since the cast accepts a null
// pointer.
HtmlContentView* TimelineDetailPage::embeddedPage() const { return qobject_cast<HtmlContentView*>(content_); }

// The registration is checked at every show, the load is started only at the first. The flag is
// set before the start, so a show event arriving during it cannot start a second load.
void TimelineDetailPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  takeRegistration();
  if (started_) return;
  started_ = true;
  state_->start();
}

bool TimelineDetailPage::event(QEvent* event) {
  // A new parent can bring another registry into scope. Before the first show this is skipped,
  // because showEvent registers anyway.
  if (event->type() == QEvent::ParentChange && started_) takeRegistration();
  return QWidget::event(event);
}

// Keeps the registration if it is still attached to the registry now in scope. Otherwise the old
// one is withdrawn before a new one is made, so the page is not entered twice; with no registry in
// scope it ends up with none.
void TimelineDetailPage::takeRegistration() {
  AssistantScreenContextRegistry* registry = serviceScopeOf<AssistantScreenContextRegistry>(this);
  if (registration_ && registration_->isAttached() && registration_->registry() == registry) return;
  if (registration_) registration_->unregister();
  registration_.reset();
  if (!registry) return;
  // The callback captures a copy of the item and not the page, so calling it never touches this
  // widget.
  const LernioActivityItem item = state_->inputs().item;
  registration_ = registry->registerScreenContext({.page = [item]() -> std::optional<AssistantPageContext> {
    return AssistantPageContext{QStringLiteral("assignment"), item.name, QString::number(item.id), item.courseName};
  }});
}

void TimelineDetailPage::render() {
  const TimelineDetailPageState::State& now = state_->state();
  bar_->titleText()->setSourceText(state_->title());
  refresh_->setEnabled(state_->isIdle());
  // A loading or failed state hides the content even if a detail from before is still there.
  const bool showsContent = !now.loading && !now.errorText && now.detail;
  // A reload always passes through loading, so the content is built once per loaded detail.
  if (!showsContent && content_) {
    // Deleted later because the change may have been set off from inside this very content. The
    // pointer is cleared at once, so the next loaded detail builds anew.
    content_->deleteLater();
    content_ = nullptr;
  }
  if (now.loading) {
    body_->setCurrentWidget(spinner_);
  } else if (now.errorText) {
    errorText_->setSourceText(*now.errorText);
    body_->setCurrentWidget(errorView_);
  } else if (now.detail) {
    // Changes that come without a reload land here too; rebuilding for them would lose the scroll
    // position and anything typed.
    if (!content_) {
      content_ = buildContent(*now.detail);
      contentSlot_->layout()->addWidget(content_);
    }
    body_->setCurrentWidget(contentSlot_);
  }
}

QWidget* TimelineDetailPage::buildContent(const LernioActivityDetail& detail) {
  const QString address = detail.item.actionUrl.trimmed();
  // The address was trimmed first, so one made only of spaces counts as missing and the activity
  // falls through to unsupportedView.
  if (detail.type == TimelineDetailType::generic && !address.isEmpty()) {
    HtmlContentViewInputs inputs;
    inputs.session = controller_.data();
    inputs.source = address;
    inputs.onOpenLink = [this](QString url) {
      if (openLink_) openLink_(std::move(url), QString::fromUtf16(kLernioLinkPageTitle));
    };
    // Returned without the scroll area and width limit used below, so it fills the slot.
    return new HtmlContentView(std::move(inputs), contentSlot_);
  }
  QWidget* view = nullptr;
  switch (detail.type) {
    case TimelineDetailType::mediasite:
      view = mediasiteView(detail);
      break;
    case TimelineDetailType::forum:
      view = buildForumView(detail, this, [this](MoodleForumDiscussion discussion) {
        Navigator* navigator = Navigator::of(this);
        // Both are looked up at the tap: the controller pointer turns null if that object is gone,
        // and then nothing opens.
        if (!navigator || !controller_) return;
        navigator->pushPage(new ForumDiscussionPage(*controller_, std::move(discussion)));
      });
      break;
    // The braces are required, since the switch may not jump over the initialisation of
    // `assignment` to a later case.
    case TimelineDetailType::assignment: {
      AssignmentViewInputs assignment;
      assignment.detail = detail;
      assignment.controller = controller_;
      assignment.reminderPolicy = reminderPolicy_;
      assignment.reminders = reminders_;
      assignment.submission = state_.get();
      assignment.onOpenAttachment = [this](QString url, QString title) {
        if (openLink_) openLink_(std::move(url), std::move(title));
      };
      assignment.onOpenLink = [this](QString url) {
        if (openLink_) openLink_(std::move(url), QString::fromUtf16(kLernioLinkPageTitle));
      };
      view = new AssignmentView(std::move(assignment));
      break;
    }
    case TimelineDetailType::generic:
      view = unsupportedView(detail);
      break;
  }
  auto* list = new QWidget();
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);
  column->addWidget(view);
  // Takes up the spare height, so a short view stays at the top instead of being stretched.
  column->addStretch(1);
  auto* scroll = new QScrollArea(contentSlot_);
  scroll->setObjectName(QStringLiteral("timeline-detail-list"));
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the list follow the width of the scroll area, so its wrapped text breaks again when the
  // window is resized.
  scroll->setWidgetResizable(true);
  scroll->setWidget(new ZotaPageWidth(list, 1440));
  return scroll;
}

QWidget* TimelineDetailPage::mediasiteView(const LernioActivityDetail& detail) {
  auto* section = new DetailSection();
  section->setObjectName(QStringLiteral("timeline-detail-mediasite"));
  QVBoxLayout* column = section->column();
  column->addWidget(detailHeading(QStringLiteral("Mediasite"), section));
  column->addSpacing(8);
  const LernioActivityItem& item = detail.item;
  column->addWidget(detailFieldRow(this, QStringLiteral("活动名"), item.name));
  // An activity without a module name falls back to "mediasite", so this row is never blank,
  // unlike the optional rows below, which are left out.
  column->addWidget(detailFieldRow(this, QStringLiteral("模块类型"),
                                   item.moduleName.isEmpty() ? QStringLiteral("mediasite") : item.moduleName));
  if (!detail.mediasiteUrl.isEmpty()) column->addWidget(detailFieldRow(this, QStringLiteral("入口 URL"), detail.mediasiteUrl));
  if (!item.typeText.isEmpty()) column->addWidget(detailFieldRow(this, QStringLiteral("状态"), item.typeText));
  if (!detail.mediasiteUrl.isEmpty()) {
    column->addSpacing(8);
    auto* copy = new ZotaButton(ZotaButtonStyle::outlined, QStringLiteral("复制 Mediasite 链接"),
                                [this] { state_->copyMediasiteLink(); }, section);
    copy->setObjectName(QStringLiteral("timeline-detail-copy-mediasite"));
    // Without the alignment the column would stretch the button over its full width.
    column->addWidget(copy, 0, Qt::AlignLeft);
  }
  if (QWidget* notes = detailNotes(detail.notes, false)) column->addWidget(notes);
  return section;
}

// Reached only by a generic activity with a blank address. Its notes are asked for in the main
// text colour, while the mediasite view shows them muted.
QWidget* TimelineDetailPage::unsupportedView(const LernioActivityDetail& detail) {
  auto* section = new DetailSection();
  section->setObjectName(QStringLiteral("timeline-detail-unsupported"));
  QVBoxLayout* column = section->column();
  column->addWidget(detailHeading(QStringLiteral("暂不支持原生详情"), section));
  column->addSpacing(8);
  auto* text = new ToneText(QStringLiteral("该事件当前没有可用的原生详情数据。"), 14, 400,
                            tone::of(&AppThemeTokens::textPrimary), section);
  text->setWordWrap(true);
  column->addWidget(text);
  if (QWidget* notes = detailNotes(detail.notes, true)) column->addWidget(notes);
  return section;
}

}  // namespace zota

#include "moc_timeline_detail_page.cpp"
