#include "app/schedule/model/calendar_day_rule.h"

namespace zota {
namespace {

class OwnWeekdayDayRule final : public CalendarDayRule {
 public:
  CalendarDayInfo calendarDayInfo(const TimetableSnapshot*, QDate date) const override {
    if (!date.isValid()) return {};
    return {date.dayOfWeek(), QString()};
  }
};

}  // namespace

const CalendarDayRule& ownWeekdayDayRule() {
  static const OwnWeekdayDayRule rule;
  return rule;
}

}  // namespace zota
