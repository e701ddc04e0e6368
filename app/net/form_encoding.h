// The body of an "application/x-www-form-urlencoded" request, encoded by hand.
//
// QUrlQuery leaves "+" as it is, which a server decodes as a space; this encoder keeps only ASCII letters,
// digits and "*-._", writes a space as "+" and percent-encodes every other UTF-8 byte (upper-case hex).
// Names and values are encoded alike; fields keep their order and repeated names.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

namespace zota {

using FormFields = QList<QPair<QString, QString>>;

QByteArray encodeFormComponent(QStringView text);
// "name=value" pairs joined by "&".
QByteArray encodeFormBody(const FormFields& fields);

}  // namespace zota
