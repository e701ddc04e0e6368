#include "app/ui/theme/spring_simulation.h"

#include <QTimer>

#include <cmath>

namespace zota {

SpringSimulation::SpringSimulation(SpringDescription spring, double start, double end, double velocity,
                                   SpringTolerance tolerance)
    : end_(end), tolerance_(tolerance) {
  const double distance = start - end;
  const double m = spring.mass;
  const double c = spring.damping;
  const double k = spring.stiffness;
  // 2·√k·√m squared is only nearly 4·m·k in floating point; within rounding the spring is critical.
  double discriminant = c * c - 4 * m * k;
  if (std::abs(discriminant) <= 1e-9 * 4 * m * k) discriminant = 0;
  if (discriminant == 0) {
    kind_ = Kind::critical;
    r1_ = -c / (2 * m);
    c1_ = distance;
    c2_ = velocity - r1_ * distance;
  } else if (discriminant > 0) {
    kind_ = Kind::over;
    r1_ = (-c - std::sqrt(discriminant)) / (2 * m);
    r2_ = (-c + std::sqrt(discriminant)) / (2 * m);
    c2_ = (velocity - r1_ * distance) / (r2_ - r1_);
    c1_ = distance - c2_;
  } else {
    kind_ = Kind::under;
    w_ = std::sqrt(4 * m * k - c * c) / (2 * m);
    r1_ = -c / (2 * m);
    c1_ = distance;
    c2_ = (velocity - r1_ * distance) / w_;
  }
}

double SpringSimulation::x(double t) const {
  switch (kind_) {
    case Kind::critical:
      return end_ + (c1_ + c2_ * t) * std::exp(r1_ * t);
    case Kind::over:
      return end_ + c1_ * std::exp(r1_ * t) + c2_ * std::exp(r2_ * t);
    case Kind::under:
      return end_ + std::exp(r1_ * t) * (c1_ * std::cos(w_ * t) + c2_ * std::sin(w_ * t));
  }
  return end_;
}

double SpringSimulation::dx(double t) const {
  switch (kind_) {
    case Kind::critical: {
      const double power = std::exp(r1_ * t);
      return r1_ * (c1_ + c2_ * t) * power + c2_ * power;
    }
    case Kind::over:
      return c1_ * r1_ * std::exp(r1_ * t) + c2_ * r2_ * std::exp(r2_ * t);
    case Kind::under: {
      const double power = std::exp(r1_ * t);
      const double cosine = std::cos(w_ * t);
      const double sine = std::sin(w_ * t);
      return power * (c2_ * w_ * cosine - c1_ * w_ * sine) + r1_ * power * (c2_ * sine + c1_ * cosine);
    }
  }
  return 0;
}

bool SpringSimulation::isDone(double t) const {
  return std::abs(x(t) - end_) < tolerance_.distance && std::abs(dx(t)) < tolerance_.velocity;
}

SpringAnimation::SpringAnimation(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
  timer_->setInterval(16);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, &SpringAnimation::tick);
}

SpringAnimation::~SpringAnimation() = default;

qint64 SpringAnimation::nowNanoseconds() const { return now_ ? now_() : clock_.nsecsElapsed(); }

bool SpringAnimation::isRunning() const { return simulation_.has_value(); }

void SpringAnimation::setValue(double value) {
  stop();
  if (value_ == value) return;
  value_ = value;
  emit valueChanged(value_);
}

void SpringAnimation::start(const SpringSimulation& simulation) {
  stop();
  simulation_ = simulation;
  if (!clock_.isValid()) clock_.start();
  startedAt_ = nowNanoseconds();
  timer_->start();
}

void SpringAnimation::stop() {
  if (!simulation_) return;
  simulation_.reset();
  timer_->stop();
  emit finished(false);
}

void SpringAnimation::tick() {
  if (!simulation_) return;
  const double seconds = double(nowNanoseconds() - startedAt_) / 1e9;
  const bool done = simulation_->isDone(seconds);
  value_ = done ? simulation_->end() : simulation_->x(seconds);
  emit valueChanged(value_);
  if (!done) return;
  simulation_.reset();
  timer_->stop();
  emit finished(true);
}

}  // namespace zota

#include "moc_spring_simulation.cpp"
