// The libraries the app image opens on first use: a module linked like the image names none of them, loading
// it loads none, and calls from several threads at once each get the real functions.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const char* const kLazyLibraries[] = {"libetpan.so.20", "libzip.so.4", "libcrypto.so.3", "libssl.so.3",
                                      "libpoppler-qt6.so.3"};

bool isLoaded(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

TEST(LazyLibraries, AreLoadedAtTheFirstCallAndAnswerEveryThread) {
  for (const char* library : kLazyLibraries) ASSERT_FALSE(isLoaded(library)) << library << " loaded by the test itself";
  void* module = dlopen(ZOTA_LAZY_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  for (const char* library : kLazyLibraries) EXPECT_FALSE(isLoaded(library)) << library << " loaded with the module";
  auto* callEach = reinterpret_cast<int (*)()>(dlsym(module, "zota_lazy_test_call_each"));
  ASSERT_NE(callEach, nullptr);

  // Every thread's first call races the others into the stubs' first resolution.
  std::atomic<bool> go{false};
  std::vector<int> answers(8, 0);
  std::vector<std::thread> threads;
  for (int& answer : answers) {
    threads.emplace_back([&go, &answer, callEach] {
      while (!go.load()) std::this_thread::yield();
      answer = callEach();
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  for (int answer : answers) EXPECT_EQ(answer, 31);
  for (const char* library : kLazyLibraries) EXPECT_TRUE(isLoaded(library)) << library;
  EXPECT_EQ(callEach(), 31);
}

}  // namespace
