#include "app/lernio/course_data/course_files.h"

#include "app/base/html/html_node.h"
#include "app/base/sanitize_file_name.h"
#include "app/base/url_origin.h"
#include "app/lernio/client/moodle_api_exception.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrlQuery>

namespace zota {
namespace {

const QString kWebServiceFiles = QStringLiteral("/webservice/pluginfile.php/");
const QString kCookieFiles = QStringLiteral("/pluginfile.php/");

bool isPageContentIndex(const QUrl& url) {
  static const QRegularExpression pattern(QStringLiteral("/mod_page/content/index\\.html?$"));
  return pattern.match(url.path()).hasMatch();
}

QString collapsed(const QString& text) { return text.simplified(); }

void appendTextSkippingLists(const HtmlNode& node, QString& out) {
  for (const auto& child : node.children()) {
    if (child->type() == HtmlNodeType::text) {
      out += child->data();
    } else if (child->isElement() && !child->isHtml(u"ul") && !child->isHtml(u"ol")) {
      appendTextSkippingLists(*child, out);
    }
  }
}

// The element's text without its lists, white space collapsed.
QString outlineTextOf(const HtmlNode& element) {
  QString text;
  appendTextSkippingLists(element, text);
  return collapsed(text);
}

bool containsAny(const HtmlNode& element, const HtmlSelector& selector) { return element.querySelector(selector) != nullptr; }

QString lastPathSegment(const QUrl& url) {
  const QString path = url.path(QUrl::FullyDecoded);
  return path.mid(path.lastIndexOf(u'/') + 1);
}

class OutlineWalker {
 public:
  explicit OutlineWalker(QString base) : base_(std::move(base)), baseUrl_(QUrl(base_)) {}

  void visitChildren(const HtmlNode& node, const QStringList& path) {
    for (const auto& child : node.children()) visit(*child, path);
  }

  void visit(const HtmlNode& node, const QStringList& path) {
    if (node.type() == HtmlNodeType::text) {
      static const QRegularExpression marker(QStringLiteral("^(?:week|lab|lecture|chapter|topic|unit)\\s*\\d+\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
      const QString trimmed = node.data().trimmed();
      if (trimmed.size() <= 80 && marker.match(trimmed).hasMatch()) {
        label_ = trimmed;
      } else {
        buffer_ += node.data();
      }
      return;
    }
    if (!node.isElement()) return;
    const QString tag = node.localName().toLower();
    static const QRegularExpression heading(QStringLiteral("^h[1-6]$"));
    static const HtmlSelector emphasis(u"strong,b");
    static const HtmlSelector structure(u"a,ul,ol");
    static const HtmlSelector lists(u"ul,ol");
    if (heading.match(tag).hasMatch()) {
      label_ = outlineTextOf(node);
      return;
    }
    if ((tag == u"p" || tag == u"div") && containsAny(node, emphasis) && !containsAny(node, structure) &&
        node.textContent().trimmed().size() < 100) {
      label_ = outlineTextOf(node);
      return;
    }
    if (tag == u"a" || tag == u"object" || tag == u"embed" || tag == u"iframe") {
      addLink(node, path);
      return;
    }
    if (tag == u"li") {
      const QString itemText = outlineTextOf(node);
      const bool nests = containsAny(node, lists) && !itemText.isEmpty();
      for (const auto& child : node.children()) {
        if (nests && child->isElement() && (child->isHtml(u"ul") || child->isHtml(u"ol"))) {
          visit(*child, path + QStringList{itemText});
        } else {
          visit(*child, path);
        }
      }
      return;
    }
    visitChildren(node, path);
  }

  PageOutline result(bool blocked) const {
    PageOutline outline;
    outline.text = collapsed(buffer_);
    outline.links = links_;
    bool anyFile = false;
    for (const PageOutlineLink& link : links_) anyFile = anyFile || link.isFile;
    outline.simple = !blocked_ && !blocked && anyFile && outline.text.size() <= 160;
    return outline;
  }

 private:
  void addLink(const HtmlNode& element, const QStringList& path) {
    QString target;
    for (const char16_t* name : {u"href", u"data", u"src"}) {
      if (const std::optional<QString> value = element.attribute(name)) {
        target = *value;
        break;
      }
    }
    const QUrl resolved = baseUrl_.resolved(QUrl(target.trimmed()));
    const QString scheme = resolved.scheme().toLower();
    if (!resolved.isValid() || resolved.host().isEmpty() || (scheme != u"http" && scheme != u"https") ||
        !resolved.userInfo().isEmpty()) {
      blocked_ = true;
      return;
    }
    const std::optional<QUrl> cookie = cookieDownloadUrl(target, base_);
    PageOutlineLink link;
    link.url = cookie ? cookie->toString(QUrl::FullyEncoded) : resolved.toString(QUrl::FullyEncoded);
    link.text = outlineTextOf(element);
    if (link.text.isEmpty()) link.text = lastPathSegment(resolved);
    if (link.text.isEmpty()) link.text = QStringLiteral("文件");
    QStringList parts;
    if (!label_.isEmpty()) parts.append(label_);
    for (const QString& part : path) {
      if (!parts.contains(part)) parts.append(part);
    }
    link.label = parts.join(QStringLiteral(" / "));
    link.isFile = cookie && !isPageContentIndex(*cookie);
    links_.append(link);
  }

  QString base_;
  QUrl baseUrl_;
  QString label_;
  QString buffer_;
  QList<PageOutlineLink> links_;
  bool blocked_ = false;
};

class FileCollector {
 public:
  FileCollector(QString base, std::optional<int> limit) : base_(std::move(base)), limit_(limit) {}

  void add(const QString& url, const MoodleSection& section, const MoodleModule& module, const QString& name = {},
           qint64 size = 0, const QString& title = {}, const QString& label = {}) {
    const std::optional<QUrl> cookie = cookieDownloadUrl(url, base_);
    if (!cookie) {
      if (url.contains(u"pluginfile.php") || url.contains(u"draftfile.php")) ++skipped_;
      return;
    }
    if (isPageContentIndex(*cookie)) return;
    const QString key = cookie->toString(QUrl::FullyEncoded);
    const QString modulePath = label.isEmpty() ? module.name : module.name + QStringLiteral(" / ") + label;
    for (CourseFileEntry& entry : entries_) {
      if (entry.url != key) continue;
      if (!title.isEmpty()) {
        entry.modulePath = modulePath;
        entry.title = title;
      }
      return;
    }
    if (limit_ && entries_.size() >= *limit_) {
      throw MoodleApiException(QStringLiteral("课件超过单次 100 个文件上限，请使用单文件下载。"));
    }
    CourseFileEntry entry;
    entry.url = key;
    entry.sectionName = section.name;
    entry.modulePath = modulePath;
    const QString segment = lastPathSegment(*cookie);
    entry.fileName = !name.isEmpty() ? sanitizeFileName(name) : segment.isEmpty() ? QString() : sanitizeFileName(segment);
    entry.size = std::max<qint64>(size, 0);
    entry.title = title;
    entries_.append(entry);
  }

  QList<CourseFileEntry> entries() const { return entries_; }
  int skipped() const { return skipped_; }

 private:
  QString base_;
  QList<CourseFileEntry> entries_;
  int skipped_ = 0;
  std::optional<int> limit_;
};

}  // namespace

bool isShownSection(const MoodleSection& section) { return section.visible && section.userVisible; }

std::optional<QUrl> cookieDownloadUrl(const QString& link, const QString& pageUrl) {
  if (link.trimmed().isEmpty()) return std::nullopt;
  const QUrl page(pageUrl.trimmed());
  const QUrl resolved = page.resolved(QUrl(link.trimmed()));
  if (!page.isValid() || !resolved.isValid()) return std::nullopt;
  if (page.scheme().toLower() != u"https" || resolved.scheme().toLower() != u"https") return std::nullopt;
  if (!resolved.userInfo().isEmpty()) return std::nullopt;
  if (!isSameWebOrigin(page.toString(QUrl::FullyEncoded), resolved.toString(QUrl::FullyEncoded))) return std::nullopt;
  QString path = resolved.path(QUrl::FullyEncoded);
  if (path.startsWith(kWebServiceFiles)) path = path.mid(QStringLiteral("/webservice").size());
  if (!path.startsWith(kCookieFiles)) return std::nullopt;
  QUrl result = resolved;
  result.setPath(path, QUrl::TolerantMode);
  result.setQuery(QStringLiteral("forcedownload=1"));
  result.setFragment(QString());
  if (!result.isValid()) return std::nullopt;
  return result;
}

PageOutline extractPageOutline(const QString& html, const QString& siteBaseUrl) {
  const std::unique_ptr<HtmlNode> fragment = HtmlDocument::parseFragment(html, QStringLiteral("div"));
  static const HtmlSelector blocking(
      u"img,svg,canvas,table,form,input,button,select,textarea,iframe,object,embed,video,audio,script,math");
  const bool blocked = fragment->querySelector(blocking) != nullptr;
  OutlineWalker walker(siteBaseUrl);
  walker.visitChildren(*fragment, {});
  return walker.result(blocked);
}

CourseFileSelection collectCourseFiles(const QString& siteBaseUrl, const QMap<qint64, QString>& pageContents,
                                       const QList<MoodleSection>& sections, int failedPages,
                                       std::optional<int> limit) {
  static const QStringList kinds = {QStringLiteral("resource"), QStringLiteral("folder"), QStringLiteral("page"),
                                    QStringLiteral("url"), QStringLiteral("label")};
  FileCollector collector(siteBaseUrl, limit);
  for (const MoodleSection& section : sections) {
    if (!isShownSection(section)) continue;
    for (const MoodleModule& module : section.modules) {
      if (!module.visible || !module.userVisible || !module.downloadContent || !kinds.contains(module.modName)) continue;
      for (const MoodleModuleFile& file : module.contents) {
        if (file.type == u"file") collector.add(file.fileUrl, section, module, file.fileName, file.fileSize);
      }
      for (const PageOutlineLink& link : extractPageOutline(module.description, siteBaseUrl).links) {
        collector.add(link.url, section, module, {}, 0, link.text, link.label);
      }
      if (module.modName == u"page") {
        for (const PageOutlineLink& link : extractPageOutline(pageContents.value(module.instance), siteBaseUrl).links) {
          collector.add(link.url, section, module, {}, 0, link.text, link.label);
        }
      } else if (module.modName == u"url") {
        collector.add(module.url, section, module);
      }
    }
  }
  CourseFileSelection selection;
  selection.files = collector.entries();
  selection.failedPages = failedPages;
  selection.excludedLinks = collector.skipped();
  return selection;
}

}  // namespace zota
