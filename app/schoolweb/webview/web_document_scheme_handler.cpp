#include "app/schoolweb/webview/web_document_scheme_handler.h"

#include "app/ui/webengine/web_engine_schemes.h"

#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>

namespace zota {

QUrl WebDocumentSchemeHandler::add(QByteArray document) {
  QUrl url;
  url.setScheme(QString::fromLatin1(webDocumentScheme));
  url.setPath(QStringLiteral("document/") + QString::number(++next_));
  documents_.insert(url, std::move(document));
  return url;
}

void WebDocumentSchemeHandler::replace(const QUrl& url, QByteArray document) {
  if (documents_.contains(url)) documents_.insert(url, std::move(document));
}

void WebDocumentSchemeHandler::remove(const QUrl& url) { documents_.remove(url); }

void WebDocumentSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const auto found = documents_.constFind(job->requestUrl());
  if (found == documents_.cend() || job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto* buffer = new QBuffer(job);
  buffer->setData(found.value());
  buffer->open(QIODevice::ReadOnly);
  job->reply("text/html;charset=utf-8", buffer);
}

WebDocumentSchemeHandler* webDocumentSchemeHandlerOf(QWebEngineProfile* profile) {
  if (auto* existing = profile->findChild<WebDocumentSchemeHandler*>(QString(), Qt::FindDirectChildrenOnly)) {
    return existing;
  }
  auto* handler = new WebDocumentSchemeHandler(profile);
  profile->installUrlSchemeHandler(webDocumentScheme, handler);
  return handler;
}

}  // namespace zota

#include "moc_web_document_scheme_handler.cpp"
