// What the assistant knows of the screen the user is looking at: screens register a provider that
// describes their page, and the assistant asks the registry when it needs the context.
//
// A registration ends once: unregister() on it (or its destruction) removes the provider and notifies;
// a second call does nothing. The registry is found through the assistant scope above a screen and may
// be absent. Never notifies once disposed. UI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace zota {

struct AssistantPageContext {
  QString pageType;
  QString title;
  QString selectedItem;
  QString summary;

  friend bool operator==(const AssistantPageContext&, const AssistantPageContext&) = default;
};

using AssistantScreenContextProvider = std::function<AssistantPageContext()>;

class AssistantScreenContextRegistry;

class ScreenContextRegistration {
 public:
  ScreenContextRegistration(AssistantScreenContextRegistry* registry, int id);
  ~ScreenContextRegistration();
  ScreenContextRegistration(const ScreenContextRegistration&) = delete;
  ScreenContextRegistration& operator=(const ScreenContextRegistration&) = delete;

  AssistantScreenContextRegistry* registry() const { return registry_; }
  bool isAttached() const { return attached_; }
  void unregister();

 private:
  QPointer<AssistantScreenContextRegistry> registry_;
  int id_;
  bool attached_ = true;
};

class AssistantScreenContextRegistry : public QObject {
  Q_OBJECT

 public:
  explicit AssistantScreenContextRegistry(QObject* parent = nullptr);

  std::unique_ptr<ScreenContextRegistration> registerScreenContext(AssistantScreenContextProvider provider);
  // The providers' contexts, oldest registration first.
  std::vector<AssistantPageContext> currentContexts() const;
  bool isEmpty() const { return providers_.empty(); }

  void dispose() { disposed_ = true; }
  bool isDisposed() const { return disposed_; }

 signals:
  void changed();

 private:
  friend class ScreenContextRegistration;
  void remove(int id);
  void notify();

  int nextId_ = 1;
  std::map<int, AssistantScreenContextProvider> providers_;
  bool disposed_ = false;
};

}  // namespace zota
