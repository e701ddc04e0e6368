// The sandbox's demo data: files under sandbox/data, one folder per system in the layout its route set
// reads, and "mail/" with one mbox file per mailbox. Times in the files are marks relative to the
// sandbox's start, so "tomorrow" stays tomorrow: "{{start+1d}}", "{{start-3d4h}}", "{{start+90m}}" (units
// d, h, m, s); "{{today-3d+19h}}" counts from the campus-time midnight of the start's day, for events at
// an hour of the day. A JSON string that is exactly one mark becomes the epoch seconds; a mark inside a longer
// text becomes the campus time "yyyy-MM-dd HH:mm" (UTC+8); a mark ending in "|date" ("{{today+3d|date}}")
// becomes the campus day "yyyy-MM-dd", alone or in a text, and one ending in "|minute" the campus time
// "yyyy-MM-dd HH:mm" even alone; a mark in a mail's Date header becomes an
// RFC 5322 date.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace zota::sandbox {

// The data of the source tree.
QString defaultDemoDataFolder();

// The epoch seconds a whole mark stands for; none when `text` is not exactly one mark.
std::optional<qint64> resolveTimeMark(const QString& text, qint64 start);
// Every mark inside `text` replaced by the campus time it stands for.
QString resolveTimeMarksInText(const QString& text, qint64 start);
void resolveTimeMarks(nlohmann::ordered_json& value, qint64 start);

// Copies the data tree into `target` (replaced), with the marks of every .json file resolved. Throws
// std::runtime_error when a file does not read or write.
void prepareDemoData(const QString& source, const QString& target, qint64 start);

struct DemoMessage {
  QByteArray raw;     // RFC 5322, CRLF line ends
  QStringList flags;  // system flags ("\\Seen", "\\Answered", "\\Flagged")
  qint64 date = 0;    // its Date header's time (0 when it has none that reads)
};
// The messages of one mbox file ("From " separator lines; a body line ">From " stands for "From "),
// with the marks of their Date headers resolved and the "X-Sandbox-Flags" header taken out as flags.
QList<DemoMessage> readMailbox(const QString& path, qint64 start);

}  // namespace zota::sandbox
