// The expanding search box of list pages.
//
// Collapsed it is a compact centred label with a search icon; tapping it (when collapsible), focusing
// it or text arriving widens it over 220 ms into a full text field with a cancel button. Collapsing
// drops the focus, clears the text (reporting "" through textChanged) and, unless pinned open, narrows
// it again; a field pinned open shows its cancel button only while it holds text or the focus. Escape
// inside the field collapses an expanded field and is consumed there; otherwise it goes on (to the
// navigator's back action). Submitting collapses or only unfocuses (keepTextOnSubmit with a
// non-blank query), then reports the query. Reduced motion makes every change instant.
//
// The line edit is the text controller: the caller may set its text (a restored query expands the field
// without taking the focus). textChanged reports the user's edits only, plus the "" of a collapse.
//
// Back navigation: the enclosing route may pop only while canPopRoute(); the field keeps the route's
// popAllowed flag in step, and a caller whose back action was refused calls handleBackRefused(), which
// collapses an expanded field (the first back press closes the search, the second leaves the page).
//
// Sizes, with s the text scale: height 44 + 22.4 × clamp(s − 1, 0, 2.5); collapsed width the larger of
// 100 × s and the label's width at 16 px plus 56; expanded width the offered width, capped by the
// maximum expanded width; shown width between the two along a cubic (0.645, 0.045, 0.355, 1).
// UI thread only.
#pragma once

#include "app/ui/theme/app_theme_tokens.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace zota {

class KitIconButton;
class ProgressSpinner;

struct ZotaRevealSearchOptions {
  QString expandedHint;
  QString collapsedLabel;
  std::optional<int> maxExpandedWidth;
  bool busy = false;
  bool pinnedOpen = false;
  bool collapsible = true;
  bool collapseOnBlur = false;
  bool keepTextOnSubmit = false;
  bool collapseOnSubmit = false;
  // Escape and a blur that would close the field only drop the focus while it holds text; the cancel button clears.
  bool escapeKeepsText = false;
  QWidget* leading = nullptr;
  QString fieldKey;
  QString cancelKey;
  QString leadingKey;
  std::function<QColor(const AppThemeTokens&)> fillColor;
  std::function<QColor(const AppThemeTokens&)> textColor;
  std::function<QColor(const AppThemeTokens&)> hintColor;
  std::function<QColor(const AppThemeTokens&)> borderColor;
};

class ZotaRevealSearchField : public QWidget {
  Q_OBJECT

 public:
  explicit ZotaRevealSearchField(ZotaRevealSearchOptions options, QWidget* parent = nullptr);

  QLineEdit* lineEdit() const { return edit_; }
  KitIconButton* cancelButton() const { return cancel_; }

  bool isExpanded() const { return expanded_; }
  // The animation value, 0 collapsed to 1 expanded.
  qreal progress() const { return progress_; }
  bool isPinnedOpen() const { return options_.pinnedOpen; }
  void setPinnedOpen(bool pinned);
  void setBusy(bool busy);
  void setTextScale(qreal scale);
  qreal textScale() const { return textScale_; }

  void expandSearchField(bool focus = true);
  void collapseSearchField();
  void collapseOrUnfocus();
  // Escape and the cancel button: collapses, or only unfocuses a field that keeps its text.
  void dismissSearchField();

  bool canPopRoute() const;
  void handleBackRefused();

  int fieldHeight() const;
  int collapsedWidth() const;
  int expandedWidth() const;
  int shownWidth() const;
  // The rectangle of the field box inside the widget.
  QRect fieldRect() const;
  // Whether a press at the point opens the field (the tap area over a collapsed, collapsible field).
  bool isInTapArea(const QPoint& point) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void textChanged(const QString& text);
  void submitted(const QString& text);
  void collapsed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  bool reducedMotion() const;
  void animateTo(qreal target);
  void setProgress(qreal value);
  void relayout();
  void syncRoute();
  void restyle();
  QColor pick(const std::function<QColor(const AppThemeTokens&)>& custom, QColor fallback) const;

  ZotaRevealSearchOptions options_;
  QLineEdit* edit_;
  KitIconButton* cancel_;
  ProgressSpinner* spinner_;
  QPointer<QWidget> leading_;
  QVariantAnimation* animation_;
  bool expanded_ = false;
  bool collapsing_ = false;
  qreal progress_ = 0;
  qreal textScale_ = 1;
  QString appliedSheet_;
};

}  // namespace zota
