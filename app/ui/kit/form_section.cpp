#include "app/ui/kit/form_section.h"

#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace zota {
namespace {

class IndentedDivider : public QWidget {
 public:
  explicit IndentedDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QColor color = appThemeTokensOf(this).border;
    color.setAlphaF(0.45);
    QPainter painter(this);
    painter.fillRect(QRectF(16, 0, width() - 16, 0.5), color);
  }
};

}  // namespace

FormSection::FormSection(const QList<QWidget*>& rows, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (QWidget* row : rows) addRow(row);
}

void FormSection::addRow(QWidget* row) {
  if (!rows_.isEmpty()) {
    auto* divider = new IndentedDivider(this);
    dividerWidgets_.append(divider);
    layout()->addWidget(divider);
    ++dividers_;
  }
  rows_.append(row);
  layout()->addWidget(row);
  row->installEventFilter(this);
  updateDividers();
}

bool FormSection::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) updateDividers();
  return QWidget::eventFilter(watched, event);
}

void FormSection::updateDividers() {
  // The divider before row i shows when that row shows and one above it does.
  bool shownAbove = !rows_.isEmpty() && !rows_[0]->isHidden();
  for (qsizetype i = 1; i < rows_.size(); ++i) {
    const bool shown = !rows_[i]->isHidden();
    dividerWidgets_[i - 1]->setVisible(shown && shownAbove);
    shownAbove = shownAbove || shown;
  }
}

FormSectionCard::FormSectionCard(FormSection* section, QWidget* parent) : TapSurface(parent), section_(section) {
  setFill([](const AppThemeTokens& tokens) { return tokens.surface; });
  setRadius(14);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(section);
}

}  // namespace zota

#include "moc_form_section.cpp"
