#include "embedding/engine.h"

#include "embedding/messenger_pair.h"
#include "embedding/view_controller.h"

#include <QApplication>
#include <QFile>
#include <QMetaObject>
#include <QStyle>

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <optional>

namespace zota::embedding {
namespace {

struct LoadedImage {
  AppMainEntry main = nullptr;
};

// Images stay loaded for the life of the process: code and objects from them may still be
// referenced (static data, queued calls) after any one engine has ended.
std::map<QString, LoadedImage>& loadedImages() {
  static std::map<QString, LoadedImage> images;
  return images;
}

std::optional<LoadedImage> loadImage(const QString& path) {
  auto& images = loadedImages();
  if (auto it = images.find(path); it != images.end()) return it->second;
  const QByteArray file = QFile::encodeName(path);
  if (!QFile::exists(path)) {
    std::fprintf(stderr, "zota: app image %s not found\n", file.constData());
    return std::nullopt;
  }
  void* handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "zota: cannot load app image %s: %s\n", file.constData(), dlerror());
    return std::nullopt;
  }
  auto early = reinterpret_cast<AppEarlyEntry>(dlsym(handle, appEarlyEntrySymbol));
  auto main = reinterpret_cast<AppMainEntry>(dlsym(handle, appMainEntrySymbol));
  if (!early || !main) {
    std::fprintf(stderr, "zota: app image %s lacks the entry %s\n", file.constData(),
                 early ? appMainEntrySymbol : appEarlyEntrySymbol);
    dlclose(handle);
    return std::nullopt;
  }
  early();
  LoadedImage image{main};
  images.emplace(path, image);
  return image;
}

}  // namespace

class Engine::Private final : public AppHost {
 public:
  Private(Engine* engine, const EngineProject& project, EngineView* view)
      : engine_(engine), project_(project), view_(view) {}

  ~Private() override {
    // The app's widgets may hold channels on our messenger; they go first.
    delete root_.data();
    registrars_.clear();
    services_ = PluginServices();
  }

  const std::vector<std::string>& entryArguments() const override { return project_.entryArguments(); }
  BinaryMessenger* messenger() override { return messengers_.appEnd(); }
  const PluginServices& services() const override { return services_; }
  QString assetsPath() const override { return project_.assetsPath(); }

  void attachRootView(QWidget* root) override {
    if (root_ && root_ != root) delete root_.data();
    root_ = root;
    if (view_) view_->setRootView(root);
  }

  QObject* lifetime() override { return engine_; }

  void frameRendered() {
    if (!nextFrame_) return;
    auto callback = std::exchange(nextFrame_, nullptr);
    callback();
  }

  Engine* engine_;
  EngineProject project_;
  QPointer<EngineView> view_;
  // Declared before what uses it, so it is destroyed last.
  MessengerPair messengers_;
  PluginServices services_;
  std::map<std::string, std::unique_ptr<PluginRegistrar>> registrars_;
  QPointer<QWidget> root_;
  std::function<void()> nextFrame_;
  std::optional<bool> ran_;
};

bool Engine::preloadAppImage(const EngineProject& project) {
  return loadImage(project.appImagePath()).has_value();
}

Engine::Engine(const EngineProject& project, EngineView* view)
    : d(std::make_unique<Private>(this, project, view)) {
  if (view) connect(view, &EngineView::frameRendered, this, [this] { d->frameRendered(); });
}

Engine::~Engine() = default;

bool Engine::run() {
  if (d->ran_) return *d->ran_;
  auto image = loadImage(d->project_.appImagePath());
  d->ran_ = image.has_value();
  if (!image) return false;
  // Queued, so plug-ins registered right after the engine was made are published before the app runs.
  QMetaObject::invokeMethod(
      this, [this, main = image->main] { main(d.get()); }, Qt::QueuedConnection);
  return true;
}

BinaryMessenger* Engine::messenger() { return d->messengers_.nativeEnd(); }

PluginRegistrar* Engine::registrarForPlugin(const std::string& name) {
  auto& registrar = d->registrars_[name];
  if (!registrar) registrar = std::make_unique<PluginRegistrar>(name, messenger(), &d->services_);
  return registrar.get();
}

const PluginServices& Engine::services() const { return d->services_; }

void Engine::setNextFrameCallback(std::function<void()> callback) { d->nextFrame_ = std::move(callback); }

void Engine::reloadSystemFonts() {
  QWidget* root = d->root_.data();
  if (!root) return;
  QStyle* style = root->style();
  const auto widgets = root->findChildren<QWidget*>();
  for (QWidget* widget : widgets) {
    style->unpolish(widget);
    style->polish(widget);
    widget->updateGeometry();
  }
  style->unpolish(root);
  style->polish(root);
  root->updateGeometry();
  if (d->view_) d->view_->scheduleFrame();
}

}  // namespace zota::embedding

#include "moc_engine.cpp"
