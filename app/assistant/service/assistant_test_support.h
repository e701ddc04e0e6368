// Small helpers shared by the assistant service tests.
#pragma once

#include "app/base/errors.h"
#include "app/base/json_helpers.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <functional>

namespace zota::assistant_test {

inline Json json(const char* text) { return parseJson(QByteArray(text)); }

// The text of the FormatError a call raises, or "" when it returns.
inline QString refusal(const std::function<void()>& call) {
  try {
    call();
  } catch (const FormatError& error) {
    return error.text();
  }
  return {};
}

// The bytes of a golden file beside these tests.
inline QByteArray goldenBytes(const char* name) {
  QFile file(QStringLiteral(ZOTA_SOURCE_DIR "/app/assistant/service/testdata/") + QString::fromLatin1(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return file.readAll();
}

// What a record writes, in the golden files' layout (two-space indent, one final line break).
inline QByteArray goldenLayout(const Json& value) { return QByteArray::fromStdString(value.dump(2) + "\n"); }

// The object with the members of `changes` set (null removes a member).
inline Json with(Json base, const Json& changes) {
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    if (it.value().is_null()) {
      base.erase(it.key());
    } else {
      base[it.key()] = it.value();
    }
  }
  return base;
}

}  // namespace zota::assistant_test

namespace zota::assistant_test {

// The object's keys in order, joined with ",".
inline QString keysOf(const Json& object) {
  QStringList keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.append(QString::fromStdString(it.key()));
  return keys.join(u',');
}

}  // namespace zota::assistant_test
