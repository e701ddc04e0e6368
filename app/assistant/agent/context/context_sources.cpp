#include "app/assistant/agent/context/context_sources.h"

#include "app/base/errors.h"

namespace zota {

AssistantContextSource parseContextSource(const QString& text) {
  if (const auto source = assistantEnumFromWireName<AssistantContextSource>(text)) return *source;
  throw FormatError(QString::fromUtf16(u"不支持的Kiwo上下文来源：") + text);
}

QString chooseContextProtocolVersion(const AssistantCapabilities& capabilities) {
  for (const char16_t* version : {u"5", u"4", u"3", u"2"}) {
    const QString text = QString::fromUtf16(version);
    if (capabilities.supportedContextVersions.contains(text)) return text;
  }
  throw FormatError(QString::fromUtf16(u"Kiwo服务与客户端没有共同的上下文协议。"));
}

bool asksForCurrentLocation(const QString& question) {
  const QString text = question.trimmed().toLower();
  for (const char16_t* phrase : {u"我在哪", u"我现在在哪", u"当前位置", u"我的位置", u"定位", u"附近", u"离我",
                                 u"current location", u"where am i", u"near me"}) {
    if (text.contains(QStringView(phrase))) return true;
  }
  return false;
}

bool isSourceAdvertised(const AssistantCapabilities& capabilities, AssistantContextSource source) {
  return capabilities.contextSources.contains(assistantWireName(source));
}

void addContextSource(QList<AssistantContextSource>& sources, AssistantContextSource source) {
  if (!sources.contains(source)) sources.push_back(source);
}

}  // namespace zota
