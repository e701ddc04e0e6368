// Qt finds a signal named by a member function pointer by comparing it with the addresses the sender's
// meta-object holds, which are the library's own. The image names a lazy library's functions by their
// stubs, so its calls that pass such a pointer go through these wrappers (linked with --wrap), which hand
// Qt the library's address instead. Slots stay as they are: Qt compares a slot only with the image's own
// pointer to it, kept in the connection.
#include "app/lazy/lazy_library.h"

#include <QMetaMethod>
#include <QObject>

namespace {

// A member function pointer as the Itanium C++ ABI lays it out: the function's address (odd for a virtual
// one, which names a vtable slot and is left alone) and the adjustment of `this`.
struct MemberPointer {
  void* function;
  void* adjustment;
};

void** withLibraryAddress(void** pointer, MemberPointer& copy) {
  if (!pointer) return pointer;
  copy = *reinterpret_cast<MemberPointer*>(pointer);
  if ((reinterpret_cast<quintptr>(copy.function) & 1) == 0) copy.function = zota::lazyFunctionAddress(copy.function);
  return reinterpret_cast<void**>(&copy);
}

}  // namespace

extern "C" {

QMetaObject::Connection __real__ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject(
    const QObject* sender, void** signal, const QObject* receiver, void** slot, QtPrivate::QSlotObjectBase* slotObject,
    Qt::ConnectionType type, const int* types, const QMetaObject* senderMetaObject);
bool __real__ZN7QObject14disconnectImplEPKS_PPvS1_S3_PK11QMetaObject(const QObject* sender, void** signal,
                                                                      const QObject* receiver, void** slot,
                                                                      const QMetaObject* senderMetaObject);
QMetaMethod __real__ZN11QMetaMethod14fromSignalImplEPK11QMetaObjectPPv(const QMetaObject* metaObject, void** signal);

__attribute__((visibility("hidden"))) QMetaObject::Connection
__wrap__ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject(
    const QObject* sender, void** signal, const QObject* receiver, void** slot, QtPrivate::QSlotObjectBase* slotObject,
    Qt::ConnectionType type, const int* types, const QMetaObject* senderMetaObject) {
  MemberPointer signalCopy{};
  return __real__ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject(
      sender, withLibraryAddress(signal, signalCopy), receiver, slot, slotObject, type, types, senderMetaObject);
}

__attribute__((visibility("hidden"))) bool __wrap__ZN7QObject14disconnectImplEPKS_PPvS1_S3_PK11QMetaObject(
    const QObject* sender, void** signal, const QObject* receiver, void** slot, const QMetaObject* senderMetaObject) {
  MemberPointer signalCopy{};
  return __real__ZN7QObject14disconnectImplEPKS_PPvS1_S3_PK11QMetaObject(sender, withLibraryAddress(signal, signalCopy),
                                                                         receiver, slot, senderMetaObject);
}

__attribute__((visibility("hidden"))) QMetaMethod __wrap__ZN11QMetaMethod14fromSignalImplEPK11QMetaObjectPPv(
    const QMetaObject* metaObject, void** signal) {
  MemberPointer signalCopy{};
  return __real__ZN11QMetaMethod14fromSignalImplEPK11QMetaObjectPPv(metaObject, withLibraryAddress(signal, signalCopy));
}

}  // extern "C"
