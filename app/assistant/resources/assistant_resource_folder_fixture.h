#pragma once
// A signed-in account's resource folder in a temporary documents folder, and manifest entries to fill it.
#include "app/assistant/resources/assistant_resource_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zota::testing {

inline Json resourceManifestEntry(const std::string& id, const std::string& storedName, qint64 byteCount,
                                  const std::string& createdAt) {
  return Json{{"id", id},
              {"file_name", id + ".zip"},
              {"stored_name", storedName},
              {"mime_type", "application/zip"},
              {"byte_count", byteCount},
              {"created_at", createdAt},
              {"kind", "course_archive"},
              {"source_title", "高等数学"},
              {"summary", ""}};
}

class ResourceFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(documents.isValid());
    store = std::make_shared<AssistantResourceStore>(documents.path());
    folder = store->directoryFor(QStringLiteral("s1"));
    ASSERT_TRUE(QDir().mkpath(folder));
  }
  void writeFile(const QString& name, const QByteArray& bytes) {
    QFile file(folder + u'/' + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  void writeManifest(const Json& manifest) { writeFile(QStringLiteral("manifest.json"), toJsonBytes(manifest)); }

  QTemporaryDir documents;
  std::shared_ptr<AssistantResourceStore> store;
  QString folder;
};

}  // namespace zota::testing
