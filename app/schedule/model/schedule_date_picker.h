// The schedule's date picker as other features call it: the calendar dialog over a range, today's campus
// date marked. Each date given is reduced to its day. Answers the picked day, none when dismissed. UI thread.
#pragma once

#include <QCoroTask>
#include <QDate>
#include <QDateTime>

#include <optional>

class QWidget;

namespace zota {

QCoro::Task<std::optional<QDate>> showScheduleDatePicker(QWidget* context, QDateTime first, QDateTime initial,
                                                         QDateTime last);

}  // namespace zota
