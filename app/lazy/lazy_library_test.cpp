// The libraries the app image opens on first use: a module linked like the image names none of them, loading
// it loads none, and calls from several threads at once each get the real functions. A hook set for one of
// them runs once, with the library open, before the first call into it returns, and may call into it.
#include "app/base/loaded_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace {

const char* const kLazyLibraries[] = {"libetpan.so.20", "libzip.so.4", "libcrypto.so.3", "libssl.so.3",
                                      "libpoppler-qt6.so.3"};

// A library stays open once a case opened it, and what each case checks starts from a process that opened
// none (as the app's own start does): each case runs in a child process of its own, so the program passes
// whole, in any order.
void inFreshProcess(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    body();
    std::fflush(nullptr);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed in its own process (above): " << status;
}


// What the hook for libzip saw.
std::atomic<int> zipHookRuns{0};
std::atomic<bool> zipOpenInHook{false};
std::atomic<bool> zipAnsweredInHook{false};
const char* (*zipVersion)() = nullptr;

void onZipOpened() {
  zipHookRuns.fetch_add(1);
  zipOpenInHook = zota::isLibraryLoaded("libzip.so.4");
  const char* version = zipVersion();
  zipAnsweredInHook = version && *version;
}

TEST(LazyLibraries, AreLoadedAtTheFirstCallAndAnswerEveryThread) {
  inFreshProcess([] {
    for (const char* library : kLazyLibraries) ASSERT_FALSE(zota::isLibraryLoaded(library)) << library << " loaded by the test itself";
    void* module = dlopen(ZOTA_LAZY_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    for (const char* library : kLazyLibraries) EXPECT_FALSE(zota::isLibraryLoaded(library)) << library << " loaded with the module";
    auto* callEach = reinterpret_cast<int (*)()>(dlsym(module, "zota_lazy_test_call_each"));
    ASSERT_NE(callEach, nullptr);
    auto* whenOpens = reinterpret_cast<void (*)(const char*, void (*)())>(dlsym(module, "zota_lazy_test_when_opens"));
    zipVersion = reinterpret_cast<const char* (*)()>(dlsym(module, "zota_lazy_test_zip_version"));
    ASSERT_NE(whenOpens, nullptr);
    ASSERT_NE(zipVersion, nullptr);
    whenOpens("libzip.so.4", &onZipOpened);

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
    for (const char* library : kLazyLibraries) EXPECT_TRUE(zota::isLibraryLoaded(library)) << library;
    EXPECT_EQ(callEach(), 31);
    EXPECT_EQ(zipHookRuns.load(), 1);
    EXPECT_TRUE(zipOpenInHook);
    EXPECT_TRUE(zipAnsweredInHook);
  });
}

std::atomic<int> coreHookRuns{0};
std::atomic<bool> coreOpenInHook{false};

void onCoreOpened() {
  coreHookRuns.fetch_add(1);
  coreOpenInHook = zota::isLibraryLoaded("libQt6WebEngineCore.so.6");
}

// The core's hook must come before anything can use the core, also when the core only came with the widgets.
TEST(LazyLibraries, AHookRunsWhenItsLibraryComesWithAnother) {
  inFreshProcess([] {
    void* module = dlopen(ZOTA_LAZY_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto* whenOpens = reinterpret_cast<void (*)(const char*, void (*)())>(dlsym(module, "zota_lazy_test_when_opens"));
    auto* openWidgets = reinterpret_cast<bool (*)()>(dlsym(module, "zota_lazy_test_open_web_widgets"));
    ASSERT_NE(whenOpens, nullptr);
    ASSERT_NE(openWidgets, nullptr);
    whenOpens("libQt6WebEngineCore.so.6", &onCoreOpened);
    ASSERT_FALSE(zota::isLibraryLoaded("libQt6WebEngineCore.so.6"));
    EXPECT_TRUE(openWidgets());
    EXPECT_EQ(coreHookRuns.load(), 1);
    EXPECT_TRUE(coreOpenInHook);
    EXPECT_TRUE(openWidgets());
    EXPECT_EQ(coreHookRuns.load(), 1);
  });
}

// The engine's opening hook registers the schemes, and the first registration opens the engine: the inner
// call must return, not wait for the outer one.
TEST(LazyLibraries, TheSchemeRegistrationThatOpensTheEngineFinishes) {
  inFreshProcess([] {
    void* module = dlopen(ZOTA_LAZY_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto* registerSchemes = reinterpret_cast<bool (*)()>(dlsym(module, "zota_lazy_test_register_schemes_as_the_image_does"));
    ASSERT_NE(registerSchemes, nullptr);
    std::future<bool> registered = std::async(std::launch::async, registerSchemes);
    if (registered.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      std::fprintf(stderr, "the scheme registration never returned\n");
      std::_Exit(1);  // the waiting thread cannot be joined
    }
    EXPECT_TRUE(registered.get());
  });
}

TEST(LazyLibraries, SignalsNamedByTheModulesAddressConnect) {
  inFreshProcess([] {
    void* module = dlopen(ZOTA_LAZY_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto* connectSignal = reinterpret_cast<int (*)()>(dlsym(module, "zota_lazy_test_connect_signal"));
    ASSERT_NE(connectSignal, nullptr);
    EXPECT_EQ(connectSignal(), 15);
  });
}

TEST(LazyLibraries, ShareTheirClassesObjectsWithTheModule) {
  inFreshProcess([] {
    void* module = dlopen(ZOTA_LAZY_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto* subclassObjects = reinterpret_cast<int (*)()>(dlsym(module, "zota_lazy_test_subclass_objects"));
    ASSERT_NE(subclassObjects, nullptr);
    EXPECT_FALSE(zota::isLibraryLoaded("libQt6WebEngineCore.so.6"));
    EXPECT_EQ(subclassObjects(), 7);
    EXPECT_TRUE(zota::isLibraryLoaded("libQt6WebEngineCore.so.6"));
  });
}

}  // namespace
