/*
 * Turns a load error into a user-facing message and shows it above a retry button. The constructor
 * passes the result of messageFor and the button to the status view. Clicks on the button go out
 * as retryRequested, so the owner does the reloading. The button's label and icon are resolved
 * once when set, so changeEvent sets them again after a language or theme change.
 */
#include "app/ui/kit/school_page_failure_view.h"

#include "app/base/errors.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/notices/icon_notice.h"
#include "app/ui/icons/lucide_icon_view.h"

#include <QEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace zota {

QString SchoolPageFailureView::messageFor(std::exception_ptr error) {
  const QString generic = QStringLiteral("学校页面加载失败，请检查网络后重试。");
  // std::rethrow_exception requires a non-null pointer, so a missing error has to leave here.
  if (!error) return generic;
  try {
    std::rethrow_exception(error);
  } catch (const FormatError&) {
    // The first matching handler wins, so this one and the next must stand before the Error
    // handler.
    return generic;
  } catch (const StateError&) {
    return generic;
  } catch (const Error& appError) {
    // Trimming is only for the test: a text of two spaces gives the generic message, any other
    // text is returned untrimmed.
    return appError.text().trimmed().isEmpty() ? generic : appError.text();
  } catch (...) {
    return generic;
  }
}

SchoolPageFailureView::SchoolPageFailureView(std::exception_ptr error, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("school-page-failure"));
  retry_ = new QPushButton;
  retry_->setObjectName(QStringLiteral("school-page-retry"));
  retry_->setProperty("zotaButton", QStringLiteral("tonal"));
  retry_->setText(translateAppText(this, QStringLiteral("重试")));
  retry_->setIcon(lucideIcon(lucide::refresh, appThemeTokensOf(this).textPrimary));
  connect(retry_, &QPushButton::clicked, this, &SchoolPageFailureView::retryRequested);
  view_ = new StatusMessageView(QStringLiteral("学校页面加载失败"), messageFor(error), retry_, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->addStretch(1);
  layout->addWidget(view_);
  layout->addStretch(1);
}

void SchoolPageFailureView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) retry_->setText(translateAppText(this, QStringLiteral("重试")));
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
    retry_->setIcon(lucideIcon(lucide::refresh, appThemeTokensOf(this).textPrimary));
  }
}

}  // namespace zota

#include "moc_school_page_failure_view.cpp"
