#include "app/assistant/screens/page/tool_step_list.h"

#include "app/ui/icons/lucide_icons.h"
#include "app/ui/text/app_text.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace zota {
namespace {

const QString kWorkingLabel = QStringLiteral("Kiwo正在处理");

class ChevronMark : public QWidget {
 public:
  ChevronMark(bool up, QWidget* parent) : QWidget(parent), up_(up) { setFixedSize(18, 18); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const char32_t glyph = lucideCodePoint(up_ ? QStringLiteral("chevron-up") : QStringLiteral("chevron-down")).value_or(U'?');
    paintLucideIcon(painter, QRectF(1, 1, 16, 16), glyph, appThemeTokensOf(this).textTertiary);
  }

 private:
  bool up_;
};

}  // namespace

QString formatTurnDuration(qint64 seconds, const AppText& appText) {
  const qint64 h = seconds / 3600;
  const qint64 m = (seconds % 3600) / 60;
  const qint64 s = seconds % 60;
  QString text;
  if (isEnglishLocale(appText)) {
    text = QStringLiteral("Took ");
    if (h >= 1) text += QString::number(h) + QStringLiteral("h ");
    if (m != 0 || h != 0) text += QString::number(m) + QStringLiteral("m ");
    return text + QString::number(s) + u's';
  }
  text = isTraditionalChinese(appText) ? QStringLiteral("用時") : QStringLiteral("用时");
  text += u' ';
  if (h >= 1) text += QString::number(h) + QStringLiteral(" 小时 ");
  if (m != 0 || h != 0) text += QString::number(m) + QStringLiteral(" 分 ");
  return text + QString::number(s) + QStringLiteral(" 秒");
}

std::optional<qint64> elapsedSecondsOf(const QList<AssistantProgressStep>& steps) {
  if (steps.isEmpty()) return std::nullopt;
  static const QRegularExpression pattern(QStringLiteral(R"(^用时 (\d+) 秒$)"));
  const QRegularExpressionMatch match = pattern.match(steps.back().label);
  if (!match.hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 seconds = match.captured(1).toLongLong(&ok);
  if (!ok) return std::nullopt;
  return seconds;
}

ToolStepLabel::ToolStepLabel(const QString& label, bool running, bool failed, QWidget* parent) : ShimmerText(parent) {
  QFont font = this->font();
  font.setPixelSize(13);
  font.setWeight(QFont::Normal);
  setFont(font);
  setValues(label, running, failed);
}

void ToolStepLabel::setValues(const QString& label, bool running, bool failed) {
  label_ = label;
  failed_ = failed;
  restyle();
  setActive(running && !failed);
}

void ToolStepLabel::restyle() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  setText(translateAppText(this, label_));
  setColors(failed_ ? tokens.warningForeground : tokens.textTertiary, tokens.textPrimary);
}

void ToolStepLabel::changeEvent(QEvent* event) {
  ShimmerText::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::LanguageChange ||
      event->type() == QEvent::ParentChange)
    restyle();
}

ToolStepRow::ToolStepRow(const AssistantProgressStep& step, bool running, Chevron chevron, QWidget* parent)
    : QWidget(parent), chevron_(chevron) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 2, 0, 2);
  row->setSpacing(6);
  label_ = new ToolStepLabel(step.label, running, step.failed, this);
  row->addWidget(label_, 1);
  if (chevron != Chevron::none) row->addWidget(new ChevronMark(chevron == Chevron::up, this), 0, Qt::AlignTop);
}

ToolStepList::ToolStepList(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("assistant-activity-disclosure"));
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(2);
}

void ToolStepList::setSteps(const QList<AssistantProgressStep>& steps, bool live) {
  if (built_ && steps == steps_ && live == live_) return;
  steps_ = steps;
  live_ = live;
  rebuild();
}

void ToolStepList::toggle() {
  const int count = static_cast<int>(steps_.isEmpty() ? 1 : steps_.size());
  if (count < 2) return;
  expanded_ = !expanded_;
  rebuild();
}

void ToolStepList::setExpanded(bool expanded) {
  if (expanded == expanded_) return;
  expanded_ = expanded;
  if (built_) rebuild();
}

QStringList ToolStepList::shownLabels() const {
  QStringList labels;
  for (const ToolStepRow* row : rows_) labels.append(row->label()->text());
  return labels;
}

void ToolStepList::rebuild() {
  built_ = true;
  for (ToolStepRow* row : rows_) delete row;
  rows_.clear();
  QList<AssistantProgressStep> steps = steps_;
  if (steps.isEmpty()) steps.append(AssistantProgressStep{kWorkingLabel, false, false});
  std::optional<AssistantProgressStep> elapsed;
  if (!live_) {
    if (const std::optional<qint64> seconds = elapsedSecondsOf(steps))
      elapsed = AssistantProgressStep{formatTurnDuration(*seconds, appTextOf(this)), true, false};
  }
  QList<AssistantProgressStep> shown;
  if (!expanded_) {
    shown.append(elapsed ? *elapsed : steps.back());
  } else if (!elapsed) {
    shown = steps;
  } else {
    shown.append(*elapsed);
    shown.append(steps.mid(0, steps.size() - 1));
  }
  const bool chevron = steps.size() >= 2;
  for (qsizetype i = 0; i < shown.size(); ++i) {
    const bool running = live_ && i == shown.size() - 1 && !shown[i].completed && !shown[i].failed;
    const ToolStepRow::Chevron mark = chevron && i == 0 ? (expanded_ ? ToolStepRow::Chevron::up : ToolStepRow::Chevron::down)
                                                        : ToolStepRow::Chevron::none;
    auto* row = new ToolStepRow(shown[i], running, mark, this);
    column_->addWidget(row);
    rows_.append(row);
  }
  setCursor(chevron ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ToolStepList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) toggle();
  QWidget::mouseReleaseEvent(event);
}

void ToolStepList::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange && built_) rebuild();
}

}  // namespace zota

#include "moc_tool_step_list.cpp"
