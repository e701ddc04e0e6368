#include "app/ui/text/app_text.h"
#include "app/ui/text/app_text_internal.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

AppText english() { return AppText(AppLocale{"en", {}, {}}); }
AppText simplified() { return AppText(AppLocale{"zh", {}, "CN"}); }
AppText traditional() { return AppText(AppLocale{"zh", {}, "TW"}); }

struct Case {
  const char* input;
  const char* expected;
};

void expectAll(const AppText& appText, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(translateAppText(appText, QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
  }
}

TEST(AppTextTest, EmptyTextStaysEmptyInEveryLanguage) {
  for (const AppText& appText : {english(), simplified(), traditional(), AppText::chinese()}) {
    EXPECT_EQ(translateAppText(appText, QString()), QString());
    EXPECT_EQ(translateAppText(appText, QStringLiteral("")), QString());
  }
}

TEST(AppTextTest, LocaleKinds) {
  struct LocaleCase {
    AppLocale locale;
    bool english;
    bool traditional;
  };
  const LocaleCase cases[] = {
      {{"en", {}, {}}, true, false},         {{"en", {}, "GB"}, true, false},
      {{"zh", {}, {}}, false, false},        {{"zh", "Hans", {}}, false, false},
      {{"zh", {}, "CN"}, false, false},      {{"zh", {}, "SG"}, false, false},
      {{"zh", "Hant", {}}, false, true},     {{"zh", {}, "TW"}, false, true},
      {{"zh", {}, "HK"}, false, true},       {{"zh", {}, "MO"}, false, true},
      {{"fr", {}, "TW"}, false, false},      {{"cmn", {}, "TW"}, false, true},  // deprecated code mapped
  };
  for (const LocaleCase& c : cases) {
    EXPECT_EQ(isEnglishLocale(AppText(c.locale)), c.english) << c.locale.name().toStdString();
    EXPECT_EQ(isTraditionalChinese(AppText(c.locale)), c.traditional) << c.locale.name().toStdString();
  }
}

TEST(AppTextTest, EnglishTableRowsAreExact) {
  expectAll(english(), {
      {"首页", "Home"},
      {"确定", "Confirm"},
      {"确认", "Confirm"},
      {"周日", "Sunday"},
      {"我已阅读并接受 ", "I have read and accept "},
      {"Reading Week\n假期", "Reading Week\nHoliday"},
      {"繁體中文", "繁體中文"},
      // No trimming or normalisation: a near miss falls through to the rules and stays as it is.
      {"首页 ", "首页 "},
      {" 首页", " 首页"},
      {"我已阅读并接受", "我已阅读并接受"},
      // Not covered at all: shown unchanged, Chinese or English.
      {"今天天气很好", "今天天气很好"},
      {"Password", "Password"},
  });
}

TEST(AppTextTest, TableWinsOverRules) {
  // Rule 124 would give "Select 邮件".
  expectAll(english(), {{"选择邮件", "Select Messages"}});
  // "记忆仅本机" is not a key; rule 5 composes it from the table row "仅本机".
  expectAll(english(), {{"记忆仅本机", "Memory: On This Device"}});
}

TEST(AppTextTest, EnglishRulesComposeTexts) {
  expectAll(english(), {
      {"对话分支 2，共 5 个", "Chat branch 2 of 5"},
      {"添加 x.pdf", "Add x.pdf"},
      {"文件已保存到下载位置：第一讲.pdf", "File saved to the download folder: 第一讲.pdf"},
      {"文件下载失败（HTTP 404）。", "The file could not be downloaded (HTTP 404)."},
      {"加载教师评价失败（HTTP 503）。", "Could not load the teacher reviews (HTTP 503)."},
      {"保存教师评价失败（HTTP 401）。", "Could not save the teacher review (HTTP 401)."},
      {"评价功能已暂停至 2026-09-01 08:05。", "Reviews are suspended until 2026-09-01 08:05."},
      {"打开Kiwo AI 助手", "Open Kiwo AI Assistant"},
      {"展开Kiwo AI 助手，正在回复", "Expand Kiwo AI Assistant, responding"},
      {"收起Kiwo AI 助手，有新回复", "Collapse Kiwo AI Assistant, new response"},
      {"Kiwo按“讲义”匹配了 3 个文件。", "Kiwo matched 3 files for “讲义”."},
      {"Kiwo按“讲义”匹配了 3 个文件，已知总大小 2 MB。", "Kiwo matched 3 files for “讲义”, known total size 2 MB."},
      {"将在本机整理 4 个课程文件。", "4 course files will be organized on this device."},
      {"正在整理 2/7：", "Organizing 2/7:"},
      {"正在整理 2/7：第一讲.pdf", "Organizing 2/7: 第一讲.pdf"},
      {"将在系统浏览器打开 news.campus.test。该页面不受 ZOTA.QX 控制。",
       "news.campus.test will open in the system browser. This page is not controlled by ZOTA.QX."},
      {"30 分钟", "30 minutes"},
      {"1.5 小时", "1.5 hours"},
      {"请输入 5–10 分钟", "Enter 5–10 minutes"},
      {"1 小时 30 分钟", "1 hr 30 min"},
      {"剩余 3 天", "3 days left"},             // rule 70 before rule 122
      {"剩余 30 分钟", "30 minutes remaining"},  // rule 122, its group by rule 54
      {"2025年3月7日", "3/7/2025"},
      {"3月7日 周五", "Friday · 3/7"},
      {"3月7日 9:05", "3/7 9:05"},
      {"未能添加附件：a.pdf、b.doc", "Could not add attachments: a.pdf, b.doc"},
      {"已添加 2 个附件；a.pdf、邮件未添加", "2 attachments added; not added: a.pdf, Email"},
      {"已生成 x.zip，并保存到Kiwo资源库。", "x.zip was created and saved to the Kiwo Library."},
      {"收件人：a@b.c", "To: a@b.c"},
      {"当前仅本机，切换为已同步", "Current: On This Device. Switch to Synced"},
      {"上传失败：确定", "上传 failed: Confirm"},
      {"提前 1 小时 5 分钟", "1 hr 5 min early"},
      {"进度：40%", "Progress: 40%"},
      {"选择文件", "Select 文件"},
      {"确定删除「草稿」吗？", "Delete “草稿”?"},
      {"周一 4.5 分", "Monday 4.5 out of 5"},
      {"接口 core_enrol_get_users_courses请求超时，请稍后重试。",
       "The core_enrol_get_users_courses request timed out. Please try again later."},
      {"接口 core_webservice_get_site_info网络连接失败，请稍后重试。",
       "The network connection for core_webservice_get_site_info failed. Please try again later."},
      {"接口 mod_assign_get_assignments 调用失败（HTTP 503）。",
       "The call to mod_assign_get_assignments failed (HTTP 503)."},
      {"接口 core_course_get_contents 返回格式异常。", "The answer of core_course_get_contents has an unexpected format."},
      {"登录接口失败（HTTP 502）。", "Signing in failed (HTTP 502)."},
      {"活跃状态同步失败（HTTP 500）。", "Could not report this device as active (HTTP 500)."},
      {"Lernio 网页会话检查失败（HTTP 404）。", "The Lernio web session check failed (HTTP 404)."},
      {"学校会话检查失败（HTTP 401）。", "The school session check failed (HTTP 401)."},
      {"请求失败（HTTP 503）。", "The request failed (HTTP 503)."},
      {"课表请求失败（HTTP 503）。", "The timetable request failed (HTTP 503)."},
      {"考试时间入口请求失败（HTTP 503）。", "The MIS start page for the exam timetable could not be loaded (HTTP 503)."},
      {"考试时间页面请求失败（HTTP 401）。", "The exam timetable page could not be loaded (HTTP 401)."},
      {"统一门户学生照片加载失败（HTTP 404）。", "Could not load the student photo from the portal (HTTP 404)."},
      {"学校文件返回 HTTP 404。", "The school file request returned HTTP 404."},
      {"师资目录暂时不可用（HTTP 503）。", "The staff directory is unavailable (HTTP 503)."},
      {"未知目录分类：club", "Unknown directory category: club"},
      {"未知目录分类：", "Unknown directory category: "},
      {"请求Kiwo失败（HTTP 502）。", "The Kiwo request failed (HTTP 502)."},
      {"运行Kiwo Agent暂时不可用，请稍后再试。", "Running the Kiwo agent is temporarily unavailable. Please try again later."},
      {"本次Kiwo请求未能完成（HTTP 500）。", "This Kiwo request could not be completed (HTTP 500)."},
      {"重试中…3/10", "Retrying… 3/10"},
      {"同步Kiwo对话失败（HTTP 500）。", "Syncing Kiwo chats failed (HTTP 500)."},
      {"对话已保存在本机，跨设备同步暂时失败，将自动重试：同步Kiwo对话失败（HTTP 500）。",
       "Chats are saved on this device; syncing across devices failed for now and will be retried automatically: Syncing "
       "Kiwo chats failed (HTTP 500)."},
      {"记忆已保存在本机，跨设备同步暂时失败，将自动重试：Kiwo记忆已在另一台设备更新，正在合并最新内容。",
       "Memories are saved on this device; syncing across devices failed for now and will be retried automatically: Kiwo "
       "memories were updated on another device; merging the latest content."},
      {"文件上传失败（HTTP 413）。", "The file upload failed (HTTP 413)."},
      {"提交失败：文件上传失败（HTTP 413）。", "Submission failed: The file upload failed (HTTP 413)."},
      {"最终提交失败：提交", "Final submission failed: Submit"},
      {"文件 报告.pdf 无法读取。", "The file 报告.pdf cannot be read."},
      {"提交失败：已提交文件 loops.zip 无法取回，请稍后重试。",
       "Submission failed: The submitted file loops.zip could not be fetched. Please try again later."},
      {"免打扰前：5 项 DDL", "Before quiet hours: 5 deadlines"},
      {"另有 2 项", "2 more"},
      {"操作系统 · 距截止还有 1 小时 30 分钟", "操作系统 · 1 hr 30 min left"},
      {"Lernio · 距截止还有 24 小时", "Lernio · 24 hours left"},
      {"截止时间 03-07 23:59", "Due 03-07 23:59"},
      {"截止时间 北京时间 03-07 23:59", "Due Beijing time 03-07 23:59"},
      {"错过的 DDL 提醒：4 项", "Missed deadline reminders: 4"},
      {"北京时间 01:00 小测", "Beijing time 01:00 小测"},
      {"教室待定 · 北京时间 08:00–09:50", "Room to be announced · Beijing time 08:00–09:50"},
  });
}

// A count of one takes the singular, in the noun and in the verb after it.
TEST(AppTextTest, EnglishCountsOfOneAreSingular) {
  expectAll(english(), {
      {"将选中的 1 封邮件移到已删除？", "Move 1 selected message to Trash?"},
      {"将选中的 2 封邮件移到已删除？", "Move 2 selected messages to Trash?"},
      {"永久删除选中的 1 封邮件？", "Permanently delete 1 selected message?"},
      {"将新增 1 条、更新 0 条、删除 2 条。导入会按当前版本再次校验，不会直接覆盖整表。",
       "1 schedule will be added, 0 updated, and 2 deleted. The import will be checked against the current version without overwriting the entire timetable."},
      {"导入文件中有 1 条日程与当前配置冲突。", "1 schedule in the import conflicts with your current settings."},
      {"导入文件中有 3 条日程与当前配置冲突。", "3 schedules in the import conflict with your current settings."},
      {"1 位", "1 person"},
      {"12 位", "12 people"},
      {"回复 1", "1 reply"},
      {"回复 0", "0 replies"},
      {"1 星 1 条", "1 star, 1 review"},
      {"剩余 1 天", "1 day left"},
      {"仅剩 1 小时", "1 hour left"},
      {"1 分钟后", "In 1 minute"},
      {"共 1 个文件", "1 file"},
      {"第 3 节 · 1 个活动", "Section 3 · 1 activity"},
      {"文件较多，本次仅显示前 50 个，另有 1 个未列出", "Showing the first 50 files; 1 more is not listed"},
  });
}

TEST(AppTextTest, MailReloadSentenceKeepsOnlyTheFirstLine) {
  expectAll(english(), {
      {"邮箱\n下拉即可重新读取邮箱。", "Mail\nPull down to reload the mailbox."},
      {"邮箱\n连接中断\n下拉即可重新读取邮箱。", "Mail\nPull down to reload the mailbox."},
      // Without the line break before it the sentence is not this rule's.
      {"邮箱下拉即可重新读取邮箱。", "邮箱下拉即可重新读取邮箱。"},
  });
}

// The rule patterns are ECMAScript; these are the places where PCRE2 would read them differently.
TEST(AppTextTest, RulesMatchWhatEcmaScriptMatches) {
  expectAll(english(), {
      // "\s" covers U+00A0, U+3000 and U+FEFF as in ECMAScript (rules 43 and 110), and runs of them.
      {"选择页面\u00a01 / 9", "Select Pages  1 / 9"},
      {"选择页面\u30002 / 9", "Select Pages  2 / 9"},
      {"选择页面\ufeff3 / 9", "Select Pages  3 / 9"},
      {"选择页面 \t4 / 9", "Select Pages  4 / 9"},
      {"记忆候选\u30007", "Memory Suggestions  7"},
      {"记忆候选\ufeff7", "Memory Suggestions  7"},
      {"记忆候选\u20287", "Memory Suggestions  7"},
      // U+0085 is white space to Unicode but not to ECMAScript.
      {"记忆候选\u00857", "记忆候选\u00857"},
      // "\s+" needs at least one.
      {"记忆候选7", "记忆候选7"},
      // "." stops at \r, U+2028 and U+2029 as well as \n.
      {"下载完成：a\rb", "下载完成：a\rb"},
      {"下载完成：a\u2028b", "下载完成：a\u2028b"},
      {"下载完成：a\u2029b", "下载完成：a\u2029b"},
      {"下载完成：a\nb", "下载完成：a\nb"},
      {"下载完成：a\u0085b", "Download complete: a\u0085b"},
      // "$" is the very end: a final line feed is not ignored.
      {"第 3 周\n", "第 3 周\n"},
      {"第 3 周", "Week 3"},
      // "\d" is ASCII only.
      {"第 ３ 周", "第 ３ 周"},
      {"第 \u0663 周", "第 \u0663 周"},
  });
}

TEST(AppTextTest, NestedTranslationIsBounded) {
  // Each "失败：" nests one translation of the part before it (rule 120); past the bound that part is kept
  // as it stands instead of nesting thousands of levels deep.
  QString text = QStringLiteral("确定");
  for (int i = 0; i < 2000; ++i) text += QStringLiteral("失败：确定");
  const QString result = translateAppText(english(), text);
  EXPECT_TRUE(result.startsWith(QStringLiteral("确定失败：确定失败：")));
  EXPECT_TRUE(result.endsWith(QStringLiteral("确定 failed: 确定") + QStringLiteral(" failed: Confirm").repeated(16)));
  // Nesting within the bound translates every piece.
  EXPECT_EQ(translateAppText(english(), QStringLiteral("确定失败：确定失败：确定")),
            QStringLiteral("Confirm failed: Confirm failed: Confirm"));
}

TEST(AppTextTest, ChineseUiUsesTheLoginTableOnly) {
  expectAll(simplified(), {
      {"Sign In", "登录"},
      {"User Id", "用户名"},
      {"Restoring previous session", "正在恢复登录状态"},
      {"首页", "首页"},
      {"学号 Code 39 条码", "学号 Code 39 条码"},
      {"sign in", "sign in"},
  });
  expectAll(AppText::chinese(), {{"Password", "密码"}, {"剩余 3 天", "剩余 3 天"}});
}

TEST(AppTextTest, TraditionalUiUsesPhrasesThenCharacters) {
  expectAll(traditional(), {
      {"Sign In", "登錄"},
      {"学号 Code 39 条码", "學號 Code 39 條碼"},
      {"添加到 Apple 钱包", "加入 Apple 錢包"},
      {"设置", "設置"},
      {"简体中文", "簡體中文"},
      {"栗子 ABC 123 😀 登", "栗子 ABC 123 😀 登"},
      {"课表同步中", "課表同步中"},
  });
  // The phrase table is keyed by the whole text only.
  EXPECT_EQ(translateAppText(traditional(), QStringLiteral("添加到 Apple 钱包。")), QStringLiteral("添加到 Apple 钱包。"));
  EXPECT_EQ(translateAppText(traditional(), QStringLiteral("添加到课表。")), QStringLiteral("添加到課表。"));
  EXPECT_EQ(translateAppText(AppText(AppLocale{"zh", "Hant", "HK"}), QStringLiteral("门")), QStringLiteral("門"));
}

TEST(AppTextTest, EveryRuleCompiles) {
  app_text_internal::compilePatternRules();
  EXPECT_EQ(app_text_internal::patternRuleCount(), 179);
}

TEST(AppTextTest, LocalizedFieldFallsBackToTheDefaultLanguageThenEmpty) {
  const QMap<QString, QString> titles{{"zh-Hans", "QX生活"}, {"zh-Hant", "QX生活（繁）"}, {"en", "  "}};
  EXPECT_EQ(localizedField(titles, AppText(), "zh-Hans"), "QX生活");
  EXPECT_EQ(localizedField(titles, AppText(AppLocale{"zh", "Hant", {}}), "zh-Hans"), "QX生活（繁）");
  EXPECT_EQ(localizedField(titles, traditional(), "zh-Hans"), "QX生活（繁）");
  EXPECT_EQ(localizedField(titles, english(), "zh-Hans"), "QX生活");
  // A blank value for the language and nothing under the default: an empty title.
  EXPECT_EQ(localizedField(titles, english(), "fr"), "");
}

}  // namespace
}  // namespace zota
