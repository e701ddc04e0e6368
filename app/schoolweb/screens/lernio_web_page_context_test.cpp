// What a course page tells the assistant: one "course" context with its title and first address while it
// sits under a scope that offers the registry, kept through later moves, gone with the page.
#include "app/schoolweb/screens/lernio_web_page.h"

#include "app/ui/app_state/assistant_screen_context_registry.h"
#include "app/ui/state/widget_scope.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(LernioWebPageContext, OneCourseContextFromTheFirstScopeUntilThePageGoes) {
  AssistantScreenContextRegistry registry;
  int notices = 0;
  QObject::connect(&registry, &AssistantScreenContextRegistry::changed, [&notices] { ++notices; });
  QWidget window;
  provideServiceScope(&window, &registry);
  QWidget otherHolder(&window);

  LernioWebPage::Options options;
  options.title = QStringLiteral("Week 3 slides.PPTX");
  options.path = QStringLiteral("https://lernio.example.edu/mod/resource/view.php?id=344");
  options.explicitUrl = QStringLiteral("https://lernio.example.edu/pluginfile.php/9/mod_resource/content/1/w3.pptx");
  auto* page = new LernioWebPage(std::move(options));
  // Not under the scope yet: nothing is known.
  EXPECT_TRUE(registry.isEmpty());

  page->setParent(&window);
  const AssistantPageContext expected{QStringLiteral("course"), QStringLiteral("Week 3 slides.PPTX"),
                                      QStringLiteral("https://lernio.example.edu/pluginfile.php/9/mod_resource/content/1/w3.pptx"),
                                      QStringLiteral("Week 3 slides.PPTX")};
  ASSERT_EQ(registry.providerCount(), 1);
  EXPECT_EQ(collectOnScreenItems(registry).page, expected);

  // A move inside the scope and a rebuild of the page keep the one registration.
  page->setParent(&otherHolder);
  page->retryPreview();
  EXPECT_EQ(registry.providerCount(), 1);

  const int before = notices;
  delete page;
  EXPECT_TRUE(registry.isEmpty());
  EXPECT_GT(notices, before);
}

}  // namespace
}  // namespace zota
