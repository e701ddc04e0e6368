// A damped spring that carries a value from where it is, at the speed it already has, to a target, and
// the frame-timer animation that runs one. Qt's property animations take a duration and an easing curve
// and cannot start from a velocity, which a released drag needs.
//
// SpringSimulation is the closed form of m·x'' + c·x' + k·(x − end) = 0 for the under-, critically and
// over-damped cases; time is in seconds from the start. It is done once the value lies within the
// distance tolerance of the end and its speed within the velocity tolerance.
//
// SpringAnimation samples a simulation on a 16 ms frame timer (the time since start measured by a
// monotonic clock) and reports every value; it ends by finished(true) when the simulation is done and by
// finished(false) when stopped first. Starting it again stops the running one (finished(false)). UI
// thread only.
#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <optional>

class QTimer;

namespace zota {

struct SpringDescription {
  double mass = 1;
  double stiffness = 100;
  double damping = 20;
};

struct SpringTolerance {
  double distance = 0.001;
  double time = 0.001;
  double velocity = 0.01;
};

class SpringSimulation {
 public:
  SpringSimulation(SpringDescription spring, double start, double end, double velocity, SpringTolerance tolerance = {});

  double x(double seconds) const;
  double dx(double seconds) const;
  bool isDone(double seconds) const;
  double end() const { return end_; }

 private:
  enum class Kind { critical, under, over };
  Kind kind_;
  double end_;
  SpringTolerance tolerance_;
  double r1_ = 0, r2_ = 0;  // decay rates (over: both roots; critical and under: r1_)
  double w_ = 0;            // angular frequency (under)
  double c1_ = 0, c2_ = 0;
};

class SpringAnimation : public QObject {
  Q_OBJECT

 public:
  explicit SpringAnimation(QObject* parent = nullptr);
  ~SpringAnimation() override;

  bool isRunning() const;
  double value() const { return value_; }
  // Sets the value at rest (stops a running animation).
  void setValue(double value);
  void start(const SpringSimulation& simulation);
  // Leaves the value where it is.
  void stop();
  // Where the frames read the time, in nanoseconds on any steady scale; empty: the monotonic clock.
  // Tests set their own and call step() for each frame.
  void setClock(std::function<qint64()> nanoseconds) { now_ = std::move(nanoseconds); }
  // One frame: the value at the clock's time.
  void step() { tick(); }

 signals:
  void valueChanged(double value);
  void finished(bool completed);

 private:
  void tick();
  qint64 nowNanoseconds() const;

  QTimer* timer_;
  QElapsedTimer clock_;
  std::function<qint64()> now_;
  qint64 startedAt_ = 0;
  std::optional<SpringSimulation> simulation_;
  double value_ = 0;
};

}  // namespace zota
