// normalizeSpaces: the one rule for reading text out of school web pages. Non-breaking spaces become
// spaces, every run of white space becomes one space, and the ends are trimmed.
#pragma once

#include <QString>
#include <QStringView>

namespace zota {

QString normalizeSpaces(QStringView text);

}  // namespace zota
