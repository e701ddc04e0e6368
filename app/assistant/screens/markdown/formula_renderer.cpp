#include "app/assistant/screens/markdown/formula_renderer.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>

namespace zota {
namespace {

// Enough for every formula of a long history; the oldest go first.
constexpr qsizetype kCacheLimit = 2000;

FormulaRenderer::EngineFactory& sharedFactory() {
  static FormulaRenderer::EngineFactory factory = [](QObject* parent) { return makeMathJaxFormulaEngine(parent); };
  return factory;
}

FormulaRenderer*& sharedInstance() {
  static FormulaRenderer* instance = nullptr;
  return instance;
}

}  // namespace

FormulaRenderer& FormulaRenderer::shared() {
  FormulaRenderer*& instance = sharedInstance();
  if (!instance) {
    instance = new FormulaRenderer([](QObject* parent) { return sharedFactory()(parent); }, qApp);
    QObject::connect(instance, &QObject::destroyed, [] { sharedInstance() = nullptr; });
  }
  return *instance;
}

void FormulaRenderer::setEngineFactory(EngineFactory factory) {
  sharedFactory() = std::move(factory);
  if (FormulaRenderer* instance = sharedInstance()) {
    instance->clear();
    instance->engine_.reset();
  }
}

void FormulaRenderer::releaseSharedEngine() {
  if (FormulaRenderer* instance = sharedInstance()) instance->engine_.reset();
}

FormulaRenderer::FormulaRenderer(EngineFactory factory, QObject* parent)
    : QObject(parent), factory_(std::move(factory)), timer_(new QTimer(this)) {
  qRegisterMetaType<RenderedFormula>();
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] {
    // A formula that keeps the engine busy fails, and the engine is started afresh for the next one.
    const quint64 id = runningId_;
    engine_.reset();
    finish(id, RenderedFormula{});
  });
}

FormulaRenderer::~FormulaRenderer() = default;

std::optional<RenderedFormula> FormulaRenderer::lookup(const QString& tex, bool display) const {
  const auto found = cache_.constFind(Key{tex, display});
  if (found == cache_.constEnd()) return std::nullopt;
  return *found;
}

void FormulaRenderer::request(const QString& tex, bool display) {
  const Key key{tex, display};
  if (cache_.contains(key) || queue_.contains(key) || running_ == key) return;
  if (tex.trimmed().isEmpty() || tex.size() > kFormulaTextLimit) {
    store(key, RenderedFormula{});
    return;
  }
  queue_.enqueue(key);
  if (!running_) QTimer::singleShot(0, this, [this] { startNext(); });
}

void FormulaRenderer::clear() {
  cache_.clear();
  cacheOrder_.clear();
  queue_.clear();
  running_.reset();
  timer_->stop();
}

void FormulaRenderer::makeEngine() {
  engine_ = factory_(nullptr);
  if (!engine_) return;
  connect(engine_.get(), &FormulaEngine::rendered, this, &FormulaRenderer::finish);
  connect(engine_.get(), &FormulaEngine::renderStarted, this, [this](quint64 id) {
    if (running_ && id == runningId_) timer_->start(timeLimit_);
  });
}

void FormulaRenderer::startNext() {
  if (running_ || queue_.isEmpty()) return;
  if (!engine_) makeEngine();
  running_ = queue_.dequeue();
  runningId_ = nextId_++;
  if (!engine_) {
    finish(runningId_, RenderedFormula{});
    return;
  }
  timer_->start(startLimit_);
  engine_->render(runningId_, running_->tex, running_->display);
}

void FormulaRenderer::finish(quint64 id, RenderedFormula formula) {
  if (!running_ || id != runningId_) return;
  timer_->stop();
  const Key key = *running_;
  running_.reset();
  store(key, std::move(formula));
  QTimer::singleShot(0, this, [this] { startNext(); });
}

void FormulaRenderer::store(const Key& key, RenderedFormula formula) {
  if (formula.ok && (formula.svg.isEmpty() || formula.width <= 0 || formula.height <= 0)) formula = RenderedFormula{};
  if (!cache_.contains(key)) cacheOrder_.append(key);
  cache_.insert(key, std::move(formula));
  while (cacheOrder_.size() > kCacheLimit) cache_.remove(cacheOrder_.takeFirst());
  emit formulaReady(key.tex, key.display);
}

QImage FormulaRenderer::formulaImage(const RenderedFormula& formula, double fontPixels, const QColor& color, qreal ratio) {
  if (!formula.ok) return {};
  QByteArray svg = formula.svg;
  svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return {};
  const double scale = fontPixels / 100.0;
  const QSize logical(qMax(1, qRound(formula.width * scale)), qMax(1, qRound(formula.height * scale)));
  QImage image(logical * ratio, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  image.setDevicePixelRatio(ratio);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(logical)));
  return image;
}

}  // namespace zota

#include "moc_formula_renderer.cpp"
