#include "sandbox/demo_data.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimeZone>

#include <stdexcept>

namespace zota::sandbox {
namespace {

const QRegularExpression& markPattern() {
  static const QRegularExpression pattern(
      QStringLiteral("\\{\\{(start|today)((?:[+-]\\d+[dhms](?:\\d+[dhms])*)*)(\\|date|\\|minute)?\\}\\}"));
  return pattern;
}

constexpr qint64 kCampusOffset = 8 * 3600;

qint64 offsetOf(const QString& offsets) {
  static const QRegularExpression part(QStringLiteral("([+-]?)(\\d+)([dhms])"));
  qint64 total = 0;
  int sign = 1;
  for (auto it = part.globalMatch(offsets); it.hasNext();) {
    const auto match = it.next();
    if (!match.captured(1).isEmpty()) sign = match.captured(1) == QLatin1String("-") ? -1 : 1;
    const qint64 amount = match.captured(2).toLongLong();
    const QChar unit = match.captured(3).at(0);
    const qint64 seconds = unit == 'd' ? 86400 : unit == 'h' ? 3600 : unit == 'm' ? 60 : 1;
    total += sign * amount * seconds;
  }
  return total;
}

// "today" is the campus-time midnight of the start's day, so an event can keep its hour of the day.
qint64 markTime(const QRegularExpressionMatch& match, qint64 start) {
  const qint64 base = match.captured(1) == QLatin1String("today")
                          ? start - (((start + kCampusOffset) % 86400) + 86400) % 86400
                          : start;
  return base + offsetOf(match.captured(2));
}

QDateTime campusTime(qint64 seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone(int(kCampusOffset)));
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  return file.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw std::runtime_error("cannot write " + path.toStdString());
}

DemoMessage finishMessage(const QList<QByteArray>& lines, qint64 start) {
  DemoMessage message;
  bool inHeader = true;
  for (QByteArray line : lines) {
    if (inHeader && line.isEmpty()) inHeader = false;
    if (inHeader) {
      if (line.startsWith("X-Sandbox-Flags:")) {
        for (const QByteArray& flag : line.mid(16).simplified().split(' '))
          if (!flag.isEmpty()) message.flags << QString::fromLatin1(flag);
        continue;
      }
      if (line.startsWith("Date:")) {
        const auto seconds = resolveTimeMark(QString::fromUtf8(line.mid(5).trimmed()), start);
        if (seconds) {
          line = "Date: " + campusTime(*seconds).toString(Qt::RFC2822Date).toLatin1();
          message.date = *seconds;
        }
      }
    } else if (line.startsWith(">From ")) {
      line.remove(0, 1);
    }
    message.raw += line + "\r\n";
  }
  return message;
}

}  // namespace

QString defaultDemoDataFolder() { return QStringLiteral(ZOTA_SANDBOX_SOURCE_DIR "/data"); }

std::optional<qint64> resolveTimeMark(const QString& text, qint64 start) {
  const auto match = markPattern().match(text);
  if (!match.hasMatch() || match.capturedStart() != 0 || match.capturedLength() != text.size()) return std::nullopt;
  if (!match.captured(3).isEmpty()) return std::nullopt;  // a day or a minute, written as text
  return markTime(match, start);
}

QString resolveTimeMarksInText(const QString& text, qint64 start) {
  QString result;
  qsizetype last = 0;
  for (auto it = markPattern().globalMatch(text); it.hasNext();) {
    const auto match = it.next();
    result += text.mid(last, match.capturedStart() - last);
    const bool day = match.captured(3) == QLatin1String("|date");
    result += campusTime(markTime(match, start)).toString(day ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyy-MM-dd HH:mm"));
    last = match.capturedEnd();
  }
  return result + text.mid(last);
}

void resolveTimeMarks(nlohmann::ordered_json& value, qint64 start) {
  if (value.is_string()) {
    const QString text = QString::fromStdString(value.get<std::string>());
    if (!text.contains(QLatin1String("{{"))) return;
    if (const auto seconds = resolveTimeMark(text, start)) {
      value = *seconds;
    } else {
      value = resolveTimeMarksInText(text, start).toStdString();
    }
  } else if (value.is_array() || value.is_object()) {
    for (auto& child : value) resolveTimeMarks(child, start);
  }
}

void prepareDemoData(const QString& source, const QString& target, qint64 start) {
  QDir(target).removeRecursively();
  const QDir from(source);
  if (!from.exists()) throw std::runtime_error("no demo data at " + source.toStdString());
  for (QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString path = it.next();
    const QString relative = from.relativeFilePath(path);
    const QString destination = QDir(target).filePath(relative);
    QDir().mkpath(QFileInfo(destination).absolutePath());
    QByteArray bytes = readAll(path);
    if (path.endsWith(QLatin1String(".json"))) {
      nlohmann::ordered_json document;
      try {
        document = nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size());
      } catch (const std::exception& error) {
        throw std::runtime_error(relative.toStdString() + ": " + error.what());
      }
      resolveTimeMarks(document, start);
      bytes = QByteArray::fromStdString(document.dump(2));
    }
    writeAll(destination, bytes);
  }
}

QList<DemoMessage> readMailbox(const QString& path, qint64 start) {
  QList<DemoMessage> messages;
  QList<QByteArray> lines;
  bool started = false;
  for (QByteArray line : readAll(path).split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    if (line.startsWith("From ")) {
      if (started) {
        while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        messages.append(finishMessage(lines, start));
      }
      lines.clear();
      started = true;
      continue;
    }
    if (started) lines.append(line);
  }
  if (started) {
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    messages.append(finishMessage(lines, start));
  }
  return messages;
}

}  // namespace zota::sandbox
