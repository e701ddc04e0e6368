/*
 * Lays out a leave form snapshot as a scrollable summary and turns the user's answer into the
 * boolean result of the enclosing Route. leaveSummaryLines flattens the form into strings, and the
 * constructor makes labels or gaps of them, then adds the notices, the declaration and the
 * acknowledgement box. Submitting depends on both that box and completion.canSubmit, tested when
 * the box changes and again in answer(). The final size is settled in showEvent, because it
 * depends on the surrounding window.
 */
#include "app/schoolweb/screens/leave/leave_application_summary_dialog.h"

#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/confirm_dialog.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zota {
namespace {

QString fieldText(const LeaveFormSnapshot& form, const char* name, bool display) {
  const LeaveFormField field = form.field(QLatin1String(name));
  return display ? field.display : field.value;
}

}  // namespace

QStringList leaveSummaryLines(const LeaveFormSnapshot& form) {
  QStringList lines;
  // + binds tighter than <<, so each << appends one finished line. The name line is never empty
  // because of its separator, but an empty value such as details becomes an empty string and is
  // drawn as a gap, just like the explicit QString() entries.
  lines << fieldText(form, "chineseName", true) + QStringLiteral(" · ") + fieldText(form, "englishName", true)
        << fieldText(form, "studentNo", true) << fieldText(form, "mobile", false) << fieldText(form, "familyPhone", false)
        << QString()
        << fieldText(form, "beginDate", false) + QLatin1Char(' ') + fieldText(form, "beginTime", false) +
               QStringLiteral(" →\n") + fieldText(form, "endDate", false) + QLatin1Char(' ') +
               fieldText(form, "endTime", false)
        << fieldText(form, "reason", true) << fieldText(form, "details", false) << QString();
  for (const LeaveCourseRow& row : form.courses) {
    QStringList parts;
    // This key order fixes the order of the parts, and a key absent from the row is skipped: code
    // A1, title Math and teacher Li alone give "A1 · Math · Li".
    for (const char* key : {"code", "title", "section", "teacher", "type", "time"}) {
      const auto found = row.find(QLatin1String(key));
      if (found != row.end()) parts << found->second;
    }
    lines << parts.join(QStringLiteral(" · "));
  }
  for (const LeaveAttachmentFile& file : form.completion.files) lines << file.name;
  return lines;
}

LeaveApplicationSummaryDialog::LeaveApplicationSummaryDialog(std::shared_ptr<const LeaveFormSnapshot> form, QWidget* parent)
    : QWidget(parent), form_(std::move(form)) {
  setObjectName(QStringLiteral("leave-summary"));
  auto* surface = new DialogSurface(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(surface);
  auto* layout = new QVBoxLayout(surface);
  layout->setContentsMargins(24, 22, 24, 16);
  layout->setSpacing(12);
  layout->addWidget(new ToneText(QStringLiteral("核对请假申请"), 18, 600, tone::of(&AppThemeTokens::textPrimary), surface));

  auto* body = new QWidget;
  auto* lines = new QVBoxLayout(body);
  lines->setContentsMargins(0, 0, 8, 0);
  lines->setSpacing(4);
  const auto schoolText = [body](const QString& text, qreal size = 15, int weight = 400) {
    auto* label = new ToneText(text, size, weight, tone::of(&AppThemeTokens::textPrimary), body);
    label->setTranslated(false);
    label->setWordWrap(true);
    return label;
  };
  // Reads form_ and not form: the parameter was moved from in the initialiser list and is null
  // here.
  for (const QString& line : leaveSummaryLines(*form_)) {
    if (line.isEmpty()) lines->addSpacing(16);
    else lines->addWidget(schoolText(line));
  }
  auto* divider = new QFrame(body);
  divider->setFrameShape(QFrame::HLine);
  divider->setFixedHeight(32);
  lines->addWidget(divider);
  lines->addWidget(new ToneText(QStringLiteral("申请须知"), 16, 600, tone::of(&AppThemeTokens::textPrimary), body));
  for (const QString& notice : form_->completion.notices) lines->addWidget(schoolText(notice, 14));
  if (!form_->completion.declaration.isEmpty()) lines->addWidget(schoolText(form_->completion.declaration, 14));
  acknowledgement_ = new ZotaCheckRow(false, form_->completion.acknowledgement, std::nullopt, body);
  acknowledgement_->setObjectName(QStringLiteral("leave-acknowledgement"));
  acknowledgement_->titleText()->setPixelSize(15);
  acknowledgement_->setEnabled(form_->completion.canSubmit);
  lines->addWidget(acknowledgement_);
  auto* scroll = new QScrollArea(surface);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The scroll area takes ownership of body, which was created without a parent.
  scroll->setWidget(body);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  scroll->setObjectName(QStringLiteral("leave-summary-content"));
  // The stretch factor gives the scroll area the spare height, so long content scrolls while the
  // buttons stay in view.
  layout->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* back = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("返回修改"), [this] { answer(false); }, surface);
  back->setObjectName(QStringLiteral("leave-summary-back"));
  confirm_ = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("确认提交给学校"), [this] { answer(true); }, surface);
  confirm_->setObjectName(QStringLiteral("leave-confirm-submit"));
  // Starts disabled because the box starts unchecked, and the handler below runs only on a change.
  confirm_->setEnabled(false);
  connect(acknowledgement_, &ZotaCheckRow::changed, this, [this](bool checked) {
    confirm_->setEnabled(checked && form_->completion.canSubmit);
  });
  buttons->addWidget(back);
  buttons->addWidget(confirm_);
  layout->addLayout(buttons);
  setFixedWidth(560);
}

void LeaveApplicationSummaryDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Placed under a scope of its own language only now: the school's usual wording reads in it.
  QEvent languageChange(QEvent::LanguageChange);
  // sendEvent delivers before it returns and does not take ownership, so an event on the stack is
  // fine here.
  QCoreApplication::sendEvent(acknowledgement_, &languageChange);
  // 60 % of the window's height, as far as the window leaves room.
  const QWidget* window = this->window();
  const int height = window ? window->height() : 720;
  // A window height of 1000 gives 600; a height of 300 gives 180, which is raised to 240.
  setFixedHeight(std::max(240, int(height * 0.6)));
  // Replaces the constructor's 560 when the window is narrow: a window width of 500 leaves 452.
  setFixedWidth(std::min(560, window ? window->width() - 48 : 560));
}

void LeaveApplicationSummaryDialog::answer(bool submit) {
  // Repeats the button's condition, so true cannot be returned without a ticked box and canSubmit.
  // Going back skips the check.
  if (submit && !(acknowledgement_->isChecked() && form_->completion.canSubmit)) return;
  if (Route* route = Route::of(this)) route->close(submit);
}

}  // namespace zota

#include "moc_leave_application_summary_dialog.cpp"
