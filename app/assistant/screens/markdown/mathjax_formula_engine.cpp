/*
 * Turns TeX into SVG by running MathJax in a web page that has no view. A formula goes from
 * render() through the bridge's renderRequested signal to the page's script, and the answer
 * returns through answered and leaves as rendered, with the id tying the two ends together.
 * Formulas that arrive before the page reports ready wait in waiting_. The page, its scripts and
 * its fonts come through one custom scheme handler, and a request guard blocks other schemes
 * except data:. If MathJax is absent or the page does not load, formulas are answered with a
 * default RenderedFormula.
 */
#include "app/assistant/screens/markdown/mathjax_formula_engine.h"

#include "app/ui/webengine/web_engine_page.h"
#include "app/ui/webengine/web_engine_profile.h"
#include "app/ui/webengine/web_engine_schemes.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>

namespace zota {
namespace {

// The formula is set as the text of a math script element: MathJax reads it as TeX, the page never
// evaluates it. Sizes are measured at a 100 px font.
constexpr char kMathPage[] = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src zota-math: data:; script-src zota-math: 'unsafe-inline' 'unsafe-eval'; style-src 'unsafe-inline' zota-math: data:">
<script>
// A page without a view is a background page, whose timers the engine holds back to one a second;
// MathJax chains short timeouts, so they run as posted messages instead.
(function () {
  var channel = new MessageChannel(), waiting = {}, next = 1, slow = window.setTimeout, clear = window.clearTimeout;
  channel.port1.onmessage = function (event) {
    var task = waiting[event.data];
    if (!task) return;
    delete waiting[event.data];
    task();
  };
  window.setTimeout = function (callback, delay) {
    if ((delay || 0) > 100 || typeof callback !== "function") return slow.apply(window, arguments);
    var rest = Array.prototype.slice.call(arguments, 2), id = "m" + next++;
    waiting[id] = function () { callback.apply(window, rest); };
    channel.port2.postMessage(id);
    return id;
  };
  window.clearTimeout = function (id) {
    if (typeof id === "string") delete waiting[id];
    else clear(id);
  };
})();
window.MathJax = {
  skipStartupTypeset: true, messageStyle: "none", showProcessingMessages: false, showMathMenu: false,
  jax: ["input/TeX", "output/SVG"], extensions: [],
  TeX: {extensions: ["AMSmath.js", "AMSsymbols.js"]},
  SVG: {useGlobalCache: false, useFontCache: true, font: "TeX", linebreaks: {automatic: false}},
  menuSettings: {zoom: "None"}
};
</script>
<script src="zota-math:mathjax/MathJax.js"></script>
<script src="zota-math:qwebchannel.js"></script>
<style>body { margin: 0; } #box { font-size: 100px; position: absolute; left: 0; top: 0; white-space: nowrap; }</style>
</head><body><div id="box"></div>
<script>
MathJax.Hub.Register.StartupHook("End", function () {
  new QWebChannel(qt.webChannelTransport, function (channel) {
    var bridge = channel.objects.bridge;
    bridge.renderRequested.connect(function (id, tex, display) {
      var box = document.getElementById("box");
      box.textContent = "";
      var script = document.createElement("script");
      script.type = display ? "math/tex; mode=display" : "math/tex";
      script.text = tex;
      box.appendChild(script);
      var marker = document.createElement("span");
      marker.style.display = "inline-block";
      marker.style.width = "0";
      marker.style.height = "0";
      box.appendChild(marker);
      MathJax.Hub.Queue(["Typeset", MathJax.Hub, box], function () {
        try {
          var jax = MathJax.Hub.getAllJax(box)[0];
          var svg = box.querySelector("svg");
          if (!jax || jax.texError || !svg) { bridge.deliver(id, false, "", 0, 0, 0); return; }
          var rect = svg.getBoundingClientRect();
          var depth = display ? 0 : Math.max(0, rect.bottom - marker.getBoundingClientRect().top);
          var copy = svg.cloneNode(true);
          copy.setAttribute("width", String(rect.width));
          copy.setAttribute("height", String(rect.height));
          copy.removeAttribute("style");
          copy.setAttribute("xmlns", "http://www.w3.org/2000/svg");
          copy.setAttribute("xmlns:xlink", "http://www.w3.org/1999/xlink");
          // The serializer names the link namespace afresh on every use; the SVG reader only knows "xlink:".
          var text = new XMLSerializer().serializeToString(copy)
              .replace(/ xmlns:ns\d+="http:\/\/www\.w3\.org\/1999\/xlink" ns\d+:href=/g, " xlink:href=");
          bridge.deliver(id, true, text, rect.width, rect.height, depth);
        } catch (e) {
          bridge.deliver(id, false, "", 0, 0, 0);
        }
      });
    });
    // The first typeset loads the input and output jax and the fonts; do it before taking formulas so
    // that their time limit measures the formula alone.
    var box = document.getElementById("box");
    var warm = document.createElement("script");
    warm.type = "math/tex";
    warm.text = "x^2";
    box.appendChild(warm);
    MathJax.Hub.Queue(["Typeset", MathJax.Hub, box], function () { box.textContent = ""; bridge.ready(); });
  });
});
</script>
</body></html>
)html";

// Has no slash after the colon, so its path() is exactly "page", the string requestStarted()
// compares with. The navigation handler compares with the same URL.
QUrl pageUrl() { return QUrl(QString::fromLatin1(mathPageScheme) + QStringLiteral(":page")); }

}  // namespace

MathPageSchemeHandler::MathPageSchemeHandler(QString mathJaxFolder, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), folder_(std::move(mathJaxFolder)) {}

// Maps a request path to a canonical file path, or to an empty string when refused.
// "mathjax/jax/a.js" becomes "jax/a.js" inside folder; "mathjax/../a.js" is refused for its ".."
// part.
QString MathPageSchemeHandler::fileForPath(const QString& folder, const QString& path) {
  static const QString prefix = QStringLiteral("mathjax/");
  if (!path.startsWith(prefix)) return {};
  const QString relative = path.mid(prefix.size());
  // QDir::filePath() returns an absolute path unchanged, so a leading slash would drop folder
  // altogether.
  if (relative.isEmpty() || relative.startsWith(u'/') || relative.contains(u'\\')) return {};
  const QStringList parts = relative.split(u'/');
  // split() keeps empty parts, so "a//b" and a trailing slash are refused here too.
  for (const QString& part : parts)
    if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral("..")) return {};
  // The package links some files elsewhere (fonts, shared scripts): the resolved file must still be one
  // of the package's own, under /usr/share.
  const QFileInfo info(QDir(folder).filePath(relative));
  // Follows symbolic links, and is empty when the file does not exist.
  const QString resolved = info.canonicalFilePath();
  if (resolved.isEmpty() || !QFileInfo(resolved).isFile()) return {};
  // The root is resolved as well; if folder were itself a link, its unresolved path would not be a
  // prefix of the resolved file.
  const QString root = QFileInfo(folder).canonicalFilePath();
  // Either place is enough. The added slash keeps a sibling such as "mathjax-old" from passing as
  // "mathjax".
  if (!resolved.startsWith(root + u'/') && !resolved.startsWith(QStringLiteral("/usr/share/"))) return {};
  return resolved;
}

// Picks the body by path: the built-in page, Qt's own web channel script, or a file of the MathJax
// folder. An unknown path, an unreadable file and an empty file all leave body empty and end as
// UrlNotFound.
void MathPageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QString path = job->requestUrl().path();
  QByteArray body;
  QByteArray type;
  if (path == QStringLiteral("page")) {
    body = QByteArray(kMathPage);
    type = "text/html";
  } else if (path == QStringLiteral("qwebchannel.js")) {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (file.open(QIODevice::ReadOnly)) body = file.readAll();
    type = "application/javascript";
  } else if (const QString file = fileForPath(folder_, path); !file.isEmpty()) {
    QFile source(file);
    if (source.open(QIODevice::ReadOnly)) body = source.readAll();
    // Judged by the resolved file, so for a link the target's suffix decides.
    type = file.endsWith(QStringLiteral(".js")) ? "application/javascript" : "application/octet-stream";
  }
  if (body.isEmpty()) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The reply is read after this function returns, so the buffer belongs to the job and lives as
  // long as it does.
  auto* buffer = new QBuffer(job);
  buffer->setData(body);
  job->reply(type, buffer);
}

// Sees the profile's requests whatever the page's own content policy says. data: stays open
// because that policy allows it too.
void MathRequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QString scheme = info.requestUrl().scheme();
  if (scheme != QLatin1String(mathPageScheme) && scheme != QStringLiteral("data")) info.block(true);
}

// Without MathJax.js no profile or page is created, and render() answers each formula through its
// no-page branch.
MathJaxFormulaEngine::MathJaxFormulaEngine(QObject* parent, QString mathJaxFolder) : FormulaEngine(parent) {
  if (!QFileInfo(QDir(mathJaxFolder).filePath(QStringLiteral("MathJax.js"))).isFile()) return;
  profile_ = createOffTheRecordProfile(this);
  // Registered after the engine started, so it runs before the engine's own shutdown routine.
  static bool releaseRegistered = false;
  // Post routines run in reverse order of registration. The static flag registers this one once
  // per process, however many engines are made.
  if (!std::exchange(releaseRegistered, true)) qAddPostRoutine(&FormulaRenderer::releaseSharedEngine);
  profile_->installUrlSchemeHandler(mathPageScheme, new MathPageSchemeHandler(mathJaxFolder, profile_));
  profile_->setUrlRequestInterceptor(new MathRequestGuard(profile_));
  // No parent, because the destructor must delete the page ahead of the profile.
  page_ = new WebEnginePage(profile_, {}, nullptr);
  page_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  page_->settings()->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
  // Admits just the main frame's load of the formula page; other addresses and all subframes are
  // turned down.
  page_->setNavigationHandler([](const QUrl& url, QWebEnginePage::NavigationType, bool isMainFrame) {
    return isMainFrame && url == pageUrl();
  });
  bridge_ = new MathPageBridge(this);
  channel_ = new QWebChannel(this);
  // The page's script looks the object up as channel.objects.bridge, so the name must match.
  channel_->registerObject(QStringLiteral("bridge"), bridge_);
  page_->setWebChannel(channel_);
  // ready_ is set and the list emptied before anything is emitted, so a slot that calls render()
  // goes straight to the page and does not alter the list being walked.
  connect(bridge_, &MathPageBridge::pageReady, this, [this] {
    ready_ = true;
    const auto waiting = std::exchange(waiting_, {});
    for (const auto& [id, tex, display] : waiting) {
      // Emitted at handover rather than on queueing, so the page's start-up does not count as
      // rendering time.
      emit renderStarted(id);
      // JavaScript numbers are doubles, which hold ids exactly up to 2^53.
      emit bridge_->renderRequested(static_cast<double>(id), tex, display);
    }
  });
  connect(bridge_, &MathPageBridge::answered, this,
          [this](double id, bool ok, const QString& svg, double width, double height, double depth) {
            // Sizes are for a 100 px font: a width of 250 means 2.5 em, or 37.5 px in 15 px text.
            // Depth is the part below the baseline, and 0 for display formulas.
            emit rendered(static_cast<quint64>(id), RenderedFormula{ok, svg.toUtf8(), width, height, depth});
          });
  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    if (ok) return;
    // Without its page every formula fails at once instead of waiting out the time limit.
    const auto waiting = std::exchange(waiting_, {});
    delete page_;
    // A null page_ sends later render() calls down the failure branch.
    page_ = nullptr;
    for (const auto& entry : waiting) emit rendered(std::get<0>(entry), RenderedFormula{});
  });
  // Loading comes last, once the scheme handler, channel and connections it relies on are in
  // place.
  page_->load(pageUrl());
}

std::unique_ptr<FormulaEngine> makeMathJaxFormulaEngine(QObject* parent) {
  return std::make_unique<MathJaxFormulaEngine>(parent);
}

// The profile is a child, deleted by the QObject destructor after this body has run.
MathJaxFormulaEngine::~MathJaxFormulaEngine() {
  // The page goes before its profile.
  delete page_;
}

// Each call takes one of three ways: fail when there is no page, wait until the page is ready, or
// go to the page now.
void MathJaxFormulaEngine::render(quint64 id, const QString& tex, bool display) {
  if (!page_) {
    // Queued so that the failure arrives after render() has returned, as a real answer would; it
    // is dropped if the engine is destroyed first.
    QMetaObject::invokeMethod(this, [this, id] { emit rendered(id, RenderedFormula{}); }, Qt::QueuedConnection);
    return;
  }
  if (!ready_) {
    waiting_.append({id, tex, display});
    return;
  }
  emit renderStarted(id);
  emit bridge_->renderRequested(static_cast<double>(id), tex, display);
}

}  // namespace zota

#include "moc_mathjax_formula_engine.cpp"
