#include "app/ui/kit/form_section.h"

#include "app/ui/theme/app_theme.h"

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
    layout()->addWidget(new IndentedDivider(this));
    ++dividers_;
  }
  rows_.append(row);
  layout()->addWidget(row);
}

FormSectionCard::FormSectionCard(FormSection* section, QWidget* parent) : TapSurface(parent), section_(section) {
  setFill([](const AppThemeTokens& tokens) { return tokens.surface; });
  setRadius(14);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(section);
}

}  // namespace zota
