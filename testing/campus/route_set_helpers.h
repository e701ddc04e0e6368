// Pieces every campus route set builds its answers and reads its data files with.
#pragma once

#include "testing/fake_response.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <deque>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace zota::testing::campus {

// A JSON body as the peers send it: compact, keys in their written order.
inline FakeResponse jsonAnswer(const nlohmann::ordered_json& value, int status = 200) {
  const std::string text = value.dump();
  return FakeResponse::json(QByteArray(text.data(), qsizetype(text.size())), status);
}

inline std::string utf8(const QString& text) { return text.toStdString(); }

// Text put into a fake page's HTML.
inline QByteArray htmlEscaped(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped().toUtf8(); }

// A data file of a route set (or of the sandbox); a missing file names itself.
inline QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  return file.readAll();
}

// The same for a JSON document; a malformed one names itself too.
inline nlohmann::ordered_json readJsonFile(const QString& path) {
  const QByteArray bytes = readFile(path);
  try {
    return nlohmann::ordered_json::parse(bytes.begin(), bytes.end());
  } catch (const nlohmann::ordered_json::exception& error) {
    throw std::runtime_error("invalid JSON in " + path.toStdString() + ": " + error.what());
  }
}

// The member when it is a text, else empty.
inline QString textMember(const nlohmann::ordered_json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return QString::fromStdString(found->get<std::string>());
}

// Raw answers a test queues per path (faults, delays, odd bytes), each answering one request before the
// route set's own answer resumes, and the count of requests per path.
class QueuedAnswers {
 public:
  void queue(const QString& path, FakeResponse answer) { queued_[path].push_back(std::move(answer)); }
  // Counts the request; the next queued answer of the path, if any.
  std::optional<FakeResponse> next(const QString& path) {
    ++counts_[path];
    auto& queue = queued_[path];
    if (queue.empty()) return std::nullopt;
    FakeResponse answer = std::move(queue.front());
    queue.pop_front();
    return answer;
  }
  int count(const QString& path) const {
    const auto found = counts_.find(path);
    return found == counts_.end() ? 0 : found->second;
  }

 private:
  std::map<QString, std::deque<FakeResponse>> queued_;
  std::map<QString, int> counts_;
};

}  // namespace zota::testing::campus
