// The university's faculties as the campus card names them: an ordered list of entries, each a faculty
// code (two to four upper-case letters) with its keywords (the code in lower case, the faculty's English
// and Chinese names, the names of its programmes). The list is data: "campus_card/faculties.json" in the
// app's assets, walked in its order.
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace zota {

struct FacultyEntry {
  QString code;
  QStringList keywords;

  friend bool operator==(const FacultyEntry&, const FacultyEntry&) = default;
};

using FacultyTable = QList<FacultyEntry>;

// {"faculties": [{"code": "SCI", "keywords": ["sci", ...]}, ...]}; FormatError "Invalid faculty table"
// for anything else (a code that is not 2 to 4 upper-case letters, an entry without keywords).
FacultyTable parseFacultyTable(QByteArrayView json);
// The table of the app's assets folder, read once per process; empty (every lookup "--") when the file
// is missing or invalid.
const FacultyTable& appFacultyTable();
// The table in the given assets folder; FormatError when it is missing or cannot be read.
FacultyTable readFacultyTable(const QString& assetsFolder);

// "--" for a blank text; else the code of the first entry with a keyword whose compact form equals or is
// contained in the text's compact form; else the first code of the table found in the text as a whole
// word (any letter case), upper-cased; else "--".
QString resolveFacultyCode(const QString& text, const FacultyTable& table);

}  // namespace zota
