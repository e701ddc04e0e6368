// A module linked the way the app image is (zota_lazy_libraries): it calls one function or more of each
// library the image opens on first use, so the test can watch when each library arrives.
#include "app/lazy/lazy_library.h"
#include "app/ui/webengine/web_engine_schemes.h"

#include <libetpan/libetpan.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <poppler-qt6.h>
#include <zip.h>

#include <QByteArray>
#include <QMetaMethod>
#include <QWebChannel>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <cstring>
#include <memory>

namespace {

// One page, no content; the cross-reference table is left for poppler to rebuild.
const char kOnePagePdf[] =
    "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj\n"
    "trailer << /Size 4 /Root 1 0 R >>\n%%EOF\n";

}  // namespace

// Which of the libraries answered as expected, one bit each: etpan 1, zip 2, crypto 4, ssl 8, poppler 16.
extern "C" __attribute__((visibility("default"))) int zota_lazy_test_call_each() {
  int answered = 0;
  if (mailimap* imap = mailimap_new(0, nullptr)) {
    mailimap_free(imap);
    answered |= 1;
  }
  if (const char* version = zip_libzip_version(); version && std::strlen(version) > 0) answered |= 2;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>("abc"), 3, digest);
  if (digest[0] == 0xba && digest[1] == 0x78 && digest[31] == 0xad) answered |= 4;
  if (SSL_CTX* context = SSL_CTX_new(TLS_client_method())) {
    SSL_CTX_free(context);
    answered |= 8;
  }
  std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(QByteArray(kOnePagePdf));
  if (document && document->numPages() == 1) answered |= 16;
  return answered;
}

// The module's lazy libraries take hooks through here; the hook for libzip may call zipVersion below.
extern "C" __attribute__((visibility("default"))) void zota_lazy_test_when_opens(const char* soname, void (*hook)()) {
  zota::runWhenLazyLibraryOpens(soname, hook);
}

extern "C" __attribute__((visibility("default"))) const char* zota_lazy_test_zip_version() {
  return zip_libzip_version();
}

namespace {

class SchemeHandlerProbe : public QWebEngineUrlSchemeHandler {
 public:
  void requestStarted(QWebEngineUrlRequestJob*) override {}
};

}  // namespace

// What a class of a lazy library that the module subclasses looks like from both sides, one bit each: the
// library's own code uses the module's meta-object 1, which holds the library's contents 2, a cast by the
// library's type information finds it 4. Constructing the object opens the library.
extern "C" __attribute__((visibility("default"))) int zota_lazy_test_subclass_objects() {
  SchemeHandlerProbe probe;
  int answered = 0;
  if (probe.QWebEngineUrlSchemeHandler::metaObject() == &QWebEngineUrlSchemeHandler::staticMetaObject) answered |= 1;
  if (std::strcmp(QWebEngineUrlSchemeHandler::staticMetaObject.className(), "QWebEngineUrlSchemeHandler") == 0) {
    answered |= 2;
  }
  QObject* object = &probe;
  if (qobject_cast<QWebEngineUrlSchemeHandler*>(object) == &probe && dynamic_cast<QWebEngineUrlSchemeHandler*>(object)) {
    answered |= 4;
  }
  return answered;
}

// Opens the web engine's widgets, which bring its core without a call into the core.
extern "C" __attribute__((visibility("default"))) bool zota_lazy_test_open_web_widgets() {
  return QWebEngineView::forPage(nullptr) == nullptr;
}

// As the app image does: the schemes are registered when the engine opens, and the first registration is
// what opens it. True when both schemes are in place.
extern "C" __attribute__((visibility("default"))) bool zota_lazy_test_register_schemes_as_the_image_does() {
  zota::runWhenLazyLibraryOpens("libQt6WebEngineCore.so.6", &zota::registerWebEngineSchemes);
  zota::registerWebEngineSchemes();
  return QWebEngineUrlScheme::schemeByName(zota::mailDocumentScheme).name() == zota::mailDocumentScheme &&
         QWebEngineUrlScheme::schemeByName(zota::webDocumentScheme).name() == zota::webDocumentScheme;
}

// A signal of a lazy library named by the module's address of it, one bit each: the connection is made 1 and
// carries the emission 2, the signal's meta-method is found 4, the disconnection takes the connection 8.
extern "C" __attribute__((visibility("default"))) int zota_lazy_test_connect_signal() {
  QWebChannel channel;
  int received = 0;
  int answered = 0;
  const QMetaObject::Connection connection =
      QObject::connect(&channel, &QWebChannel::blockUpdatesChanged, &channel, [&received](bool) { ++received; });
  if (connection) answered |= 1;
  channel.setBlockUpdates(true);
  if (received == 1) answered |= 2;
  if (QMetaMethod::fromSignal(&QWebChannel::blockUpdatesChanged).name() == "blockUpdatesChanged") answered |= 4;
  QObject::connect(&channel, &QWebChannel::blockUpdatesChanged, &channel, &QWebChannel::setBlockUpdates);
  if (QObject::disconnect(&channel, &QWebChannel::blockUpdatesChanged, &channel, &QWebChannel::setBlockUpdates)) {
    answered |= 8;
  }
  return answered;
}
