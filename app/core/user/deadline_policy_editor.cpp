#include "app/core/user/deadline_policy_editor.h"

#include "app/core/user/notification_timing_section.h"
#include "app/core/user/settings_entry.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/editor_sheet.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/primary_action_button.h"
#include "app/ui/kit/titled_modal_body.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme_tokens.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace zota {

QString smartCountLine(int count) {
  if (count <= 1) return QStringLiteral("约提前 2 小时");
  if (count == 2) return QStringLiteral("约提前 24 小时、2 小时");
  return QStringLiteral("约提前 24 小时、8 小时、2 小时");
}

namespace {

bool isPreset(int minutes) { return std::ranges::find(kDeadlineLeadPresets, minutes) != std::end(kDeadlineLeadPresets); }

// Two digits, as the quiet-hours rows show them.
class TwoDigitSpinBox final : public QSpinBox {
 protected:
  QString textFromValue(int value) const override { return QStringLiteral("%1").arg(value, 2, 10, QChar(u'0')); }
};

QString clockText(int minutesOfDay) {
  return QStringLiteral("%1:%2").arg(minutesOfDay / 60, 2, 10, QChar(u'0')).arg(minutesOfDay % 60, 2, 10, QChar(u'0'));
}

}  // namespace

DeadlinePolicyDraft::DeadlinePolicyDraft(const DeadlineReminderPolicy& policy)
    : mode(policy.mode),
      count(policy.count),
      leads(policy.leadMinutes.begin(), policy.leadMinutes.end()),
      quietStart(policy.quietStartMinutes),
      quietEnd(policy.quietEndMinutes),
      original_(policy) {}

QList<int> DeadlinePolicyDraft::sortedLeads() const {
  QList<int> sorted(leads.begin(), leads.end());
  std::ranges::sort(sorted, std::greater<>());
  return sorted;
}

QList<int> DeadlinePolicyDraft::customLeads() const {
  QList<int> custom;
  for (const int lead : sortedLeads()) {
    if (!isPreset(lead)) custom.append(lead);
  }
  return custom;
}

void DeadlinePolicyDraft::setMode(DeadlineReminderMode next) {
  mode = next;
  error.reset();
}

void DeadlinePolicyDraft::toggleLead(int minutes) {
  error.reset();
  if (leads.contains(minutes)) {
    leads.remove(minutes);
  } else if (leads.size() < kMostDeadlineLeads) {
    leads.insert(minutes);
  } else {
    error = QStringLiteral("每个 DDL 最多提醒 3 次");
  }
}

bool DeadlinePolicyDraft::addCustomLead(const QString& hoursText, const QString& minutesText) {
  bool hoursRead = false, minutesRead = false;
  const int hours = hoursText.trimmed().toInt(&hoursRead);
  const int minutes = minutesText.trimmed().toInt(&minutesRead);
  const int total = hours * 60 + minutes;
  if (!hoursRead || !minutesRead || hours < 0 || hours > 48 || minutes < 0 || minutes > 59 ||
      !isValidLeadMinutes(total)) {
    error = QStringLiteral("请输入 30 分钟至 48 小时");
    return false;
  }
  if (leads.contains(total)) {
    error = QStringLiteral("这个提醒时间已经添加");
    return false;
  }
  if (leads.size() >= kMostDeadlineLeads) {
    error = QStringLiteral("每个 DDL 最多提醒 3 次");
    return false;
  }
  leads.insert(total);
  error.reset();
  return true;
}

void DeadlinePolicyDraft::setQuietTime(bool start, int minutesOfDay) {
  (start ? quietStart : quietEnd) = minutesOfDay;
  error.reset();
}

std::optional<DeadlineReminderPolicy> DeadlinePolicyDraft::save() {
  if (quietStart == quietEnd) {
    error = QStringLiteral("免打扰开始和结束时间不能相同");
    return std::nullopt;
  }
  if (mode == DeadlineReminderMode::fixed && leads.isEmpty()) {
    error = QStringLiteral("请至少选择一个提醒时间");
    return std::nullopt;
  }
  DeadlineReminderPolicy policy;
  policy.mode = mode;
  policy.count = mode == DeadlineReminderMode::fixed ? int(leads.size()) : count;
  // Smart mode keeps the leads it was given.
  policy.leadMinutes = mode == DeadlineReminderMode::fixed ? sortedLeads() : original_.leadMinutes;
  policy.quietStartMinutes = quietStart;
  policy.quietEndMinutes = quietEnd;
  return policy;
}

DeadlinePolicyEditor::DeadlinePolicyEditor(const DeadlineReminderPolicy& policy, QWidget* parent)
    : QWidget(parent), draft_(policy) {
  content_ = new QWidget;
  column_ = new QVBoxLayout(content_);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  auto* save = new PrimaryActionButton(QStringLiteral("保存"), [this] { saveDeadlineReminderSettings(); }, 16);
  save->setObjectName(QStringLiteral("deadline-reminder-settings-save"));
  auto* sheet = new EditorSheet({.title = QStringLiteral("DDL 通知设置"), .action = save, .body = content_, .showClose = true},
                                this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(sheet);
  render();
}

void DeadlinePolicyEditor::saveDeadlineReminderSettings() {
  const std::optional<DeadlineReminderPolicy> policy = draft_.save();
  if (!policy) {
    render();
    return;
  }
  if (Route* route = Route::of(this)) route->close(QVariant::fromValue(*policy));
}

void DeadlinePolicyEditor::render() {
  // Rebuilt whole on every change: a handful of rows.
  while (QLayoutItem* item = column_->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  const auto heading = [this](const QString& text) {
    auto* label = new ToneText(text, 13, 500, tone::of(&AppThemeTokens::textSecondary));
    label->setContentsMargins(4, 16, 4, 6);
    column_->addWidget(label);
  };
  const auto rerender = [this] { QMetaObject::invokeMethod(this, &DeadlinePolicyEditor::render, Qt::QueuedConnection); };

  auto* modes = new QWidget;
  modes->setObjectName(QStringLiteral("deadline-reminder-mode"));
  auto* modeRow = new QHBoxLayout(modes);
  modeRow->setContentsMargins(0, 0, 0, 0);
  modeRow->setSpacing(8);
  for (const auto& [mode, label] : {std::pair{DeadlineReminderMode::smart, QStringLiteral("智能提醒")},
                                    std::pair{DeadlineReminderMode::fixed, QStringLiteral("固定提醒")}}) {
    auto* tile = new ChoiceOptionTile(QStringLiteral("deadline-reminder-mode-") +
                                          (mode == DeadlineReminderMode::smart ? QStringLiteral("smart") : QStringLiteral("fixed")),
                                      int(mode), draft_.mode == mode, label);
    connect(tile, &ChoiceOptionTile::chosen, this, [this, mode, rerender](const QVariant&) {
      draft_.setMode(mode);
      rerender();
    });
    modeRow->addWidget(tile, 1);
  }
  column_->addWidget(modes);

  if (draft_.mode == DeadlineReminderMode::smart) {
    heading(QStringLiteral("提醒次数"));
    for (int count = 1; count <= 3; ++count) {
      auto* tile = new ChoiceOptionTile(QStringLiteral("deadline-reminder-count-") + QString::number(count), count,
                                        draft_.count == count, QString::number(count) + QStringLiteral(" 次"));
      connect(tile, &ChoiceOptionTile::chosen, this, [this, count, rerender](const QVariant&) {
        draft_.count = count;
        rerender();
      });
      column_->addWidget(tile);
    }
    auto* line = new ToneText(smartCountLine(draft_.count), 13, 400, tone::of(&AppThemeTokens::textSecondary));
    line->setObjectName(QStringLiteral("deadline-smart-count-line"));
    line->setContentsMargins(4, 8, 4, 0);
    column_->addWidget(line);
    auto* explain = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("了解提醒逻辑"),
                                   [this] { showSmartReminderExplanation(this); });
    explain->setObjectName(QStringLiteral("deadline-smart-explanation"));
    column_->addWidget(explain, 0, Qt::AlignLeft);
  } else {
    heading(QStringLiteral("提醒时间"));
    for (const int preset : kDeadlineLeadPresets) {
      auto* row = new ZotaCheckRow(draft_.leads.contains(preset), formatLeadDuration(preset));
      row->setObjectName(QStringLiteral("deadline-fixed-lead-") + QString::number(preset));
      connect(row, &ZotaCheckRow::changed, this, [this, preset, rerender](bool) {
        draft_.toggleLead(preset);
        rerender();
      });
      column_->addWidget(row);
    }
    for (const int lead : draft_.customLeads()) {
      SettingsEntryOptions options;
      options.title = formatLeadDuration(lead);
      options.key = QStringLiteral("deadline-custom-lead-") + QString::number(lead);
      options.onTap = [this, lead, rerender] {
        draft_.toggleLead(lead);
        rerender();
      };
      auto* holder = new QWidget;
      auto* row = new QHBoxLayout(holder);
      row->setContentsMargins(0, 0, 0, 0);
      row->addWidget(new SettingsEntry(std::move(options)), 1);
      auto* remove = new KitIconButton(lucide::close, 18, QStringLiteral("删除"));
      remove->setAction([this, lead, rerender] {
        draft_.toggleLead(lead);
        rerender();
      });
      row->addWidget(remove);
      column_->addWidget(holder);
    }
    SettingsEntryOptions add;
    add.title = QStringLiteral("自定义时间");
    add.key = QStringLiteral("deadline-reminder-add-custom");
    add.value = customOpen_ ? QStringLiteral("收起") : QString();
    add.onTap = [this, rerender] {
      customOpen_ = !customOpen_;
      draft_.error.reset();
      rerender();
    };
    column_->addWidget(new SettingsEntry(std::move(add)));
    if (customOpen_) {
      auto* fields = new QWidget;
      auto* row = new QHBoxLayout(fields);
      row->setContentsMargins(4, 4, 4, 4);
      row->setSpacing(6);
      const auto numberField = [&](const QString& key, const QString& placeholder, QString* text, const QString& unit) {
        auto* field = new QLineEdit(*text);
        field->setObjectName(key);
        field->setPlaceholderText(placeholder);
        field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9]*$")), field));
        field->setMaximumWidth(80);
        connect(field, &QLineEdit::textChanged, this, [text](const QString& now) { *text = now; });
        row->addWidget(field);
        row->addWidget(new ToneText(unit, 14, 400, tone::of(&AppThemeTokens::textSecondary)));
      };
      numberField(QStringLiteral("deadline-custom-hours-input"), QStringLiteral("h"), &hoursText_, QStringLiteral("小时"));
      numberField(QStringLiteral("deadline-custom-minutes-input"), QStringLiteral("min"), &minutesText_,
                  QStringLiteral("分钟"));
      row->addStretch(1);
      auto* addButton = new ZotaButton(ZotaButtonStyle::tonal, QStringLiteral("添加"), [this, rerender] {
        if (draft_.addCustomLead(hoursText_, minutesText_)) customOpen_ = false;
        rerender();
      });
      addButton->setObjectName(QStringLiteral("deadline-custom-add"));
      row->addWidget(addButton);
      column_->addWidget(fields);
      auto* hint = new ToneText(QStringLiteral("30 分钟—48 小时"), 12, 400, tone::of(&AppThemeTokens::textTertiary));
      hint->setContentsMargins(4, 0, 4, 4);
      column_->addWidget(hint);
    }
  }

  heading(QStringLiteral("免打扰"));
  for (const bool start : {true, false}) {
    SettingsEntryOptions options;
    options.title = start ? QStringLiteral("开始时间") : QStringLiteral("结束时间");
    options.key = start ? QStringLiteral("deadline-quiet-start") : QStringLiteral("deadline-quiet-end");
    options.value = clockText(start ? draft_.quietStart : draft_.quietEnd);
    options.onTap = [this, start] { pickQuietTime(start); };
    column_->addWidget(new SettingsEntry(std::move(options)));
  }
  if (draft_.error) {
    auto* error = new ToneText(*draft_.error, 13, 400, tone::of(&AppThemeTokens::dangerForeground));
    error->setObjectName(QStringLiteral("deadline-reminder-error"));
    error->setWordWrap(true);
    error->setContentsMargins(4, 8, 4, 0);
    column_->addWidget(error);
  }
  column_->addStretch(1);
}

// Qt has no dial time picker: hours 0–23 and minutes 0–59 as two keyboard-editable fields, 24-hour always.
void DeadlinePolicyEditor::pickQuietTime(bool start) {
  const int current = start ? draft_.quietStart : draft_.quietEnd;
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("deadline-quiet-time-dial"));
  content->setAutoFillBackground(true);
  content->setMinimumWidth(260);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 16);
  auto* row = new QHBoxLayout;
  auto* hours = new TwoDigitSpinBox;
  hours->setObjectName(QStringLiteral("deadline-quiet-hour"));
  hours->setRange(0, 23);
  hours->setWrapping(true);
  hours->setValue(current / 60);
  auto* minutes = new TwoDigitSpinBox;
  minutes->setObjectName(QStringLiteral("deadline-quiet-minute"));
  minutes->setRange(0, 59);
  minutes->setWrapping(true);
  minutes->setValue(current % 60);
  for (QSpinBox* field : {hours, minutes}) {
    QFont font = field->font();
    font.setPixelSize(28);
    field->setFont(font);
    field->setAlignment(Qt::AlignCenter);
  }
  row->addWidget(hours);
  row->addWidget(new ToneText(QStringLiteral(":"), 18, 500, tone::of(&AppThemeTokens::textPrimary)));
  row->addWidget(minutes);
  column->addLayout(row);
  auto* confirm = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("确定"), [content, hours, minutes] {
    if (Route* route = Route::of(content)) route->close(hours->value() * 60 + minutes->value());
  });
  confirm->setObjectName(QStringLiteral("deadline-quiet-time-confirm"));
  column->addWidget(confirm, 0, Qt::AlignRight);
  Route* route = showZotaDialogRoute(content, this);
  QPointer<DeadlinePolicyEditor> self(this);
  route->onCompleted(this, [self, start](const QVariant& chosen) {
    // A choice arriving after the editor closed is dropped.
    if (!self || !chosen.isValid()) return;
    self->draft_.setQuietTime(start, chosen.toInt());
    self->render();
  });
}

Route* showDeadlinePolicyEditor(QWidget* context, const DeadlineReminderPolicy& policy) {
  ZotaTitledSheetOptions options;
  options.frameKey = QStringLiteral("deadline-reminder-settings-modal");
  options.maxWidth = 520;
  options.maxHeight = 680;
  return showZotaTitledSheet(
      [policy](QWidget*, ZotaAdaptiveModalPresentation) -> QWidget* { return new DeadlinePolicyEditor(policy); }, context,
      translateAppText(context, QStringLiteral("DDL 通知设置")), options);
}

Route* showSmartReminderExplanation(QWidget* context) {
  ZotaAdaptiveModalOptions options;
  options.frameKey = QStringLiteral("deadline-smart-explanation-modal");
  options.semanticTitle = translateAppText(context, QStringLiteral("智能提醒如何工作"));
  options.maxWidth = 480;
  options.maxHeight = 620;
  return showZotaAdaptiveModal(
      [](QWidget*, ZotaAdaptiveModalPresentation presentation) -> QWidget* {
        static const std::pair<const char16_t*, const char16_t*> items[] = {
            {u"默认三次提醒", u"通常在截止前约 24 小时、8 小时和 2 小时提醒，也可以改为 1—3 次。"},
            {u"自动避开免打扰", u"默认免打扰为 00:00—06:00。落在这段时间的提醒会提前到免打扰开始前 10 分钟。"},
            {u"睡前统一提醒", u"免打扰期间至结束后 1 小时内到期的 DDL，会在免打扰前统一提醒；多项会合成一条。"},
            {u"避免连续打扰", u"调整后相距不足 2 小时的提醒会合并，汇总不会额外增加提醒次数。"},
        };
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (const auto& [title, text] : items) {
          column->addWidget(new ToneText(QString::fromUtf16(title), 16, 500, tone::of(&AppThemeTokens::textPrimary)));
          column->addSpacing(6);
          auto* line = new ToneText(QString::fromUtf16(text), 14, 400, tone::of(&AppThemeTokens::textSecondary));
          line->setWordWrap(true);
          column->addWidget(line);
          column->addSpacing(20);
        }
        auto* close = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("知道了"), [body] {
          if (Route* route = Route::of(body)) route->close();
        });
        close->setObjectName(QStringLiteral("deadline-smart-explanation-close"));
        column->addWidget(close);
        TitledModalBodyOptions options;
        options.presentation = presentation;
        options.title = QStringLiteral("智能提醒如何工作");
        options.body = body;
        return new TitledModalBody(std::move(options));
      },
      context, options);
}

}  // namespace zota

#include "moc_deadline_policy_editor.cpp"
