// The tool steps of a turn: ToolStepList shows the steps of a finished reply (collapsed to one row, the
// elapsed-time row when the last step is "用时 N 秒") or of the turn in flight (live: the newest step
// shimmers while it runs). A press anywhere on a list of two or more steps expands or collapses it; the
// expanded flag lives as long as the list. ToolStepRow is one step's label with the list's chevron;
// ToolStepLabel the label itself (ShimmerText in tertiary text, or the warning colour for a failed step).
// UI thread only.
#pragma once

#include "app/assistant/service/assistant_message.h"
#include "app/ui/kit/shimmer_text.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace zota {

class AppText;

// "用时 1 分 5 秒", "用時 …" in traditional Chinese, "Took 1m 5s" in English.
QString formatTurnDuration(qint64 seconds, const AppText& appText);

// The elapsed seconds of a finished turn's last step, or none.
std::optional<qint64> elapsedSecondsOf(const QList<AssistantProgressStep>& steps);

class ToolStepLabel : public ShimmerText {
  Q_OBJECT

 public:
  ToolStepLabel(const QString& label, bool running, bool failed, QWidget* parent = nullptr);
  void setValues(const QString& label, bool running, bool failed);
  bool isFailed() const { return failed_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void restyle();
  QString label_;
  bool failed_ = false;
};

class ToolStepRow : public QWidget {
  Q_OBJECT

 public:
  enum class Chevron { none, down, up };
  ToolStepRow(const AssistantProgressStep& step, bool running, Chevron chevron, QWidget* parent = nullptr);
  ToolStepLabel* label() const { return label_; }
  Chevron chevron() const { return chevron_; }

 private:
  ToolStepLabel* label_;
  Chevron chevron_;
};

class ToolStepList : public QWidget {
  Q_OBJECT

 public:
  explicit ToolStepList(QWidget* parent = nullptr);
  // Rebuilds the rows only when something changed.
  void setSteps(const QList<AssistantProgressStep>& steps, bool live);
  bool isExpanded() const { return expanded_; }
  void toggle();
  // Restores the flag of the list this one replaces at the same place.
  void setExpanded(bool expanded);
  QList<ToolStepRow*> rows() const { return rows_; }
  // The labels of the rows shown, in order.
  QStringList shownLabels() const;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  QList<AssistantProgressStep> steps_;
  bool live_ = false;
  bool expanded_ = false;
  bool built_ = false;
  QVBoxLayout* column_;
  QList<ToolStepRow*> rows_;
};

}  // namespace zota
