// A reference to one item the user asks the assistant about (a course, a file or a course module); the
// assistant panel starts with such items attached. A plain value.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace zota {

struct AssistantItemReference {
  enum class Kind { course, file, module };

  Kind kind = Kind::course;
  QString id;
  QString title;

  friend bool operator==(const AssistantItemReference&, const AssistantItemReference&) = default;
};

using AssistantAttachments = QList<AssistantItemReference>;

}  // namespace zota

Q_DECLARE_METATYPE(zota::AssistantItemReference)
