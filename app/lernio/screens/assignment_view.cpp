#include "app/lernio/screens/assignment_view.h"

#include "app/lernio/screens/assignment_submission_controls.h"
#include "app/lernio/screens/course_workspace.h"
#include "app/lernio/screens/folder_module_view.h"
#include "app/lernio/screens/html_content_view.h"
#include "app/lernio/screens/timeline_detail_page.h"
#include "app/schedule/reminders/deadline_digests.h"
#include "app/schedule/reminders/reminder_settings.h"
#include "app/schedule/reminders/reminder_settings_state.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/calendar_labels.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/app_theme_tokens.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

namespace zota {
namespace {

constexpr char32_t kFileIcon = 0xE0C0;  // file

// A box with a 1 px border and rounded corners.
class OutlinedBox : public QWidget {
 public:
  explicit OutlinedBox(QWidget* parent = nullptr) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);
  }
  QVBoxLayout* column() const { return static_cast<QVBoxLayout*>(layout()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(appThemeTokensOf(this).border, 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  }
};

QString dateValue(qint64 seconds, const QWidget* context) {
  return seconds > 0 ? formatDateTimeLocalized(seconds, context) : translateAppText(context, QStringLiteral("未提供"));
}

struct StatusRow {
  QString label;
  QString value;
  // The site's own words (feedback, the handed-in text): shown as they are, never translated.
  bool outside = false;
  QString key = QStringLiteral("assignment-status-value");
};

// The status box's rows: labels in one column at least 84 px wide, values beside them.
void addStatusRows(QWidget* box, const QList<StatusRow>& rows) {
  auto* grid = new QGridLayout();
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);
  grid->setColumnMinimumWidth(0, 84);
  grid->setColumnStretch(1, 1);
  int line = 0;
  for (const StatusRow& row : rows) {
    grid->addWidget(new ToneText(row.label, 14, 600, tone::of(&AppThemeTokens::textPrimary), box), line, 0, Qt::AlignTop);
    auto* shown = new ToneText(row.value, 14, 400, tone::of(&AppThemeTokens::textPrimary), box);
    shown->setWordWrap(true);
    shown->setTranslated(!row.outside);
    shown->setObjectName(row.key);
    grid->addWidget(shown, line, 1);
    ++line;
  }
  static_cast<QVBoxLayout*>(box->layout())->addLayout(grid);
}

}  // namespace

std::function<DeadlineReminderPolicy()> storedDeadlineReminderPolicy(PreferencesStore* preferences,
                                                                     AccountHabitAccess* habits) {
  return [preferences, habits]() -> DeadlineReminderPolicy {
    if (!preferences) return {};
    try {
      return ReminderSettings(*preferences, habits).readDeadlineReminderPolicy();
    } catch (const FormatError&) {
      return {};
    }
  };
}

QString submissionStatusText(const QString& status) {
  const QString key = status.trimmed().toLower();
  if (key.isEmpty()) return QStringLiteral("未知");
  if (key == u"new" || key == u"notsubmitted" || key == u"noattempt") return QStringLiteral("未提交");
  if (key == u"submitted") return QStringLiteral("已提交");
  if (key == u"draft") return QStringLiteral("草稿");
  if (key == u"reopened") return QStringLiteral("已重新开启");
  return status.trimmed();
}

QString gradingStatusText(const QString& status) {
  const QString key = status.trimmed().toLower();
  if (key.isEmpty()) return QStringLiteral("未知");
  if (key == u"notgraded") return QStringLiteral("未评分");
  if (key == u"graded") return QStringLiteral("已评分");
  if (key == u"grading" || key == u"inmarking") return QStringLiteral("评分中");
  return status.trimmed();
}

QString formatSubmissionFileSize(qint64 bytes) {
  if (bytes < 1) return QStringLiteral("未限制");
  return formatFileSize(bytes);
}

QString deadlineReminderRowText(bool enabled, const DeadlineReminderPolicy& policy, const LernioActivityItem& item,
                                Instant now, const QTimeZone& zone, const AppText& text) {
  if (!enabled) return translateAppText(text, QStringLiteral("已关闭"));
  const QList<ReminderNotification> digests =
      buildDeadlineDigests(now, zone, {item}, normalizeDeadlineReminderPolicy(policy));
  if (digests.isEmpty()) return translateAppText(text, QStringLiteral("暂无待发送提醒"));
  QStringList times;
  for (const ReminderNotification& digest : digests) {
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(digest.time.time_since_epoch()).count();
    times << formatMonthDayTime(QDateTime::fromMSecsSinceEpoch(ms, zone), text);
  }
  return times.join(isEnglishLocale(text) ? QStringLiteral(", ") : QStringLiteral("、"));
}

AssignmentView::AssignmentView(AssignmentViewInputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("timeline-detail-assignment"));
  row_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
  row_->setContentsMargins(0, 0, 0, 0);
  details_ = buildDetails();
  submission_ = buildSubmission();
  row_->addWidget(details_);
  row_->addWidget(submission_);
  arrange(0);
  if (inputs_.reminders) {
    connect(inputs_.reminders.data(), &ReminderSettingsState::changed, this, &AssignmentView::refreshReminderRow);
  } else if (inputs_.controller) {
    connect(inputs_.controller.data(), &SessionAccess::changed, this, &AssignmentView::refreshReminderRow);
  }
}

void AssignmentView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange(event->size().width());
}

void AssignmentView::arrange(int width) {
  const bool split = width >= kAssignmentSplitWidth;
  if (split == split_ && width > 0) return;
  split_ = split;
  setProperty("testKey", split ? QStringLiteral("timeline-assignment-tablet-split-layout") : QString());
  row_->setDirection(split ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  row_->setSpacing(split ? 16 : 12);
  row_->setStretch(0, split ? 6 : 0);
  row_->setStretch(1, split ? 5 : 0);
  row_->setAlignment(details_, split ? Qt::AlignTop : Qt::Alignment());
  row_->setAlignment(submission_, split ? Qt::AlignTop : Qt::Alignment());
}

void AssignmentView::refreshReminderRow() {
  if (!reminderRow_) return;
  const ReminderSettingsState* reminders = inputs_.reminders;
  const bool enabled = reminders ? reminders->deadlineEnabled()
                                 : inputs_.controller && inputs_.controller->deadlineRemindersEnabled();
  const DeadlineReminderPolicy policy = reminders              ? reminders->deadlinePolicy()
                                        : inputs_.reminderPolicy ? inputs_.reminderPolicy()
                                                                 : DeadlineReminderPolicy{};
  const Instant now = inputs_.now ? inputs_.now()
                                  : std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  const QString value = deadlineReminderRowText(enabled, policy, inputs_.detail.item, now, inputs_.zone, appTextOf(this));
  QLabel* fresh = detailFieldRow(this, QStringLiteral("DDL 提醒"), value);
  reminderRow_->setText(fresh->text());
  reminderRow_->setProperty("fieldValue", value);
  delete fresh;
}

QWidget* AssignmentView::buildDetails() {
  const LernioActivityDetail& detail = inputs_.detail;
  auto* section = new DetailSection();
  section->setObjectName(QStringLiteral("assignment-details"));
  QVBoxLayout* column = section->column();
  column->addWidget(detailHeading(QStringLiteral("作业"), section));
  column->addSpacing(10);
  const bool english = isEnglishLocale(appTextOf(this));
  column->addWidget(detailFieldRow(this, QStringLiteral("作业名"), detail.title.isEmpty() ? detail.item.name : detail.title));
  column->addWidget(detailFieldRow(this, QStringLiteral("开始时间"), dateValue(detail.allowSubmissionsFrom, this)));
  column->addWidget(detailFieldRow(this, QStringLiteral("截止时间"), dateValue(detail.dueDate, this)));
  reminderRow_ = detailFieldRow(this, QStringLiteral("DDL 提醒"), QString());
  reminderRow_->setObjectName(QStringLiteral("assignment-reminder-row"));
  column->addWidget(reminderRow_);
  refreshReminderRow();
  column->addWidget(detailFieldRow(this, english ? QStringLiteral("Submission closes") : QStringLiteral("最晚提交"),
                                   dateValue(detail.cutoffDate, this)));
  column->addWidget(detailFieldRow(this, english ? QStringLiteral("Grading due") : QStringLiteral("评分截止"),
                                   dateValue(detail.gradingDueDate, this)));
  const QString text = detail.summary.trimmed();
  if (detail.introHtml.trimmed().isEmpty() && text.isEmpty() && detail.introAttachments.isEmpty()) return section;

  column->addSpacing(10);
  auto* box = new OutlinedBox(section);
  box->setObjectName(QStringLiteral("assignment-description"));
  if (!detail.introHtml.trimmed().isEmpty()) {
    HtmlContentViewInputs html;
    html.session = inputs_.controller.data();
    html.source = folderIntroDocument(detail.introHtml, appThemeTokensOf(this));
    html.isHtml = true;
    html.onOpenLink = inputs_.onOpenLink;
    auto* view = new HtmlContentView(std::move(html), box);
    view->setFixedHeight(300);
    box->column()->addWidget(view);
  } else if (!text.isEmpty()) {
    auto* body = new ToneText(text, 14, 400, tone::of(&AppThemeTokens::textPrimary), box);
    body->setObjectName(QStringLiteral("assignment-description-text"));
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->column()->addWidget(body);
  }
  if (!detail.introAttachments.isEmpty()) {
    if (box->column()->count() > 0) box->column()->addSpacing(10);
    box->column()->addWidget(new ToneText(QStringLiteral("说明附件"), 12, 500, tone::of(&AppThemeTokens::textPrimary), box));
    box->column()->addSpacing(6);
    for (const MoodleAssignmentFile& file : detail.introAttachments) {
      auto* row = new TapSurface(box);
      row->setObjectName(QStringLiteral("assignment-attachment"));
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(4, 3, 4, 3);
      line->setSpacing(8);
      line->addWidget(new LucideIconView(kFileIcon, 16, tone::of(&AppThemeTokens::textSecondary), row));
      auto* name = new ToneText(file.fileName, 14, 400, tone::of(&AppThemeTokens::textPrimary), row);
      name->setWordWrap(true);
      name->setMaximumLines(2);
      name->setElideMode(Qt::ElideRight);
      line->addWidget(name, 1);
      if (file.fileSize > 0) {
        line->addWidget(new ToneText(formatSubmissionFileSize(file.fileSize), 12, 400,
                                     tone::of(&AppThemeTokens::textSecondary), row));
      }
      const QString address = file.fileUrl.trimmed();
      row->setTappable(!address.isEmpty());
      row->setProperty("opensAttachment", !address.isEmpty());
      if (!address.isEmpty()) {
        const QString title = file.fileName.trimmed().isEmpty() ? QStringLiteral("资源详情") : file.fileName;
        connect(row, &TapSurface::tapped, this, [this, address, title] {
          if (inputs_.onOpenAttachment) inputs_.onOpenAttachment(address, title);
        });
      }
      box->column()->addWidget(row);
      box->column()->addSpacing(6);
    }
  }
  column->addWidget(box);
  return section;
}

QWidget* AssignmentView::buildSubmission() {
  const LernioActivityDetail& detail = inputs_.detail;
  auto* section = new DetailSection();
  section->setObjectName(QStringLiteral("assignment-submission"));
  QVBoxLayout* column = section->column();
  auto* box = new OutlinedBox(section);
  box->setObjectName(QStringLiteral("assignment-status"));
  QList<StatusRow> rows = {
      {QStringLiteral("提交状态"), submissionStatusText(detail.submissionStatus)},
      {QStringLiteral("评分状态"), gradingStatusText(detail.gradingStatus)},
      {QStringLiteral("反馈"), detail.feedbackText.isEmpty() ? QStringLiteral("暂无") : detail.feedbackText,
       !detail.feedbackText.isEmpty()}};
  // The text the site holds, so a saved answer can be read back here.
  if (detail.supportsOnlineTextSubmission) {
    const QString text = detail.onlineText.trimmed();
    rows.append({QStringLiteral("在线文本"), text.isEmpty() ? QStringLiteral("暂无") : text, !text.isEmpty(),
                 QStringLiteral("assignment-online-text-saved")});
  }
  addStatusRows(box, rows);
  column->addWidget(box);
  if (QWidget* notes = detailNotes(detail.notes, false)) column->addWidget(notes);
  column->addWidget(new AssignmentSubmissionControls(detail, inputs_.submission, section));
  column->addSpacing(8);
  auto* edit = new ToneText(detail.canEditSubmission ? QStringLiteral("当前作业允许编辑提交") : QStringLiteral("当前作业可能不允许编辑提交"),
                            12, 400, tone::of(&AppThemeTokens::textSecondary), section);
  edit->setWordWrap(true);
  column->addWidget(edit);
  return section;
}

}  // namespace zota

#include "moc_assignment_view.cpp"
