/*
 * Runs the screen context registry with small lambda providers and checks what its two collectors
 * return: collectOnScreenItems, which answers at once, and collectMailItemsForAssistant, a
 * coroutine that can wait for a provider's laterItems. The table tests build a fresh registry per
 * row and keep the registrations alive while they collect. The other tests end registrations, or
 * the registry itself, and check what is still reported. GoingScreen supplies a load that stays
 * suspended until its latch opens, so a test can decide what happens during the wait.
 */
#include "app/ui/app_state/assistant_screen_context_registry.h"

#include "app/base/async_latch.h"
#include "app/base/iso_time.h"
#include "testing/coroutine_runner.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace zota {
namespace {

using Items = QList<AssistantSnapshotMailSummary>;

Instant registryTestTime(const char16_t* text) { return parseIsoInstant(QString::fromUtf16(text)); }

// All items share one fixed time and, by default, one sender and subject, so a test makes two
// items equal or different just by the fields it passes.
AssistantSnapshotMailSummary registryItem(qint64 uid, QString folder, std::optional<qint64> validity,
                                          QString subject = QStringLiteral("通知"),
                                          QString email = QStringLiteral("a@zota.edu.cn")) {
  AssistantSnapshotMailSummary item;
  item.uid = uid;
  item.folder = std::move(folder);
  item.mailboxUidValidity = validity;
  item.senderEmail = std::move(email);
  item.subject = std::move(subject);
  item.receivedAt = registryTestTime(u"2026-03-02T08:00:00Z");
  return item;
}

// Uids run from first up to but not including first + count: inboxItems(5, 2) gives 5 and 6, with
// the identities "inbox:7:5" and "inbox:7:6".
Items inboxItems(qint64 first, qint64 count) {
  Items items;
  for (qint64 uid = first; uid < first + count; ++uid) items.push_back(registryItem(uid, "inbox", 7));
  return items;
}

// The lambda keeps only the pointer, so the text must outlive the provider; the callers pass
// string literals.
ScreenContextProvider pageProvider(const char* type) {
  return {.page = [type] { return AssistantPageContext{type, type, {}, {}, {}}; }};
}

// Each callback that is set throws, so a single provider tests the failure path of page, items and
// selected mail together.
ScreenContextProvider throwingProvider() {
  return {
      .page = []() -> std::optional<AssistantPageContext> { throw std::runtime_error("page"); },
      .items = []() -> Items { throw std::runtime_error("items"); },
      .laterItems = nullptr,
      .selectedMail = []() -> std::optional<AssistantSnapshotSelectedMail> { throw std::runtime_error("mail"); },
  };
}

ScreenContextProvider mailProvider(qint64 uid) {
  return {.selectedMail = [uid] {
    AssistantSnapshotSelectedMail mail;
    mail.uid = uid;
    return std::optional(mail);
  }};
}

// Page and selected mail are each taken from the latest provider that yields one, independently of
// each other, while items add up over the providers. In the selected mail row the page comes from
// the second provider and the mail from the third.
TEST(ScreenContextRegistryTest, TheLastProviderThatGivesSomethingSpeaks) {
  struct Row {
    const char* name;
    std::vector<ScreenContextProvider> providers;
    std::optional<QString> page;
    std::optional<qint64> selectedUid;
    qsizetype itemCount;
  };
  // In the throwing row the page, uid 3 and the two items come from the three providers before the
  // failing one. In the last row two lists of 20 make 40 items, cut to 24.
  const Row rows[] = {
      {"nothing registered", {}, std::nullopt, std::nullopt, 0},
      {"later registration last", {pageProvider("home"), pageProvider("mail_detail")}, "mail_detail", std::nullopt, 0},
      {"a throwing provider hides nothing earlier",
       {pageProvider("home"), mailProvider(3), ScreenContextProvider{.items = [] { return inboxItems(1, 2); }},
        throwingProvider()},
       "home", 3, 2},
      {"a provider without a page keeps the earlier page",
       {pageProvider("home"), ScreenContextProvider{.page = [] { return std::optional<AssistantPageContext>(); }}},
       "home", std::nullopt, 0},
      {"the last selected mail wins", {mailProvider(1), pageProvider("x"), mailProvider(2)}, "x", 2, 0},
      {"items appended and cut",
       {ScreenContextProvider{.items = [] { return inboxItems(1, 20); }},
        ScreenContextProvider{.items = [] { return inboxItems(100, 20); }}},
       std::nullopt, std::nullopt, 24},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AssistantScreenContextRegistry registry;
    // Destroying a registration withdraws its provider, so the vector has to live until the
    // snapshot is taken.
    std::vector<std::unique_ptr<ScreenContextRegistration>> registrations;
    for (const ScreenContextProvider& provider : row.providers) registrations.push_back(registry.registerScreenContext(provider));
    const ScreenContextSnapshot snapshot = collectOnScreenItems(registry);
    // An absent page or mail becomes nullopt here, so it can be compared with the row without
    // dereferencing it.
    EXPECT_EQ(snapshot.page ? std::optional(snapshot.page->pageType) : std::nullopt, row.page);
    EXPECT_EQ(snapshot.selectedMail ? std::optional(snapshot.selectedMail->uid) : std::nullopt, row.selectedUid);
    EXPECT_EQ(snapshot.items.size(), row.itemCount);
  }
}

TEST(ScreenContextRegistryTest, TheEarlierPageComesBackAndRemovalNotifiesOnce) {
  AssistantScreenContextRegistry registry;
  QSignalSpy changes(&registry, &AssistantScreenContextRegistry::changed);
  auto home = registry.registerScreenContext(pageProvider("home"));
  auto reader = registry.registerScreenContext(pageProvider("mail_detail"));
  EXPECT_EQ(changes.count(), 2);
  EXPECT_EQ(collectOnScreenItems(registry).page->pageType, "mail_detail");
  // Two registrations gave two signals and the first unregister() gives the third. The second call
  // and the destruction find nothing left to remove and add none.
  reader->unregister();
  reader->unregister();
  reader.reset();
  EXPECT_EQ(changes.count(), 3);
  EXPECT_EQ(collectOnScreenItems(registry).page->pageType, "home");
  // A newer screen registers after the one that stayed, so it is the page again.
  auto again = registry.registerScreenContext(pageProvider("course"));
  EXPECT_EQ(collectOnScreenItems(registry).page->pageType, "course");
  // Handles follow registration order: home keeps the lower one, although a provider was removed
  // and another added after it.
  EXPECT_EQ(registry.handles().size(), 2u);
  EXPECT_LT(registry.handles()[0], registry.handles()[1]);

  // The count of 4 below is three registrations and one removal. Dispose stops the signal but not
  // the removal: home still leaves, and the course provider is the one that remains.
  registry.dispose();
  home.reset();
  EXPECT_EQ(changes.count(), 4);  // disposed: removed, but nobody told
  EXPECT_EQ(registry.providerCount(), 1);
}

TEST(ScreenContextRegistryTest, ARegistrationOutlivingItsRegistryEndsQuietly) {
  auto registry = std::make_unique<AssistantScreenContextRegistry>();
  auto registration = registry->registerScreenContext(pageProvider("home"));
  // The registry goes before its registration here. The registration must see its registry pointer
  // turn null, so that unregister() has nothing to reach into.
  registry.reset();
  EXPECT_EQ(registration->registry(), nullptr);
  registration->unregister();
  EXPECT_FALSE(registration->isAttached());
}

// What counts is that items or laterItems is set, not what it returns: both rows with an empty
// list give true, while a page or a selected mail alone gives false.
TEST(ScreenContextRegistryTest, OnScreenItemsNeedAnItemsCallback) {
  const std::pair<ScreenContextProvider, bool> rows[] = {
      {pageProvider("home"), false},
      {mailProvider(1), false},
      {ScreenContextProvider{.items = [] { return Items(); }}, true},
      {ScreenContextProvider{.laterItems = []() -> QCoro::Task<Items> { co_return Items(); }}, true},
  };
  for (const auto& [provider, expected] : rows) {
    AssistantScreenContextRegistry registry;
    EXPECT_FALSE(hasOnScreenItems(registry));
    auto registration = registry.registerScreenContext(provider);
    EXPECT_EQ(hasOnScreenItems(registry), expected);
  }
}

// The list is taken by value, so the coroutine frame owns it after the calling lambda has
// returned.
QCoro::Task<Items> laterList(Items items) { co_return items; }
// The co_return is never reached, but it makes this function a coroutine: the exception is then
// stored in the task and appears when the task is awaited, not at the call.
QCoro::Task<Items> failingLaterList() {
  throw std::runtime_error("drafts");
  co_return Items();
}

TEST(ScreenContextRegistryTest, MailItemsAwaitLaterLoadsFallBackAndDropDuplicates) {
  struct Row {
    const char* name;
    std::vector<ScreenContextProvider> providers;
    QStringList identities;  // of the result, in order
  };
  // Gives the mailItemIdentity of each item, not its subject line; comparing the lists therefore
  // checks order and length as well.
  const auto subjects = [](const Items& items) {
    QStringList out;
    for (const AssistantSnapshotMailSummary& item : items) out.push_back(mailItemIdentity(item));
    return out;
  };
  // Four items with two identities. The first, second and fourth share sender, subject A and time,
  // so their different uids do not matter; the fourth has validity 7 but no folder, which is
  // enough to compare it this way. Only subject B stands apart.
  const Items withoutValidity{registryItem(1, "inbox", std::nullopt, "A"), registryItem(2, "inbox", std::nullopt, "A"),
                              registryItem(1, "inbox", std::nullopt, "B"), registryItem(3, "", 7, "A")};
  // In the row about one item, uid 4 occurs four times: the two in inbox with validity 7 merge,
  // while validity 8 and the folder sent keep their own entries. In the last row 40 items hold 30
  // distinct ones, cut to uids 1 to 24; cutting before removing duplicates would leave only 14.
  const Row rows[] = {
      {"items only, in provider order",
       {ScreenContextProvider{.items = [] { return inboxItems(1, 1); }},
        ScreenContextProvider{.items = [] { return inboxItems(2, 1); }}},
       {"inbox:7:1", "inbox:7:2"}},
      {"later items replace the items",
       {ScreenContextProvider{.items = [] { return inboxItems(1, 1); },
                              .laterItems = [] { return laterList(inboxItems(5, 2)); }}},
       {"inbox:7:5", "inbox:7:6"}},
      {"a failed load falls back to the items",
       {ScreenContextProvider{.items = [] { return inboxItems(1, 1); }, .laterItems = [] { return failingLaterList(); }},
        ScreenContextProvider{.items = [] { return inboxItems(9, 1); }}},
       {"inbox:7:1", "inbox:7:9"}},
      {"a failed load without items gives nothing", {ScreenContextProvider{.laterItems = [] { return failingLaterList(); }}}, {}},
      {"same folder, validity and uid is one item",
       {ScreenContextProvider{.items = [] { return Items{registryItem(4, "inbox", 7, "旧"), registryItem(4, "inbox", 7, "新")}; }},
        ScreenContextProvider{.items = [] { return Items{registryItem(4, "inbox", 8), registryItem(4, "sent", 7)}; }}},
       {"inbox:7:4", "inbox:8:4", "sent:7:4"}},
      {"without a validity or a folder the sender, subject and time decide",
       {ScreenContextProvider{.items = [withoutValidity] { return withoutValidity; }}},
       {"a@zota.edu.cn:A:2026-03-02T08:00:00.000Z", "a@zota.edu.cn:B:2026-03-02T08:00:00.000Z"}},
      {"cut to 24 after the duplicates are gone",
       {ScreenContextProvider{.items = [] { return inboxItems(1, 10); }},
        ScreenContextProvider{.items = [] { return inboxItems(1, 30); }}},
       subjects(inboxItems(1, 24))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AssistantScreenContextRegistry registry;
    std::vector<std::unique_ptr<ScreenContextRegistration>> registrations;
    for (const ScreenContextProvider& provider : row.providers) registrations.push_back(registry.registerScreenContext(provider));
    EXPECT_EQ(subjects(testing::runTask(collectMailItemsForAssistant(&registry))), row.identities);
  }
}

// A screen whose load is still waiting when the screen goes: the collector must not ask it for anything.
struct GoingScreen {
  // These are shared pointers because the provider's lambdas hold copies: callbacks and test then
  // see the same flag, latch and counter.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  std::shared_ptr<detail::AsyncLatch> latch = std::make_shared<detail::AsyncLatch>();
  std::shared_ptr<int> callsWhenGone = std::make_shared<int>(0);

  // The items callback gives uid 1, so a 1 in the result would show that the fallback was used.
  // The captures of a coroutine lambda live in the function object, not in the coroutine frame,
  // and loadFails is read after the wait, so the caller of laterItems has to keep that object
  // until the task ends.
  ScreenContextProvider provider(bool loadFails) const {
    return {
        .items =
            [alive = alive, calls = callsWhenGone] {
              if (!*alive) ++*calls;
              return inboxItems(1, 1);
            },
        .laterItems = [latch = latch, loadFails]() -> QCoro::Task<Items> {
          co_await latch->wait();
          if (loadFails) throw std::runtime_error("gone");
          co_return inboxItems(50, 1);
        },
    };
  }
};

TEST(ScreenContextRegistryTest, AScreenGoneDuringItsLoadIsNotAskedAgain) {
  for (const bool loadFails : {true, false}) {
    SCOPED_TRACE(loadFails ? "load fails" : "load succeeds");
    AssistantScreenContextRegistry registry;
    GoingScreen screen;
    auto going = registry.registerScreenContext(screen.provider(loadFails));
    auto after = registry.registerScreenContext({.items = [] { return inboxItems(9, 1); }});
    auto gone = registry.registerScreenContext({.items = [] { return inboxItems(99, 1); }});
    // A QCoro task runs as soon as it is called, up to its first suspension, so the collector is
    // already waiting at the latch when the registrations below are dropped.
    QCoro::Task<Items> collecting = collectMailItemsForAssistant(&registry);
    // Both registrations and the alive flag must go before the latch opens, because opening it
    // lets the collector continue. Uid 99 must then be missing from both results.
    going.reset();
    gone.reset();
    *screen.alive = false;
    screen.latch->open();
    const Items items = testing::runTask(std::move(collecting));
    EXPECT_EQ(*screen.callsWhenGone, 0);
    QList<qint64> uids;
    for (const AssistantSnapshotMailSummary& item : items) uids.push_back(item.uid);
    // A load that finishes still counts although its screen is gone, which gives 50 and then 9.
    // After a failed load only 9 is left, since the fallback would have to call the items of the
    // departed screen.
    EXPECT_EQ(uids, (loadFails ? QList<qint64>{9} : QList<qint64>{50, 9}));
  }
}

TEST(ScreenContextRegistryTest, ARegistryGoneDuringALoadEndsWithWhatWasCollected) {
  auto registry = std::make_unique<AssistantScreenContextRegistry>();
  GoingScreen screen;
  auto first = registry->registerScreenContext({.items = [] { return inboxItems(1, 1); }});
  auto waiting = registry->registerScreenContext(screen.provider(true));
  // The collector gets a plain pointer and the registry is destroyed during the wait, so after
  // resuming it must not go on to read providers through that pointer.
  QCoro::Task<Items> collecting = collectMailItemsForAssistant(registry.get());
  registry.reset();
  screen.latch->open();
  const Items items = testing::runTask(std::move(collecting));
  // The size is asserted, not just expected, because items[0] on an empty list would be out of
  // range.
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0].uid, 1);
}

}  // namespace
}  // namespace zota
