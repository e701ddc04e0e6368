// A bare Qt Widgets window at zota_qx's place and size, with one centred label, that reports its first
// frame the way the app does (first_frame_report.h). Nothing else: it is what start-up costs without the
// engine, the plug-ins and the app image.
#include "app/core/startup/first_frame_report.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class ProbeWindow : public QWidget {
 public:
  ProbeWindow() {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("ZOTA.QX"), this), 1, Qt::AlignCenter);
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
  ProbeWindow window;
  window.setWindowTitle(QStringLiteral("ZOTA.QX"));
  window.setGeometry(10, 10, 1280, 800);
  window.show();
  return application.exec();
}
