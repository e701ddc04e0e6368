#include "app/services/campus_card/faculty_table.h"

#include "app/base/app_assets_folder.h"
#include "app/base/errors.h"
#include "app/base/json_helpers.h"
#include "app/services/campus_card/student_identity.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace zota {

namespace {

const QString kInvalidTable = QStringLiteral("Invalid faculty table");

// Big enough for a real university's programme list, small enough that a broken asset is refused.
constexpr qint64 kFacultyTableMaxBytes = 1024 * 1024;

}  // namespace

FacultyTable parseFacultyTable(QByteArrayView json) {
  static const QRegularExpression codePattern(QStringLiteral("^[A-Z]{2,4}$"));
  FacultyTable table;
  try {
    const Json document = parseJson(json);
    if (!document.is_object()) throw FormatError(kInvalidTable);
    for (const Json& item : requireArray(document, "faculties")) {
      if (!item.is_object()) throw FormatError(kInvalidTable);
      FacultyEntry entry;
      entry.code = requireText(item, "code");
      if (!codePattern.match(entry.code).hasMatch()) throw FormatError(kInvalidTable);
      for (const Json& keyword : requireArray(item, "keywords")) {
        if (!keyword.is_string()) throw FormatError(kInvalidTable);
        entry.keywords.append(qStringOf(keyword.get<std::string>()));
      }
      if (entry.keywords.isEmpty()) throw FormatError(kInvalidTable);
      table.append(std::move(entry));
    }
  } catch (const FormatError&) {
    throw FormatError(kInvalidTable);
  }
  return table;
}

FacultyTable readFacultyTable(const QString& assetsFolder) {
  QFile file(QDir(assetsFolder).filePath(QStringLiteral("campus_card/faculties.json")));
  if (!file.open(QIODevice::ReadOnly) || file.size() > kFacultyTableMaxBytes) throw FormatError(kInvalidTable);
  return parseFacultyTable(file.read(kFacultyTableMaxBytes));
}

const FacultyTable& appFacultyTable() {
  static const FacultyTable table = [] {
    try {
      return readFacultyTable(defaultAppAssetsFolder());
    } catch (const Error&) {
      return FacultyTable();
    }
  }();
  return table;
}

QString resolveFacultyCode(const QString& text, const FacultyTable& table) {
  if (isBlank(text)) return QStringLiteral("--");
  const QString trimmed = text.trimmed();
  const QString compact = compactIdentityText(trimmed);
  for (const FacultyEntry& entry : table) {
    for (const QString& keyword : entry.keywords) {
      const QString key = compactIdentityText(keyword);
      // An empty keyword would be contained in every text and claim them all.
      if (!key.isEmpty() && compact.contains(key)) return entry.code;
    }
  }
  for (const FacultyEntry& entry : table) {
    const QRegularExpression word(QStringLiteral("\\b") + QRegularExpression::escape(entry.code) + QStringLiteral("\\b"),
                                  QRegularExpression::CaseInsensitiveOption);
    if (word.match(trimmed).hasMatch()) return entry.code.toUpper();
  }
  return QStringLiteral("--");
}

}  // namespace zota
