#include "app/assistant/agent/open_page_intent.h"

#include <QRegularExpression>

namespace zota {

namespace {

struct PageNames {
  const char* targetId;
  std::initializer_list<const char*> names;
};

const std::initializer_list<PageNames> kCampusPages{
    {"academic_calendar",
     {"校历", "校曆", "官方校历", "官方校曆", "校历 pdf", "官方校历 pdf", "academic calendar", "academic calendar pdf",
      "official academic calendar", "official academic calendar pdf"}},
    {"class_schedule", {"课程计划", "課程計劃", "官方课程计划", "官方课程计划 pdf", "class schedule pdf", "official class schedule pdf"}},
    {"leave", {"请假申请", "請假申請", "leave application"}},
    {"ecard", {"ecard", "我的ecard", "my ecard"}},
};

const std::initializer_list<PageNames> kAppTabs{
    {"home", {"首页", "首頁", "home"}},
    {"mail", {"邮箱", "郵箱", "mail"}},
    {"lernio", {"lernio"}},
    {"schedule", {"课表", "課表", "timetable"}},
    {"user", {"我的", "profile"}},
};

std::optional<QString> targetOf(const std::initializer_list<PageNames>& table, const QString& name) {
  for (const PageNames& page : table) {
    for (const char* known : page.names) {
      if (name == QString::fromUtf8(known)) return QString::fromLatin1(page.targetId);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<AssistantOpenPageIntent> detectOpenPageIntent(const QString& question,
                                                            const QList<AssistantActionType>& allowed) {
  QString text = question.trimmed().toLower();
  if (!text.isEmpty() && QStringLiteral("。.!！").contains(text.back())) text.chop(1);
  text = text.trimmed();
  static const QRegularExpression chinese(QStringLiteral("^(?:请|請)?(?:打开|打開|进入|進入|带我去|帶我去)\\s*(.+)$"));
  static const QRegularExpression english(QStringLiteral("^(?:please )?(?:open|go to|take me to) (?:the )?(.+)$"));
  QRegularExpressionMatch match = chinese.match(text);
  if (!match.hasMatch()) match = english.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const QString name = match.captured(1).simplified();
  if (const auto campus = targetOf(kCampusPages, name); campus && allowed.contains(AssistantActionType::openCampusPage))
    return AssistantOpenPageIntent{AssistantActionType::openCampusPage, *campus};
  if (const auto tab = targetOf(kAppTabs, name); tab && allowed.contains(AssistantActionType::openAppTab))
    return AssistantOpenPageIntent{AssistantActionType::openAppTab, *tab};
  return std::nullopt;
}

}  // namespace zota
