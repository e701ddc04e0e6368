#include "app/ui/text/app_text_internal.h"

#include <QFile>
#include <QSet>

#include <nlohmann/json.hpp>

namespace zota::app_text_internal {
namespace {

constexpr auto kTablePath = ":/zota/ui/translations/en.json";

struct LoadedTable {
  QHash<QString, QString> rows;
  QStringList problems;
};

LoadedTable loadTable() {
  LoadedTable table;
  QFile file(QString::fromLatin1(kTablePath));
  if (!file.open(QIODevice::ReadOnly)) {
    table.problems << QStringLiteral("the English message table is missing from the resources");
    return table;
  }
  const QByteArray bytes = file.readAll();
  QSet<QString> seen;
  // The parser keeps the last of two equal keys silently; the callback sees every key as written.
  auto onEvent = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::key && depth == 1) {
      const QString key = QString::fromStdString(parsed.get<std::string>());
      if (seen.contains(key)) table.problems << QStringLiteral("duplicate key: ") + key;
      seen.insert(key);
    }
    return true;
  };
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(bytes.begin(), bytes.end(), onEvent);
  } catch (const nlohmann::json::exception& error) {
    table.problems << QStringLiteral("unreadable English message table: ") + QString::fromUtf8(error.what());
    return table;
  }
  if (!document.is_object()) {
    table.problems << QStringLiteral("the English message table is not a JSON object");
    return table;
  }
  table.rows.reserve(qsizetype(document.size()));
  for (const auto& [key, value] : document.items()) {
    if (!value.is_string()) {
      table.problems << QStringLiteral("value is not a text: ") + QString::fromStdString(key);
      continue;
    }
    table.rows.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
  }
  return table;
}

const LoadedTable& loadedTable() {
  static const LoadedTable table = loadTable();
  return table;
}

}  // namespace

const QHash<QString, QString>& englishMessageTable() { return loadedTable().rows; }

EnglishTableReport checkEnglishMessageTable() {
  const LoadedTable& table = loadedTable();
  return EnglishTableReport{table.rows.size(), table.problems};
}

}  // namespace zota::app_text_internal
