// MathJaxFormulaEngine: the formula engine of the app, Debian's packaged MathJax (TeX in, SVG out) in one
// hidden web page. The page runs script (it alone), loads nothing but its own document and the packaged
// MathJax files through the "zota-math" scheme, and has no network. A formula reaches the page as an
// argument of a web-channel signal, never as script text; the page answers through the channel's slot.
// UI thread only.
#pragma once

#include "app/assistant/screens/markdown/formula_renderer.h"

#include <QHash>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

class QWebChannel;
class QWebEngineProfile;

namespace zota {

class WebEnginePage;

// Where Debian's libjs-mathjax puts MathJax.
inline constexpr char kPackagedMathJaxFolder[] = "/usr/share/javascript/mathjax";

// Serves the page, the web channel's script and files below the MathJax folder; every other request fails.
class MathPageSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  MathPageSchemeHandler(QString mathJaxFolder, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;
  // The file a "zota-math:mathjax/…" path names inside the folder, or empty when it names none.
  static QString fileForPath(const QString& folder, const QString& path);

 private:
  QString folder_;
};

// Lets only the math scheme and data URLs through.
class MathRequestGuard : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT

 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

// The object the page sees as "bridge".
class MathPageBridge : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  void renderRequested(double id, const QString& tex, bool display);
  void pageReady();
  void answered(double id, bool ok, const QString& svg, double width, double height, double depth);

 public slots:
  void ready() { emit pageReady(); }
  void deliver(double id, bool ok, const QString& svg, double width, double height, double depth) {
    emit answered(id, ok, svg, width, height, depth);
  }
};

class MathJaxFormulaEngine : public FormulaEngine {
  Q_OBJECT

 public:
  explicit MathJaxFormulaEngine(QObject* parent = nullptr, QString mathJaxFolder = QString::fromLatin1(kPackagedMathJaxFolder));
  ~MathJaxFormulaEngine() override;
  void render(quint64 id, const QString& tex, bool display) override;

 private:
  QWebEngineProfile* profile_ = nullptr;
  WebEnginePage* page_ = nullptr;
  QWebChannel* channel_ = nullptr;
  MathPageBridge* bridge_ = nullptr;
  bool ready_ = false;
  QList<std::tuple<quint64, QString, bool>> waiting_;
};

}  // namespace zota
