#include "app/schoolweb/screens/leave/leave_application_form.h"

#include "app/base/clock.h"
#include "app/base/iso_time.h"
#include "app/schedule/model/schedule_date_picker.h"
#include "app/schoolweb/screens/leave/leave_dialogs.h"
#include "app/schoolweb/screens/leave/leave_time_picker_dialog.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/expandable_tile.h"
#include "app/ui/kit/field_decoration.h"
#include "app/ui/kit/form_section.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/labeled_value_row.h"
#include "app/ui/kit/menu_action_item.h"
#include "app/ui/kit/page_scroll_area.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zota {
namespace {

constexpr char32_t kChevronRight = 0xE06F;
constexpr char32_t kTrash = 0xE18E;
constexpr char32_t kReplace = 0xE24A;  // arrow-left-right
constexpr char32_t kFile = 0xE0CC;
constexpr int kColumnWidth = 760;

const QString kDash = QStringLiteral("—");

QString shownOrDash(const QString& text) { return text.trimmed().isEmpty() ? kDash : text; }

ToneText* plainText(const QString& text, qreal size, int weight, ToneText::ColorPicker color, bool translated,
                    QWidget* parent = nullptr) {
  auto* label = new ToneText(text, size, weight, std::move(color), parent);
  label->setTranslated(translated);
  label->setWordWrap(true);
  return label;
}

QWidget* heading(const QString& text) {
  auto* label = new ToneText(text, 15, 600, tone::of(&AppThemeTokens::textSecondary));
  label->setTranslated(false);  // composed by requiredLabel, already translated
  label->setContentsMargins(4, 0, 4, 0);
  return label;
}

// The value side of a row: the text and, for rows that open a picker, a chevron.
QWidget* rowValue(const QString& text, bool translated, bool chevron, const QString& key = {}) {
  auto* box = new QWidget;
  auto* line = new QHBoxLayout(box);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(4);
  line->addStretch(1);
  auto* label = new ToneText(text, 16, 400, tone::of(&AppThemeTokens::textSecondary), box);
  label->setTranslated(translated);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // One line, shortened at the end when the half row is too narrow.
  label->setElideMode(Qt::ElideRight);
  label->setMaximumLines(1);
  if (!key.isEmpty()) label->setObjectName(key + QStringLiteral("-value"));
  line->addWidget(label);
  if (chevron) line->addWidget(new LucideIconView(kChevronRight, 18, tone::of(&AppThemeTokens::textTertiary), box));
  return box;
}

QWidget* card(FormSection* section) { return new FormSectionCard(section); }

QString joinPresent(const LeaveCourseRow& row, const QStringList& keys, const QString& separator) {
  QStringList parts;
  for (const QString& key : keys) {
    const QString value = leaveCourseValue(row, key);
    if (!value.trimmed().isEmpty()) parts << value;
  }
  return parts.join(separator);
}

}  // namespace

QString submitButtonLabel(bool submissionSucceeded, bool submissionStarted, bool busy, bool formLocked) {
  if (submissionSucceeded) return QStringLiteral("申请已提交");
  if (submissionStarted) return busy ? QStringLiteral("正在提交至学校") : QStringLiteral("提交结果待确认");
  if (busy) return QStringLiteral("正在同步学校表单");
  if (formLocked) return QStringLiteral("请先核对学校表单");
  return QStringLiteral("核对并提交");
}

bool isLeaveFormLocked(bool busy, bool formLocked, bool submissionStarted) {
  return busy || formLocked || submissionStarted;
}

bool LeaveApplicationForm::isFiled() const { return inputs_.submissionStarted || inputs_.submissionSucceeded; }

QString requiredLabel(const QWidget* context, const QString& label, bool required) {
  const QString text = translateAppText(context, label);
  return required ? text + QStringLiteral(" *") : text;
}

LeaveApplicationForm::LeaveApplicationForm(LeaveFormInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), storage_(std::make_unique<PageStorage>()) {
  setObjectName(QStringLiteral("leave-application-form"));
  mobile_ = new QLineEdit(this);
  mobile_->setObjectName(QStringLiteral("leave-mobile"));
  mobile_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  mobile_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  familyPhone_ = new QLineEdit(this);
  familyPhone_->setObjectName(QStringLiteral("leave-familyPhone"));
  familyPhone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  familyPhone_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  details_ = new QPlainTextEdit(this);
  details_->setObjectName(QStringLiteral("leave-details"));
  details_->setTabChangesFocus(true);
  for (QLineEdit* edit : {mobile_, familyPhone_}) {
    connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString& text) {
      recordPendingEdit(edit == mobile_ ? QStringLiteral("mobile") : QStringLiteral("familyPhone"), text);
    });
  }
  connect(details_, &QPlainTextEdit::textChanged, this, [this] {
    if (applying_) return;
    QString text = details_->toPlainText();
    const int limit = field(QStringLiteral("details")).maxLength;
    if (text.size() > limit) {
      // The school's limit holds for typing and pasting alike.
      text.truncate(limit);
      applying_ = true;
      details_->setPlainText(text);
      details_->moveCursor(QTextCursor::End);
      applying_ = false;
    }
    recordPendingEdit(QStringLiteral("details"), text);
  });
  refreshTextFields(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  rebuild();
}

LeaveApplicationForm::~LeaveApplicationForm() {
  *alive_ = false;
  for (Route* route : {timePicker_.data(), removal_.data()}) {
    if (route && route->isActive()) route->close();
  }
}

LeaveFormField LeaveApplicationForm::field(const QString& name) const {
  return inputs_.form ? inputs_.form->field(name) : LeaveFormField();
}

QString LeaveApplicationForm::currentFieldValue(const QString& name) const {
  const auto found = pendingEdits_.find(name);
  return found != pendingEdits_.end() ? found->second : field(name).value;
}

void LeaveApplicationForm::setInputs(LeaveFormInputs inputs) {
  const bool newSnapshot = inputs.form != inputs_.form;
  inputs_ = std::move(inputs);
  if (newSnapshot) {
    for (auto entry = pendingEdits_.begin(); entry != pendingEdits_.end();) {
      if (entry->second == field(entry->first).value) entry = pendingEdits_.erase(entry);
      else ++entry;
    }
    refreshTextFields(true);
  }
  rebuild();
}

void LeaveApplicationForm::refreshTextFields(bool onlyUntouched) {
  applying_ = true;
  const auto refresh = [&](const QString& name, auto* edit) {
    if (onlyUntouched && pendingEdits_.count(name)) return;
    const QString value = field(name).value;
    if constexpr (std::is_same_v<std::remove_pointer_t<decltype(edit)>, QLineEdit>) {
      if (edit->text() != value) edit->setText(value);
    } else {
      if (edit->toPlainText() != value) edit->setPlainText(value);
    }
  };
  refresh(QStringLiteral("mobile"), mobile_);
  refresh(QStringLiteral("familyPhone"), familyPhone_);
  refresh(QStringLiteral("details"), details_);
  applying_ = false;
}

void LeaveApplicationForm::recordPendingEdit(const QString& name, const QString& text) {
  if (applying_) return;
  if (text == field(name).value) pendingEdits_.erase(name);
  else pendingEdits_[name] = text;
  if (inputs_.onPendingEditsChanged) inputs_.onPendingEditsChanged(!pendingEdits_.empty());
  // Only the rows that show edits change; the text fields keep their cursor.
  if (name.endsWith(QStringLiteral("Date")) || name.endsWith(QStringLiteral("Time")) || name == u"reason") rebuild();
}

void LeaveApplicationForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool wide = std::min(width(), kColumnWidth) >= kWideLayoutWidth;
  if (wide != wide_) {
    wide_ = wide;
    rebuild();
  }
}

void LeaveApplicationForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::StyleChange) {
    if (!applying_) {
      applying_ = true;
      rebuild();
      applying_ = false;
    }
  }
}

void LeaveApplicationForm::rebuild() {
  // The text fields live on: they leave the old content before it goes. Leaving hides them, which takes the
  // keyboard focus away; the field being typed into gets it back below, or the next key is lost.
  const std::initializer_list<QWidget*> edits{mobile_, familyPhone_, details_};
  QWidget* typing = nullptr;
  for (QWidget* edit : edits) {
    if (edit->hasFocus()) typing = edit;
  }
  for (QWidget* edit : edits) edit->setParent(this);
  const int scroll = content_ ? static_cast<QScrollArea*>(content_)->verticalScrollBar()->value() : 0;
  if (content_) {
    layout()->removeWidget(content_);
    content_->hide();
    // Out of the tree at once: lookups by key find only the rows that show.
    content_->setParent(nullptr);
    content_->deleteLater();
  }
  PageScrollArea page = makePageScrollArea(QStringLiteral("leave-form-scroll"));
  content_ = page.area;
  auto* column = new QWidget;
  column->setMaximumWidth(kColumnWidth);
  auto* blocks = new QVBoxLayout(column);
  blocks->setContentsMargins(16, 16, 16, 32);
  blocks->setSpacing(24);
  buildContent(blocks);
  // Centred by a row of its own: the column takes the whole width up to its cap.
  auto* centre = new QHBoxLayout;
  centre->setContentsMargins(0, 0, 0, 0);
  centre->setSpacing(0);
  centre->addStretch(1);
  centre->addWidget(column, 1000);
  centre->addStretch(1);
  page.layout->addLayout(centre);
  page.layout->addStretch(1);
  column->setMinimumWidth(0);
  static_cast<QVBoxLayout*>(layout())->addWidget(content_);
  page.area->verticalScrollBar()->setValue(scroll);
  if (typing && isVisible()) {
    content_->show();
    if (typing->isVisible() && !typing->hasFocus()) typing->setFocus(Qt::OtherFocusReason);
  }
}

void LeaveApplicationForm::buildContent(QVBoxLayout* column) {
  const bool locked = isLocked();
  const auto addRow = [](FormSection* section, const QString& key, const QString& label, QWidget* value,
                         std::function<void()> tap, bool enabled) {
    auto* row = new LabeledValueRow(key, label, value, enabled ? std::move(tap) : std::function<void()>());
    row->setEnabled(enabled);
    section->addRow(row);
    return row;
  };

  // Term: read-only.
  auto* term = new FormSection;
  for (const auto& [name, label] : {std::pair{"semester", "学期"}, {"openingStart", "申请开放时间"}, {"openingEnd", "申请截止时间"}}) {
    addRow(term, QStringLiteral("leave-") + QLatin1String(name), QString::fromUtf8(label),
           rowValue(shownOrDash(field(QLatin1String(name)).display), false, false), {}, true);
  }
  column->addWidget(card(term));
  column->addWidget(applicantBlock());
  column->addWidget(heading(translateAppText(this, QStringLiteral("请假详情"))));
  column->addWidget(periodBlock());
  column->addWidget(reasonBlock());
  column->addWidget(heading(requiredLabel(this, QStringLiteral("涉及课程与教师"),
                                          inputs_.form && inputs_.form->completion.coursesRequired)));
  column->addWidget(coursesBlock());
  column->addWidget(heading(requiredLabel(this, QStringLiteral("证明材料"),
                                          inputs_.form && inputs_.form->completion.attachmentRequired)));
  column->addWidget(attachmentsBlock());

  auto* submit = new ZotaButton(
      ZotaButtonStyle::filled,
      submitButtonLabel(inputs_.submissionSucceeded, inputs_.submissionStarted, inputs_.busy, inputs_.formLocked),
      [this] {
        if (inputs_.onReview) inputs_.onReview(pendingEdits_);
      });
  submit->setObjectName(QStringLiteral("leave-submit"));
  submit->setMinimumHeight(48);
  submit->setEnabled(!locked && !inputs_.attachmentNotice && bool(inputs_.onReview));
  column->addWidget(submit);
  Q_UNUSED(addRow);
}

QWidget* LeaveApplicationForm::applicantBlock() {
  auto* block = new QWidget;
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  const char* const identity[][2] = {{"chineseName", "中文姓名"}, {"englishName", "英文姓名"}, {"studentNo", "学号"},
                                     {"faculty", "学院"},         {"programme", "专业"}};
  const auto item = [this](const char* name, const char* label) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("leave-identity-") + QLatin1String(name));
    const QString value = shownOrDash(field(QLatin1String(name)).display);
    if (wide_) {
      auto* stack = new QVBoxLayout(box);
      stack->setContentsMargins(16, 10, 16, 10);
      stack->setSpacing(4);
      stack->addWidget(new ToneText(QString::fromUtf8(label), 13, 400, tone::of(&AppThemeTokens::textTertiary), box));
      stack->addWidget(plainText(value, 16, 400, tone::of(&AppThemeTokens::textPrimary), false, box));
    } else {
      auto* line = new QHBoxLayout(box);
      line->setContentsMargins(16, 10, 16, 10);
      line->setSpacing(12);
      line->addWidget(new ToneText(QString::fromUtf8(label), 15, 400, tone::of(&AppThemeTokens::textSecondary), box), 2);
      auto* text = plainText(value, 16, 400, tone::of(&AppThemeTokens::textPrimary), false, box);
      text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      line->addWidget(text, 3);
    }
    return box;
  };
  auto* identityBox = new QWidget;
  if (wide_) {
    auto* grid = new QGridLayout(identityBox);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(item(identity[0][0], identity[0][1]), 0, 0);
    grid->addWidget(item(identity[1][0], identity[1][1]), 0, 1);
    grid->addWidget(item(identity[2][0], identity[2][1]), 1, 0);
    grid->addWidget(item(identity[3][0], identity[3][1]), 2, 0);
    grid->addWidget(item(identity[4][0], identity[4][1]), 2, 1);
  } else {
    auto* list = new FormSection;
    for (const auto& entry : identity) list->addRow(item(entry[0], entry[1]));
    auto* wrap = new QVBoxLayout(identityBox);
    wrap->setContentsMargins(0, 0, 0, 0);
    wrap->addWidget(list);
  }
  auto* header = new QWidget;
  auto* headerLine = new QHBoxLayout(header);
  headerLine->setContentsMargins(0, 0, 0, 0);
  headerLine->setSpacing(8);
  headerLine->addWidget(new LucideIconView(0xE19F, 18, tone::of(&AppThemeTokens::textSecondary), header));  // user
  headerLine->addWidget(new ToneText(QStringLiteral("申请人资料"), 16, 500, tone::of(&AppThemeTokens::textPrimary), header), 1);
  auto* tile = new ExpandableTile(header, identityBox);
  tile->setObjectName(QStringLiteral("leave-applicant"));
  if (!storage_->contains(QStringLiteral("leave-applicant"))) storage_->write(QStringLiteral("leave-applicant"), true);
  tile->setStorage(storage_.get(), QStringLiteral("leave-applicant"));
  auto* section = new FormSection;
  section->addRow(tile);
  column->addWidget(card(section));

  // The phone fields, always shown.
  const bool locked = isLocked();
  const auto phone = [&](const QString& name, const QString& label, QLineEdit* edit) {
    const LeaveFormField record = field(name);
    edit->setReadOnly(locked || !record.editable);
    edit->setMaxLength(record.maxLength);
    // Under its caption in the wide layout; at the row's end, like the items above, in the narrow one.
    edit->setAlignment((wide_ ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    FieldDecoration decoration = fieldDecoration(this);
    BodyTextStyle text = bodyTextStyle(this);
    auto* box = new QWidget;
    if (wide_) {
      auto* stack = new QVBoxLayout(box);
      stack->setContentsMargins(0, 0, 0, 0);
      stack->setSpacing(2);
      auto* caption = new ToneText(requiredLabel(this, label, record.required), 13, 400,
                                   tone::of(&AppThemeTokens::textTertiary), box);
      caption->setTranslated(false);
      caption->setContentsMargins(16, 8, 16, 0);
      stack->addWidget(caption);
      edit->setPlaceholderText(QString());
      edit->setParent(box);
      stack->addWidget(edit);
      auto* counter = new ToneText(QStringLiteral("%1/%2").arg(edit->text().size()).arg(record.maxLength), 12, 400,
                                   tone::of(&AppThemeTokens::textTertiary), box);
      counter->setTranslated(false);
      counter->setAlignment(Qt::AlignRight);
      counter->setContentsMargins(16, 0, 16, 6);
      connect(edit, &QLineEdit::textChanged, counter, [counter, record](const QString& value) {
        counter->setSourceText(QStringLiteral("%1/%2").arg(value.size()).arg(record.maxLength));
      });
      stack->addWidget(counter);
    } else {
      box->setObjectName(QStringLiteral("leave-identity-") + name);
      auto* line = new QHBoxLayout(box);
      line->setContentsMargins(16, 0, 0, 0);
      line->setSpacing(12);
      auto* caption = new ToneText(requiredLabel(this, label, record.required), 15, 400,
                                   tone::of(&AppThemeTokens::textSecondary), box);
      caption->setTranslated(false);
      line->addWidget(caption, 2);
      decoration.hintText = translateAppText(this, label);
      edit->setPlaceholderText(decoration.hintText);
      edit->setParent(box);
      line->addWidget(edit, 3);
    }
    edit->setStyleSheet(fieldStyleSheet(this, "QLineEdit", decoration, text));
    edit->show();
    return box;
  };
  auto* phones = new FormSection;
  if (wide_) {
    auto* pair = new QWidget;
    auto* line = new QHBoxLayout(pair);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    line->addWidget(phone(QStringLiteral("mobile"), QStringLiteral("手机号码"), mobile_), 1);
    line->addWidget(phone(QStringLiteral("familyPhone"), QStringLiteral("家人联系电话"), familyPhone_), 1);
    phones->addRow(pair);
  } else {
    phones->addRow(phone(QStringLiteral("mobile"), QStringLiteral("手机号码"), mobile_));
    phones->addRow(phone(QStringLiteral("familyPhone"), QStringLiteral("家人联系电话"), familyPhone_));
  }
  column->addWidget(card(phones));
  return block;
}

QWidget* LeaveApplicationForm::periodBlock() {
  const bool locked = isLocked();
  auto* section = new FormSection;
  QPointer<LeaveApplicationForm> self(this);
  for (const auto& [name, label] : {std::pair{"beginDate", "开始日期"}, {"beginTime", "开始时间"}, {"endDate", "结束日期"},
                                   {"endTime", "结束时间"}}) {
    const QString fieldName = QLatin1String(name);
    const LeaveFormField record = field(fieldName);
    const QString value = currentFieldValue(fieldName);
    const bool enabled = !locked && record.editable;
    const bool isDate = fieldName.endsWith(QStringLiteral("Date"));
    auto* row = new LabeledValueRow(
        QStringLiteral("leave-") + fieldName, requiredLabel(this, QString::fromUtf8(label), record.required),
        rowValue(value.isEmpty() ? QStringLiteral("选择") : value, value.isEmpty(), !isFiled(), QStringLiteral("leave-") + fieldName),
        enabled ? std::function<void()>([self, fieldName, isDate] {
          if (!self) return;
          if (isDate) self->pickLeaveDate(fieldName);
          else self->pickLeaveTime(fieldName);
        })
                : std::function<void()>());
    row->labelText()->setTranslated(false);
    row->setEnabled(enabled);
    section->addRow(row);
  }
  bool periodPending = false;
  for (const auto& [name, value] : pendingEdits_) {
    if (name.endsWith(QStringLiteral("Date")) || name.endsWith(QStringLiteral("Time"))) periodPending = true;
  }
  auto* days = new LabeledValueRow(QStringLiteral("leave-days"), QStringLiteral("学校核算天数"),
                                   periodPending ? rowValue(QStringLiteral("待学校核算"), true, false, QStringLiteral("leave-days"))
                                                 : rowValue(shownOrDash(field(QStringLiteral("days")).display), false, false,
                                                            QStringLiteral("leave-days")));
  section->addRow(days);
  return card(section);
}

QWidget* LeaveApplicationForm::reasonBlock() {
  const bool locked = isLocked();
  auto* section = new FormSection;
  const LeaveFormField reason = field(QStringLiteral("reason"));
  const QList<LeaveReasonOption> reasons = inputs_.form ? inputs_.form->reasons : QList<LeaveReasonOption>();
  const QString current = currentFieldValue(QStringLiteral("reason"));
  QString face;
  for (const LeaveReasonOption& option : reasons) {
    if (option.value == current) face = option.label;
  }
  QPointer<LeaveApplicationForm> self(this);
  auto* menu = new ZotaMenuButton([reasons, current]() {
    QList<ZotaMenuEntry> entries;
    for (const LeaveReasonOption& option : reasons) {
      MenuActionItemSpec spec;
      spec.value = option.value;
      spec.label = option.label;
      spec.selected = option.value == current;
      entries << spec;
    }
    return entries;
  });
  menu->setObjectName(QStringLiteral("leave-reason"));
  menu->setInitialValue(current);
  menu->setToolTip(translateAppText(this, QStringLiteral("请假类型")));
  menu->setText(translateAppText(this, face.isEmpty() ? QStringLiteral("选择") : face));
  menu->setEnabled(!locked && reason.editable && !reasons.isEmpty());
  menu->setStyleSheet(QStringLiteral("QToolButton { border: none; font-size: 16px; color: %1; padding: 4px 8px; }")
                          .arg(appThemeTokensOf(this).textSecondary.name()));
  connect(menu, &ZotaMenuButton::selected, this, [self](const QVariant& value) {
    if (self) self->recordPendingEdit(QStringLiteral("reason"), value.toString());
  });
  auto* reasonRow = new LabeledValueRow(QStringLiteral("leave-reason-row"), requiredLabel(this, QStringLiteral("请假类型"), reason.required), menu);
  reasonRow->labelText()->setTranslated(false);
  section->addRow(reasonRow);

  const LeaveFormField details = field(QStringLiteral("details"));
  auto* detailsBox = new QWidget;
  auto* stack = new QVBoxLayout(detailsBox);
  stack->setContentsMargins(0, 6, 0, 6);
  stack->setSpacing(2);
  auto* caption = new ToneText(requiredLabel(this, QStringLiteral("请假原因（英文）"), details.required), 13, 400,
                               tone::of(&AppThemeTokens::textTertiary), detailsBox);
  caption->setTranslated(false);
  caption->setContentsMargins(16, 4, 16, 0);
  stack->addWidget(caption);
  details_->setReadOnly(locked || !details.editable);
  details_->setParent(detailsBox);
  const int line = details_->fontMetrics().lineSpacing();
  details_->setMinimumHeight(line * 4 + 28);
  details_->setMaximumHeight(line * 8 + 28);
  details_->setStyleSheet(fieldStyleSheet(this, "QPlainTextEdit", fieldDecoration(this), bodyTextStyle(this)));
  stack->addWidget(details_);
  auto* counter = new ToneText(QStringLiteral("%1/%2").arg(details_->toPlainText().size()).arg(details.maxLength), 12, 400,
                               tone::of(&AppThemeTokens::textTertiary), detailsBox);
  counter->setTranslated(false);
  counter->setAlignment(Qt::AlignRight);
  counter->setContentsMargins(16, 0, 16, 0);
  connect(details_, &QPlainTextEdit::textChanged, counter, [counter, this, details] {
    counter->setSourceText(QStringLiteral("%1/%2").arg(details_->toPlainText().size()).arg(details.maxLength));
  });
  stack->addWidget(counter);
  details_->show();
  section->addRow(detailsBox);
  return card(section);
}

QWidget* LeaveApplicationForm::coursesBlock() {
  const bool locked = isLocked();
  const bool enabled = !locked && !inputs_.courseNotice && bool(inputs_.onEditCourses);
  auto* block = new QWidget;
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  QPointer<LeaveApplicationForm> self(this);
  if (inputs_.courseNotice) {
    auto* notice = new QWidget;
    notice->setObjectName(QStringLiteral("leave-course-notice"));
    auto* line = new QHBoxLayout(notice);
    line->setContentsMargins(4, 0, 4, 0);
    auto* text = new ToneText(*inputs_.courseNotice, 14, 400, tone::of(&AppThemeTokens::warningForeground), notice);
    // The notice wraps so the button beside it keeps its whole label in a narrow window.
    text->setWordWrap(true);
    line->addWidget(text, 1);
    auto* reload = new ZotaButton(ZotaButtonStyle::tonal, QStringLiteral("重新读取课程"), [self] {
      if (self && self->inputs_.onReloadCourses) self->inputs_.onReloadCourses();
    }, notice);
    reload->setObjectName(QStringLiteral("leave-reload-courses"));
    reload->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    reload->setEnabled(!locked && bool(inputs_.onReloadCourses));
    line->addWidget(reload);
    column->addWidget(notice);
  }
  auto* section = new FormSection;
  const QList<LeaveCourseRow> rows = inputs_.form ? inputs_.form->courses : QList<LeaveCourseRow>();
  for (const LeaveCourseRow& row : rows) {
    const QString index = leaveCourseValue(row, QStringLiteral("index"));
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 8, 0);
    line->setSpacing(4);
    auto* tapRow = new TapSurface(box);
    tapRow->setObjectName(QStringLiteral("leave-course-row-") + index);
    tapRow->setFill([](const AppThemeTokens&) { return QColor(Qt::transparent); });
    tapRow->setRadius(0);
    tapRow->setMinimumHeight(52);
    auto* stack = new QVBoxLayout(tapRow);
    stack->setContentsMargins(16, 8, 8, 8);
    stack->setSpacing(2);
    stack->addWidget(plainText(joinPresent(row, {QStringLiteral("code"), QStringLiteral("title")}, QStringLiteral(" · ")), 16,
                               500, tone::of(&AppThemeTokens::textPrimary), false, tapRow));
    stack->addWidget(plainText(joinPresent(row, {QStringLiteral("section"), QStringLiteral("teacher"), QStringLiteral("type"),
                                                 QStringLiteral("time")},
                                           QStringLiteral(" · ")),
                               13, 400, tone::of(&AppThemeTokens::textSecondary), false, tapRow));
    tapRow->setTappable(enabled);
    if (enabled) {
      QObject::connect(tapRow, &TapSurface::tapped, tapRow, [self, index] {
        if (self) self->openLeaveCoursePicker(index);
      });
    }
    tapRow->setEnabled(enabled);
    line->addWidget(tapRow, 1);
    auto* change = new KitIconButton(kReplace, 20, QStringLiteral("更换课程"), box);
    change->setObjectName(QStringLiteral("leave-course-change-") + index);
    change->setAction(enabled ? std::function<void()>([self, index] {
      if (self) self->openLeaveCoursePicker(index);
    })
                              : std::function<void()>());
    auto* remove = new KitIconButton(kTrash, 20, QStringLiteral("移除课程"), box);
    remove->setObjectName(QStringLiteral("leave-course-remove-") + index);
    remove->setAction(enabled && inputs_.onRemoveCourse ? std::function<void()>([self, row] {
      if (self) self->confirmRemoveCourse(row);
    })
                                                        : std::function<void()>());
    // A filed application is read-only: its rows lose their editing buttons.
    if (isFiled()) {
      change->hide();
      remove->hide();
    } else {
      line->addWidget(change);
      line->addWidget(remove);
    }
    section->addRow(box);
  }
  auto* addValue = new QWidget;
  auto* addLine = new QHBoxLayout(addValue);
  addLine->setContentsMargins(0, 0, 0, 0);
  addLine->addStretch(1);
  addLine->addWidget(new LucideIconView(kChevronRight, 18, tone::of(&AppThemeTokens::textTertiary), addValue));
  auto* add = new LabeledValueRow(QStringLiteral("leave-add-course"), QStringLiteral("选择课程与教师"), addValue,
                                  enabled ? std::function<void()>([self] {
                                    if (self) self->openLeaveCoursePicker(std::nullopt);
                                  })
                                          : std::function<void()>());
  add->setEnabled(enabled);
  if (isFiled()) delete add;
  else section->addRow(add);
  if (!rows.isEmpty() || !isFiled()) column->addWidget(card(section));
  else delete section;
  return block;
}

QWidget* LeaveApplicationForm::attachmentsBlock() {
  const bool locked = isLocked();
  const bool canAct = !locked && !inputs_.attachmentNotice;
  auto* section = new FormSection;
  QPointer<LeaveApplicationForm> self(this);
  const QList<LeaveAttachmentFile> files = inputs_.form ? inputs_.form->completion.files : QList<LeaveAttachmentFile>();
  for (const LeaveAttachmentFile& file : files) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("leave-file-") + file.key);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(16, 8, 8, 8);
    line->setSpacing(10);
    line->addWidget(new LucideIconView(kFile, 20, tone::of(&AppThemeTokens::textSecondary), box));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainText(file.name, 16, 400, tone::of(&AppThemeTokens::textPrimary), false, box));
    texts->addWidget(new ToneText(QStringLiteral("已上传至学校"), 13, 400, tone::of(&AppThemeTokens::textTertiary), box));
    line->addLayout(texts, 1);
    auto* remove = new KitIconButton(kTrash, 20, QStringLiteral("移除附件"), box);
    remove->setObjectName(QStringLiteral("leave-file-remove-") + file.key);
    remove->setAction(canAct && inputs_.onRemoveAttachment ? std::function<void()>([self, file] {
      if (self && self->inputs_.onRemoveAttachment) self->inputs_.onRemoveAttachment(file);
    })
                                                          : std::function<void()>());
    if (isFiled()) remove->hide();
    else line->addWidget(remove);
    section->addRow(box);
  }
  if (inputs_.attachmentNotice) {
    auto* notice = new ToneText(*inputs_.attachmentNotice, 14, 400, tone::of(&AppThemeTokens::warningForeground));
    notice->setObjectName(QStringLiteral("leave-attachment-notice"));
    notice->setWordWrap(true);
    notice->setContentsMargins(16, 10, 16, 10);
    section->addRow(notice);
  }
  auto* uploadValue = new QWidget;
  auto* uploadLine = new QHBoxLayout(uploadValue);
  uploadLine->setContentsMargins(0, 0, 0, 0);
  uploadLine->addStretch(1);
  uploadLine->addWidget(new LucideIconView(lucide::upload, 18, tone::of(&AppThemeTokens::textTertiary), uploadValue));
  auto* upload = new LabeledValueRow(QStringLiteral("leave-upload"),
                                     inputs_.uploading ? QStringLiteral("正在上传附件") : QStringLiteral("选择附件并上传至学校"),
                                     uploadValue,
                                     canAct && inputs_.onUploadAttachment ? std::function<void()>([self] {
                                       if (self && self->inputs_.onUploadAttachment) self->inputs_.onUploadAttachment();
                                     })
                                                                          : std::function<void()>());
  upload->setEnabled(canAct && bool(inputs_.onUploadAttachment));
  if (isFiled()) delete upload;
  else section->addRow(upload);
  if (inputs_.attachmentNotice && !isFiled()) {
    auto* refresh = new ZotaButton(ZotaButtonStyle::tonal, QStringLiteral("重新读取附件状态"), [self] {
      if (self && self->inputs_.onRefreshAttachments) self->inputs_.onRefreshAttachments();
    });
    refresh->setObjectName(QStringLiteral("leave-refresh-attachments"));
    refresh->setEnabled(!locked && bool(inputs_.onRefreshAttachments));
    section->addRow(refresh);
  }
  return card(section);
}

QCoro::Task<void> LeaveApplicationForm::pickLeaveDate(QString name) {
  const std::shared_ptr<bool> alive = alive_;
  QDateTime initial = QDateTime::fromString(currentFieldValue(name), Qt::ISODate);
  if (!initial.isValid()) initial = QDateTime(QDate::fromString(currentFieldValue(name), Qt::ISODate), QTime(0, 0));
  if (!initial.isValid()) initial = campusDateTime(systemClock().now());
  const int year = initial.date().year();
  QCoro::Task<std::optional<QDate>> picking =
      showScheduleDatePicker(this, QDateTime(QDate(year - 5, 1, 1), QTime(0, 0)), initial,
                             QDateTime(QDate(year + 5, 12, 31), QTime(0, 0)));
  const std::optional<QDate> picked = co_await std::move(picking);
  if (!*alive || !picked) co_return;
  // A date picked after the form locked, or the field stopped being editable, must not slip past the lock.
  if (isLocked() || !field(name).editable) co_return;
  recordPendingEdit(name, QStringLiteral("%1-%2-%3")
                              .arg(picked->year(), 4, 10, QLatin1Char('0'))
                              .arg(picked->month(), 2, 10, QLatin1Char('0'))
                              .arg(picked->day(), 2, 10, QLatin1Char('0')));
}

QCoro::Task<void> LeaveApplicationForm::pickLeaveTime(QString name) {
  if (timePicker_ || isLocked() || !field(name).editable) co_return;
  const std::shared_ptr<bool> alive = alive_;
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  const QString kept = currentFieldValue(name);
  QTime initial = campusDateTime(systemClock().now()).time();
  const QStringList parts = kept.split(QLatin1Char(':'));
  if (parts.size() == 2) {
    bool hourOk = false;
    bool minuteOk = false;
    const int hour = parts[0].toInt(&hourOk);
    const int minute = parts[1].toInt(&minuteOk);
    if (hourOk && minuteOk && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59) initial = QTime(hour, minute);
  }
  auto* dialog = new LeaveTimePickerDialog(name == u"beginTime" ? QStringLiteral("开始时间") : QStringLiteral("结束时间"),
                                           QTime(initial.hour(), initial.minute()));
  Route* route = nullptr;
  try {
    route = showZotaDialogRoute(dialog, this, {.useRootNavigator = false});
  } catch (const std::exception&) {
    delete dialog;
    co_return;
  }
  timePicker_ = route;
  QCoro::Task<QVariant> waiting = route->result();
  const QVariant result = co_await std::move(waiting);
  if (!*alive) co_return;
  if (timePicker_ == route) timePicker_ = nullptr;
  if (!result.canConvert<QTime>() || isLocked() || !field(name).editable || currentFieldValue(name) != kept) co_return;
  const QTime time = result.toTime();
  recordPendingEdit(name, QStringLiteral("%1:%2").arg(time.hour(), 2, 10, QLatin1Char('0')).arg(time.minute(), 2, 10, QLatin1Char('0')));
}

void LeaveApplicationForm::openLeaveCoursePicker(std::optional<QString> rowIndex) {
  if (isLocked() || inputs_.courseNotice || !inputs_.onEditCourses) return;
  inputs_.onEditCourses(std::move(rowIndex), pendingEdits_);
}

QCoro::Task<void> LeaveApplicationForm::confirmRemoveCourse(LeaveCourseRow row) {
  if (isLocked() || inputs_.courseNotice || removal_) co_return;
  const std::shared_ptr<bool> alive = alive_;
  const std::shared_ptr<const LeaveFormSnapshot> kept = inputs_.form;
  LeaveDialogSpec spec;
  spec.key = QStringLiteral("leave-remove-course");
  spec.title = {QStringLiteral("移除此课程？")};
  for (const QString& key : {QStringLiteral("code"), QStringLiteral("teacher")}) {
    if (row.count(key)) spec.lines << LeaveDialogText{leaveCourseValue(row, key), false};
  }
  spec.cancel = {QStringLiteral("取消")};
  spec.confirm = {QStringLiteral("移除")};
  QPointer<Route> route;
  QWidget* dialog = leaveDialog(spec, [&route](bool answer) {
    if (route) route->close(answer);
  });
  try {
    route = showZotaDialogRoute(dialog, this, {.useRootNavigator = false});
  } catch (const std::exception&) {
    delete dialog;
    co_return;
  }
  removal_ = route;
  Route* shown = route;
  QCoro::Task<QVariant> waiting = shown->result();
  const QVariant answer = co_await std::move(waiting);
  if (!*alive) co_return;
  if (removal_ == shown) removal_ = nullptr;
  if (!answer.toBool() || isLocked() || inputs_.courseNotice || inputs_.form != kept || !inputs_.onRemoveCourse) co_return;
  inputs_.onRemoveCourse(row);
}

}  // namespace zota

#include "moc_leave_application_form.cpp"
