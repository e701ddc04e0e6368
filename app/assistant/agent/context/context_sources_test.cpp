#include "app/assistant/agent/context/context_sources.h"

#include "app/base/errors.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(ContextSourcesTest, WireNamesParseExactly) {
  EXPECT_EQ(parseContextSource("academic_profile"), AssistantContextSource::academicProfile);
  EXPECT_EQ(parseContextSource("lernio_quiz_attempt"), AssistantContextSource::lernioQuizAttempt);
  EXPECT_EQ(parseContextSource("current_location"), AssistantContextSource::currentLocation);
  for (const AssistantContextSource source : allEnumValues<AssistantContextSource>()) {
    EXPECT_EQ(parseContextSource(assistantWireName(source)), source);
  }
  for (const char* text : {"academicProfile", "Courses", " courses", "", "weather"}) {
    try {
      parseContextSource(text);
      ADD_FAILURE() << text;
    } catch (const FormatError& error) {
      EXPECT_EQ(error.text(), QString::fromUtf16(u"不支持的Kiwo上下文来源：") + text);
    }
  }
}

TEST(ContextSourcesTest, TheHighestSharedProtocolVersionIsChosen) {
  struct Row {
    QSet<QString> supported;
    const char* expected;  // nullptr: no shared version
  };
  const Row rows[] = {
      {{"5", "3"}, "5"}, {{"3", "5"}, "5"}, {{"2"}, "2"}, {{"4", "2"}, "4"},
      {{}, nullptr},     {{"6"}, nullptr},  {{"1"}, nullptr},
  };
  for (const Row& row : rows) {
    AssistantCapabilities capabilities;
    capabilities.supportedContextVersions = row.supported;
    if (row.expected) {
      EXPECT_EQ(chooseContextProtocolVersion(capabilities), row.expected);
      continue;
    }
    try {
      chooseContextProtocolVersion(capabilities);
      ADD_FAILURE() << "no shared version expected";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.text(), QString::fromUtf16(u"Kiwo服务与客户端没有共同的上下文协议。"));
    }
  }
}

TEST(ContextSourcesTest, OnlyListedPhrasesAskForTheLocation) {
  const std::pair<const char16_t*, bool> rows[] = {
      {u"我在哪里上课", true},
      {u"  离我最近的食堂  ", true},
      {u"帮我定位一下", true},
      {u"Where Am I?", true},
      {u"restaurants NEAR ME", true},
      {u"What is my CURRENT LOCATION", true},
      {u"Where is the library?", false},
      {u"图书馆在哪", false},
      {u"", false},
  };
  for (const auto& [question, expected] : rows) {
    EXPECT_EQ(asksForCurrentLocation(QString::fromUtf16(question)), expected) << QString::fromUtf16(question).toStdString();
  }
}

TEST(ContextSourcesTest, AdvertisedSourcesAndOrderedSets) {
  AssistantCapabilities capabilities;
  capabilities.contextSources = {"courses", "mail_summaries"};
  EXPECT_TRUE(isSourceAdvertised(capabilities, AssistantContextSource::courses));
  EXPECT_TRUE(isSourceAdvertised(capabilities, AssistantContextSource::mailSummaries));
  EXPECT_FALSE(isSourceAdvertised(capabilities, AssistantContextSource::currentLocation));

  QList<AssistantContextSource> sources;
  addContextSource(sources, AssistantContextSource::schedule);
  addContextSource(sources, AssistantContextSource::courses);
  addContextSource(sources, AssistantContextSource::schedule);
  EXPECT_EQ(sources, (QList<AssistantContextSource>{AssistantContextSource::schedule, AssistantContextSource::courses}));
}

}  // namespace
}  // namespace zota
