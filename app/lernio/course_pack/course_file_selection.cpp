#include "app/lernio/course_pack/course_file_selection.h"

#include "app/base/sanitize_file_name.h"
#include "app/base/url_origin.h"
#include "app/lernio/course_pack/course_archive_builder.h"

#include <QSet>
#include <QUrl>
#include <QUrlQuery>

namespace zota {

namespace {

const QStringList kPresentations{"ppt", "pptx", "pptm", "key", "odp"};
const QStringList kDocuments{"pdf", "doc", "docx", "odt", "rtf", "txt", "md", "xls", "xlsx", "csv"};
const QStringList kOfficeDocuments{"doc", "docx", "odt", "rtf", "txt", "md", "xls", "xlsx", "csv"};
const QStringList kMedia{"mp3", "m4a", "wav", "aac", "mp4", "mov", "m4v", "webm"};
const QStringList kArchives{"zip", "rar", "7z", "tar", "gz", "dmg", "pkg", "exe"};

}  // namespace

QList<AssistantCourseFileScope> allCourseFileScopes() {
  const auto values = allEnumValues<AssistantCourseFileScope>();
  return QList<AssistantCourseFileScope>(values.begin(), values.end());
}

QString courseFileScopeWireName(AssistantCourseFileScope scope) { return assistantWireName(scope); }

std::optional<AssistantCourseFileScope> parseCourseFileScope(const QString& wireName) {
  return assistantEnumFromWireName<AssistantCourseFileScope>(wireName);
}

QString scopeLabel(AssistantCourseFileScope scope) {
  switch (scope) {
    case AssistantCourseFileScope::all:
      return QStringLiteral("全部课程文件");
    case AssistantCourseFileScope::presentations:
      return QStringLiteral("演示文稿");
    case AssistantCourseFileScope::presentationsAndPdf:
      return QStringLiteral("演示文稿与 PDF 课件");
    case AssistantCourseFileScope::documents:
      return QStringLiteral("文档");
    case AssistantCourseFileScope::media:
      return QStringLiteral("音视频");
    case AssistantCourseFileScope::archives:
      return QStringLiteral("压缩包");
  }
  return {};
}

QString batchDownloadUrl(const QString& link, const QString& siteBaseUrl) {
  const QString trimmed = link.trimmed();
  if (trimmed.isEmpty()) return {};
  QUrl url(trimmed, QUrl::StrictMode);
  const QUrl base(siteBaseUrl.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || !base.isValid()) return {};
  if (url.scheme().isEmpty() && url.host().isEmpty()) url = base.resolved(url);
  if (!url.userInfo().isEmpty() || !isSameWebOrigin(url.toString(QUrl::FullyEncoded), base.toString(QUrl::FullyEncoded))) {
    return {};
  }
  QString path = url.path(QUrl::FullyEncoded);
  const qsizetype webservice = path.indexOf(QLatin1String("/webservice/pluginfile.php"));
  if (webservice >= 0) path.replace(webservice, 26, QStringLiteral("/pluginfile.php"));
  if (!path.contains(QLatin1String("/pluginfile.php"))) return {};
  QUrlQuery query(url);
  QUrlQuery kept;
  for (const auto& [name, value] : query.queryItems(QUrl::FullyEncoded)) {
    if (name.toLower() == QLatin1String("token") || name == QLatin1String("forcedownload")) continue;
    kept.addQueryItem(name, value);
  }
  kept.addQueryItem(QStringLiteral("forcedownload"), QStringLiteral("1"));
  url.setPath(path, QUrl::TolerantMode);
  url.setQuery(kept.query(QUrl::FullyEncoded), QUrl::TolerantMode);
  url.setFragment(QString());
  return url.toString(QUrl::FullyEncoded);
}

BatchCandidateList collectBatchCandidates(const QList<MoodleSection>& sections, const QString& siteBaseUrl) {
  BatchCandidateList list;
  QList<BatchFileCandidate> all;
  QSet<QString> seen;
  for (const MoodleSection& section : sections) {
    if (!section.visible || !section.userVisible) continue;
    for (const MoodleModule& module : section.modules) {
      if (!module.visible || !module.userVisible) continue;
      for (const MoodleModuleFile& file : module.contents) {
        const QString url = batchDownloadUrl(file.fileUrl, siteBaseUrl);
        if (url.isEmpty()) {
          if (!file.fileUrl.trimmed().isEmpty()) ++list.excluded;
          continue;
        }
        if (seen.contains(url)) {
          ++list.duplicates;
          continue;
        }
        seen.insert(url);
        all.append(BatchFileCandidate{url, sanitizeFileName(file.fileName), section.name, module.name,
                                      file.fileSize > 0 ? file.fileSize : 0});
      }
    }
  }
  list.files = all.mid(0, kBatchFileLimit);
  if (all.size() > kBatchFileLimit) list.truncated = int(all.size()) - kBatchFileLimit;
  return list;
}

QString fileExtension(const QString& name) {
  const QString lowered = name.trimmed().toLower();
  const qsizetype dot = lowered.lastIndexOf(QLatin1Char('.'));
  if (dot < 0 || dot == lowered.size() - 1) return {};
  return lowered.mid(dot + 1);
}

QString fileCategoryLabel(const QString& name) {
  const QString extension = fileExtension(name);
  if (kPresentations.contains(extension)) return QStringLiteral("演示文稿");
  if (extension == QLatin1String("pdf")) return QStringLiteral("PDF 课件/文档");
  if (kOfficeDocuments.contains(extension)) return QStringLiteral("文档");
  if (kMedia.contains(extension)) return QStringLiteral("音视频");
  if (kArchives.contains(extension)) return QStringLiteral("压缩包/安装文件");
  if (!extension.isEmpty()) return extension.toUpper();
  return QStringLiteral("其他文件");
}

bool matchesScope(const QString& name, AssistantCourseFileScope scope) {
  const QString extension = fileExtension(name);
  switch (scope) {
    case AssistantCourseFileScope::all:
      return true;
    case AssistantCourseFileScope::presentations:
      return kPresentations.contains(extension);
    case AssistantCourseFileScope::presentationsAndPdf:
      return kPresentations.contains(extension) || extension == QLatin1String("pdf");
    case AssistantCourseFileScope::documents:
      return kDocuments.contains(extension);
    case AssistantCourseFileScope::media:
      return kMedia.contains(extension);
    case AssistantCourseFileScope::archives:
      return kArchives.contains(extension);
  }
  return false;
}

QList<BatchFileCandidate> capSelection(const QList<BatchFileCandidate>& candidates) {
  QList<BatchFileCandidate> taken;
  qint64 total = 0;
  for (const BatchFileCandidate& candidate : candidates) {
    if (taken.size() >= kBatchFileLimit) break;
    if (candidate.size > 0 && total + candidate.size > kCourseArchiveByteLimit) continue;
    taken.append(candidate);
    total += candidate.size;
  }
  return taken;
}

QList<BatchFileCandidate> preselectByScope(const QList<BatchFileCandidate>& candidates, AssistantCourseFileScope scope) {
  if (scope == AssistantCourseFileScope::all) return capSelection(candidates);
  QList<BatchFileCandidate> matching;
  for (const BatchFileCandidate& candidate : candidates) {
    if (matchesScope(candidate.fileName, scope)) matching.append(candidate);
  }
  return capSelection(matching);
}

QString formatByteSize(qint64 bytes) {
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
  if (bytes < 1048576) return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
  if (bytes >= 1073741824) return QString::number(double(bytes) / 1073741824.0, 'f', 1) + QStringLiteral(" GB");
  return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

CourseFileEntry courseFileEntryOf(const BatchFileCandidate& candidate) {
  CourseFileEntry entry;
  entry.url = candidate.url;
  entry.sectionName = candidate.sectionName;
  entry.modulePath = candidate.moduleName;
  entry.fileName = candidate.fileName;
  entry.size = candidate.size;
  return entry;
}

}  // namespace zota
