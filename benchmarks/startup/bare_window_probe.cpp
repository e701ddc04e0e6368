// A bare Qt Widgets window at zota_qx's place and size, with one centred label, that reports its first
// frame the way the app does (first_frame_report.h). Nothing else: it is what start-up costs without the
// engine, the plug-ins and the app image. With --with-text the label shows the first screen's text (the
// session restore notice) in the default family at the notice title's size and weight, so the comparison
// pays for the same CJK font as zota_qx does.
#include "app/core/startup/first_frame_report.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class ProbeWindow : public QWidget {
 public:
  explicit ProbeWindow(const QString& text, bool titleStyle) {
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    if (titleStyle) {
      QFont font = label->font();
      font.setPixelSize(15);
      font.setWeight(QFont::DemiBold);
      label->setFont(font);
    }
    layout->addWidget(label, 1, Qt::AlignCenter);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QWidget::paintEvent(event);
    if (painted_) return;
    painted_ = true;
    QMetaObject::invokeMethod(this, [] { zota::reportFirstFrameIfAsked(); }, Qt::QueuedConnection);
  }

 private:
  bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const bool withText = QCoreApplication::arguments().contains(QStringLiteral("--with-text"));
  ProbeWindow window(withText ? QStringLiteral("正在恢复登录状态") : QStringLiteral("ZOTA.QX"), withText);
  window.setWindowTitle(QStringLiteral("ZOTA.QX"));
  window.setGeometry(10, 10, 1280, 800);
  window.show();
  return application.exec();
}
