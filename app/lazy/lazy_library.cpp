#include "app/lazy/lazy_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zota {
namespace {

struct OpenHook {
  const char* soname = nullptr;
  void (*hook)() = nullptr;
};

// Few: one per library that needs set-up before its first use.
constexpr int kMaxOpenHooks = 4;
OpenHook openHooks[kMaxOpenHooks];
std::mutex openHooksLock;

void (*openHookOf(const char* soname))() {
  const std::lock_guard<std::mutex> locked(openHooksLock);
  for (const OpenHook& entry : openHooks) {
    if (entry.soname && std::strcmp(entry.soname, soname) == 0) return entry.hook;
  }
  return nullptr;
}

// Every lazy library of this image or module, put there by its generated stubs.
extern "C" LazyLibrary* const __start_zota_lazy_libraries[];
extern "C" LazyLibrary* const __stop_zota_lazy_libraries[];

// The library's objects must bind to the image's copies, which are found only in the global scope: the
// image joins it before the first library opens. Its own symbols are few (the entries and the copies).
void joinGlobalScope() {
  static std::once_flag joined;
  std::call_once(joined, [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&joinGlobalScope), &info) == 0 || !info.dli_fname) return;
    // Only raises the flags of the object already loaded; the handle's reference is kept on purpose.
    if (!dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL)) {
      std::fprintf(stderr, "zota: cannot share the image's symbols: %s\n", dlerror());
      std::abort();
    }
  });
}

void copyObjects(LazyLibrary& library, void* loaded) {
  for (unsigned i = 0; i < library.objectCount; ++i) {
    const char* name = library.objectNames + library.objectOffsets[i];
    // A handle's lookup stays among the library and what it needs, so this is the library's own.
    const void* original = dlsym(loaded, name);
    if (!original) {
      std::fprintf(stderr, "zota: %s has no %s\n", library.soname, name);
      std::abort();
    }
    if (original != library.objects[i].copy) std::memcpy(library.objects[i].copy, original, library.objects[i].size);
  }
}

// After a library opened, every lazy library now loaded (itself or one it needs: the web engine's widgets
// bring its core) gets its objects' bytes copied in and its hook run, once each, before the call that
// opened it goes on.
void announceLoadedLibraries() {
  for (LazyLibrary* const* entry = __start_zota_lazy_libraries; entry != __stop_zota_lazy_libraries; ++entry) {
    LazyLibrary& library = **entry;
    if (library.announced.load(std::memory_order_acquire)) continue;
    void* loaded = dlopen(library.soname, RTLD_NOW | RTLD_NOLOAD);
    if (!loaded) continue;
    std::call_once(library.copied, [&library, loaded] { copyObjects(library, loaded); });
    dlclose(loaded);
    // The hook's own calls into the library come back here and find it announced.
    if (!library.announced.exchange(true)) {
      if (void (*hook)() = openHookOf(library.soname)) hook();
    }
  }
}

}  // namespace

void runWhenLazyLibraryOpens(const char* soname, void (*hook)()) {
  const std::lock_guard<std::mutex> locked(openHooksLock);
  for (OpenHook& entry : openHooks) {
    if (!entry.soname || std::strcmp(entry.soname, soname) == 0) {
      entry = {soname, hook};
      return;
    }
  }
  std::fprintf(stderr, "zota: too many hooks for lazy libraries\n");
  std::abort();
}

void* resolveLazySymbol(LazyLibrary& library, unsigned index) {
  std::call_once(library.opened, [&library] {
    joinGlobalScope();
    library.handle = dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
    if (library.handle) return;
    std::fprintf(stderr, "zota: cannot load %s: %s\n", library.soname, dlerror());
    std::abort();
  });
  // Outside call_once: a hook's own calls into its library come back here and must find it open.
  announceLoadedLibraries();
  const char* name = library.names + library.offsets[index];
  void* address = dlsym(library.handle, name);
  if (!address) {
    std::fprintf(stderr, "zota: %s has no %s\n", library.soname, name);
    std::abort();
  }
  __atomic_store_n(&library.slots[index], address, __ATOMIC_RELEASE);
  return address;
}

void* lazyFunctionAddress(void* address) {
  const char* at = static_cast<const char*>(address);
  for (LazyLibrary* const* entry = __start_zota_lazy_libraries; entry != __stop_zota_lazy_libraries; ++entry) {
    LazyLibrary& library = **entry;
    if (library.stubCount == 0 || at < library.stubs || at >= library.stubs + library.stubOffsets[library.stubCount]) {
      continue;
    }
    const unsigned offset = unsigned(at - library.stubs);
    const unsigned* end = library.stubOffsets + library.stubCount;
    const unsigned* found = std::lower_bound(library.stubOffsets, end, offset);
    if (found == end || *found != offset) return address;  // inside a stub, not its start
    return resolveLazySymbol(library, unsigned(found - library.stubOffsets));
  }
  return address;
}

}  // namespace zota
