// A bare Qt Widgets window at zota_qx's place and size, with one centred label, that reports its first
// frame the way the app does (first_frame_report.h). Nothing else: it is what start-up costs without the
// engine, the plug-ins and the app image. With --with-text the label shows the first screen's Chinese
// text in the default font, so the comparison pays for the same CJK font as zota_qx does.
#include "app/core/startup/first_frame_report.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class ProbeWindow : public QWidget {
 public:
  explicit ProbeWindow(const QString& text) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(text, this), 1, Qt::AlignCenter);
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
  ProbeWindow window(withText ? QStringLiteral("登录学校账户\n此版本尚不能登录学校账户。") : QStringLiteral("ZOTA.QX"));
  window.setWindowTitle(QStringLiteral("ZOTA.QX"));
  window.setGeometry(10, 10, 1280, 800);
  window.show();
  return application.exec();
}
