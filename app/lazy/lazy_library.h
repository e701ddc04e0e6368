// A shared library the app image calls through its own generated stubs, so that the library and everything
// it needs is loaded at the first call of one of its functions instead of with the image. The first frame
// needs none of these libraries (mail, PDF, ZIP, OpenSSL, the web engine); their load and relocation time
// went before it.
#pragma once

#include <atomic>
#include <mutex>

namespace zota {

// The image's copy of one object the library exports; the library binds to it instead of its own.
struct LazyObject {
  void* copy;
  unsigned long size;
};

struct LazyLibrary {
  const char* soname;
  const char* names;  // the stubs' names one after another, each ended by a NUL
  const unsigned* offsets;
  void** slots;  // each stub jumps through its slot
  const char* objectNames;  // as `names`, for `objects`
  const unsigned* objectOffsets;
  const LazyObject* objects;
  unsigned objectCount;
  const char* stubs;  // the first stub; each stub's start lies `stubOffsets[i]` after it
  const unsigned* stubOffsets;  // ascending, one more than stubs: the end of the last
  unsigned stubCount;
  void* handle = nullptr;
  std::once_flag opened;
  std::once_flag copied;
  std::atomic<bool> announced{false};  // objects copied in and hook run
};

// Runs `hook` once, when the library named `soname` is opened by its first call or comes with another lazy
// library's opening: on the thread that made that call, before the call goes on, so the hook comes before
// every use of the library through the stubs.
// The hook may call into the library itself. A thread that calls in while the hook runs does not wait for
// it: give a hook only to a library used from one thread. Set it before the library can be opened.
void runWhenLazyLibraryOpens(const char* soname, void (*hook)());

// Opens the library once (any thread), looks up the stub's function and puts it into its slot. A library
// or function that cannot be found ends the process with its name: the image cannot run without it.
void* resolveLazySymbol(LazyLibrary& library, unsigned index);

// The library's own address of a function the image names by its stub, opening the library if need be;
// any other address as it is. Qt tells signals apart by address, and the library's meta-object knows only
// its own.
void* lazyFunctionAddress(void* address);

}  // namespace zota
