// Test support: the fixture pages of testdata/, read as the MIS serves them (UTF-8).
#pragma once

#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace zota {

inline QString misFixture(const char* name) {
  QFile file(QStringLiteral(ZOTA_SOURCE_DIR "/app/schedule/mis/testdata/") + QString::fromLatin1(name));
  if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "missing fixture " << name;
  return QString::fromUtf8(file.readAll());
}

}  // namespace zota
