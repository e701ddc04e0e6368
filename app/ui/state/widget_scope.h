// Scopes: how a widget finds the nearest provider of a value or a service above it.
//
// A provider is a widget that carries a value for its whole subtree (provideScope); lookups walk from the
// asking widget through its parent widgets, then fall back to the application-wide provider
// (provideApplicationScope), if any. Windows opened over another window (dialogs, sheets as child
// windows) see their parent window's scopes, since the walk follows parentWidget().
//
// Values (AppText, theme marks, accessibility features) are copied into the provider; services are
// QObjects held weakly (provideServiceScope / serviceScopeOf): a provider never keeps a service alive, and a
// destroyed service reads as absent.
//
// Providing a value does not tell anyone: each kind of scope pairs its setter with the one event that its
// widgets follow (language: QEvent::LanguageChange, app_text_scope.h; theme: QEvent::StyleChange,
// app_theme.h). UI thread only.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>
#include <type_traits>

namespace zota {
namespace scope_detail {

QVariant nearestValue(const QWidget* context, const QByteArray& key, bool includeApplication);
void setValue(QObject* provider, const QByteArray& key, const QVariant& value);

template <typename T>
QByteArray valueKey() {
  return QByteArray("zotaScope.") + QMetaType::fromType<T>().name();
}
template <typename T>
QByteArray serviceKey() {
  return QByteArray("zotaService.") + T::staticMetaObject.className();
}

}  // namespace scope_detail

// Makes `provider` the nearest scope of T for its subtree (replacing an earlier value it carried).
template <typename T>
void provideScope(QWidget* provider, const T& value) {
  scope_detail::setValue(provider, scope_detail::valueKey<T>(), QVariant::fromValue(value));
}
// Removes the provider's own value; its subtree then sees the next provider above.
template <typename T>
void withdrawScope(QWidget* provider) {
  scope_detail::setValue(provider, scope_detail::valueKey<T>(), QVariant());
}
// The value every widget without a nearer provider sees (held by the application object).
template <typename T>
void provideApplicationScope(const T& value) {
  scope_detail::setValue(QCoreApplication::instance(), scope_detail::valueKey<T>(), QVariant::fromValue(value));
}
template <typename T>
void withdrawApplicationScope() {
  scope_detail::setValue(QCoreApplication::instance(), scope_detail::valueKey<T>(), QVariant());
}

// The value of the nearest provider at or above `context`, else the application-wide value, else none.
template <typename T>
std::optional<T> scopeOf(const QWidget* context) {
  const QVariant value = scope_detail::nearestValue(context, scope_detail::valueKey<T>(), true);
  if (!value.isValid()) return std::nullopt;
  return value.template value<T>();
}
// Only widget providers, without the application-wide fallback.
template <typename T>
std::optional<T> localScopeOf(const QWidget* context) {
  const QVariant value = scope_detail::nearestValue(context, scope_detail::valueKey<T>(), false);
  if (!value.isValid()) return std::nullopt;
  return value.template value<T>();
}

// Services: weakly held QObjects, looked up by their class (T must have Q_OBJECT).
template <typename T>
void provideServiceScope(QWidget* provider, T* service) {
  static_assert(std::is_base_of_v<QObject, T>);
  scope_detail::setValue(provider, scope_detail::serviceKey<T>(),
                         service ? QVariant::fromValue(QPointer<QObject>(service)) : QVariant());
}
template <typename T>
void provideApplicationServiceScope(T* service) {
  static_assert(std::is_base_of_v<QObject, T>);
  scope_detail::setValue(QCoreApplication::instance(), scope_detail::serviceKey<T>(),
                         service ? QVariant::fromValue(QPointer<QObject>(service)) : QVariant());
}
// The service of the nearest provider; nullptr when there is none or the nearest one's service is gone.
template <typename T>
T* serviceScopeOf(const QWidget* context) {
  const QVariant value = scope_detail::nearestValue(context, scope_detail::serviceKey<T>(), true);
  if (!value.isValid()) return nullptr;
  return qobject_cast<T*>(value.template value<QPointer<QObject>>().data());
}

}  // namespace zota
