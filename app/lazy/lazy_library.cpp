#include "app/lazy/lazy_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace zota {

void* resolveLazySymbol(LazyLibrary& library, unsigned index) {
  std::call_once(library.opened, [&library] {
    library.handle = dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
    if (library.handle) return;
    std::fprintf(stderr, "zota: cannot load %s: %s\n", library.soname, dlerror());
    std::abort();
  });
  const char* name = library.names + library.offsets[index];
  void* address = dlsym(library.handle, name);
  if (!address) {
    std::fprintf(stderr, "zota: %s has no %s\n", library.soname, name);
    std::abort();
  }
  __atomic_store_n(&library.slots[index], address, __ATOMIC_RELEASE);
  return address;
}

}  // namespace zota
