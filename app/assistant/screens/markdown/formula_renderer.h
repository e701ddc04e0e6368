// FormulaRenderer: TeX formulas of the Markdown view as SVG, cached by (TeX, inline or display) for the
// life of the application. Rendering is asynchronous: a view asks with request(), shows the monospace
// TeX until formulaReady() names its formula, then draws formulaImage(). A formula that is empty, longer
// than 4,096 characters, rejected by the engine or not done within the time limit fails, and stays
// monospace text. One renderer for the app (shared()); the engine behind it is the MathJax page unless a
// test installs another. UI thread only.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace zota {

inline constexpr qsizetype kFormulaTextLimit = 4096;

// The engine's answer for one formula: an SVG whose size is given in pixels at a 100 px font, and how far
// the drawing reaches below the text baseline.
struct RenderedFormula {
  bool ok = false;
  QByteArray svg;
  double width = 0;
  double height = 0;
  double depth = 0;
};

// Renders one formula at a time; answers every render() once with rendered(), or never when it hangs.
// renderStarted tells when the formula itself is under way (an engine may first have to start).
class FormulaEngine : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  virtual void render(quint64 id, const QString& tex, bool display) = 0;

 signals:
  void renderStarted(quint64 id);
  void rendered(quint64 id, zota::RenderedFormula formula);
};

// The MathJax page's engine (mathjax_formula_engine.cpp, which alone holds web engine code).
std::unique_ptr<FormulaEngine> makeMathJaxFormulaEngine(QObject* parent);

class FormulaRenderer : public QObject {
  Q_OBJECT

 public:
  using EngineFactory = std::function<std::unique_ptr<FormulaEngine>(QObject* parent)>;

  static FormulaRenderer& shared();
  // Replaces the engine of the shared renderer and empties its cache (tests).
  static void setEngineFactory(EngineFactory factory);
  // Drops the shared renderer's engine (its web page must go before the web engine shuts down).
  static void releaseSharedEngine();

  explicit FormulaRenderer(EngineFactory factory, QObject* parent = nullptr);
  ~FormulaRenderer() override;

  // The finished result, or none while it is not rendered yet.
  std::optional<RenderedFormula> lookup(const QString& tex, bool display) const;
  // Queues the formula unless it is cached or queued; texts that cannot render fail at once.
  void request(const QString& tex, bool display);
  void setTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }
  void clear();

  // The formula drawn at the font size in the colour, for the device pixel ratio; null when it failed.
  static QImage formulaImage(const RenderedFormula& formula, double fontPixels, const QColor& color, qreal ratio);

 signals:
  void formulaReady(const QString& tex, bool display);

 private:
  struct Key {
    QString tex;
    bool display = false;
    friend bool operator==(const Key&, const Key&) = default;
  };
  friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.tex, key.display); }

  void startNext();
  void finish(quint64 id, RenderedFormula formula);
  void store(const Key& key, RenderedFormula formula);
  void makeEngine();

  EngineFactory factory_;
  std::unique_ptr<FormulaEngine> engine_;
  QHash<Key, RenderedFormula> cache_;
  QList<Key> cacheOrder_;
  QQueue<Key> queue_;
  std::optional<Key> running_;
  quint64 runningId_ = 0;
  quint64 nextId_ = 1;
  QTimer* timer_;
  std::chrono::milliseconds timeLimit_{4000};
  // For an engine that has to start first (the web page and MathJax's own files).
  std::chrono::milliseconds startLimit_{30000};
};

}  // namespace zota

Q_DECLARE_METATYPE(zota::RenderedFormula)
