#include "app/schedule/model/schedule_date_picker.h"

#include "app/base/clock.h"
#include "app/base/iso_time.h"
#include "app/ui/kit/zota_date_picker.h"
#include "app/ui/navigation/route.h"

#include <QPointer>

namespace zota {

QCoro::Task<std::optional<QDate>> showScheduleDatePicker(QWidget* context, QDateTime first, QDateTime initial,
                                                         QDateTime last) {
  ZotaDatePickerOptions options;
  options.firstDate = first.date();
  options.initialDate = initial.date();
  options.lastDate = last.date();
  options.today = campusDateOf(systemClock().now());
  Route* route = showZotaDatePicker(context, options);
  QCoro::Task<QVariant> waiting = route->result();
  const QVariant result = co_await std::move(waiting);
  if (!result.canConvert<QDate>() || !result.toDate().isValid()) co_return std::nullopt;
  co_return result.toDate();
}

}  // namespace zota
