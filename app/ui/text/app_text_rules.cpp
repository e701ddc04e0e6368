// The ordered English rules for texts composed at run time. Patterns are kept in their ECMAScript form,
// as they are specified, and rewritten for PCRE2 by pcrePatternForEcmaScript when compiled.
#include "app/ui/text/app_text_internal.h"
#include "app/ui/text/ecma_pattern.h"

#include <QRegularExpression>

#include <vector>

namespace zota::app_text_internal {
namespace {

// Captured pieces are translated again (a group may be a table key or match another rule). Each level
// works on a strictly shorter text, but an outside text with many repeated pieces could still nest
// deeply enough to exhaust the stack; past this depth a piece is shown as it stands.
constexpr int kMaxNestedTranslations = 16;

QString nested(const QString& text, int depth) {
  if (depth > kMaxNestedTranslations) return text;
  return translateToEnglish(text, depth);
}

class Groups {
 public:
  Groups(const QRegularExpressionMatch& match, int depth) : match_(match), depth_(depth) {}
  // ‹n›: the group as matched.
  QString g(int n) const { return match_.captured(n); }
  // ‹Tn›: the group translated with the same AppText.
  QString T(int n) const { return nested(g(n), depth_ + 1); }
  // ‹tn›: ‹Tn› in lower case.
  QString t(int n) const { return T(n).toLower(); }
  bool has(int n) const { return match_.hasCaptured(n); }
  // ‹n› followed by the noun, singular for exactly one.
  QString count(int n, const char* one, const char* many) const {
    return g(n) + u' ' + QLatin1String(isOne(n) ? one : many);
  }
  bool isOne(int n) const { return g(n) == QLatin1String("1"); }
  // The group split at every "、", each piece translated, joined with ", ".
  QString list(int n) const {
    QStringList pieces = g(n).split(u'、');
    for (QString& piece : pieces) piece = nested(piece, depth_ + 1);
    return pieces.join(QStringLiteral(", "));
  }

 private:
  const QRegularExpressionMatch& match_;
  int depth_;
};

using Compose = QString (*)(const Groups&);

struct RuleSource {
  const char16_t* pattern;  // nullptr: the mail-reload line-break rule
  Compose compose;
};

// clang-format off
const RuleSource kRules[] = {
  {u"^对话分支 (\\d+)，共 (\\d+) 个$", [](const Groups& m) { return "Chat branch " + m.g(1) + " of " + m.g(2); }},
  {u"^Kiwo提供了(\\d+)个选项$", [](const Groups& m) { return "Kiwo offers " + m.count(1, "option", "options"); }},
  {u"^该作业最多允许 (\\d+) 个文件。$", [](const Groups& m) { return "This assignment takes at most " + m.count(1, "file", "files") + "."; }},
  {u"^已准备 (\\d+) 个本机文件；将在原生作业页再次由你确认提交。$", [](const Groups& m) {
     return m.count(1, "file", "files") + (m.isOne(1) ? " on this computer is ready" : " on this computer are ready") + "; you confirm the submission on the assignment page.";
   }},
  {u"^将在 (.+) 发送本地提醒$", [](const Groups& m) { return "A reminder will be shown on " + m.g(1); }},
  {u"^不支持的Kiwo动作：(.+)$", [](const Groups& m) { return "Kiwo action not supported: " + m.g(1); }},
  {u"^已添加附件 (.+)$", [](const Groups& m) { return "Attachment added: " + m.g(1); }},
  {u"^文件已保存到下载位置：(.+)$", [](const Groups& m) { return "File saved to the download folder: " + m.g(1); }},
  {u"^文件下载失败（HTTP (\\d+)）。$", [](const Groups& m) { return "The file could not be downloaded (HTTP " + m.g(1) + ")."; }},
  {u"^(添加|移除|附件|邮件) (.+)$", [](const Groups& m) { return m.T(1) + " " + m.g(2); }},
  {u"^记忆(仅本机|等待同步|同步中|已同步)$", [](const Groups& m) { return "Memory: " + m.T(1); }},
  {u"^(展开|收起|打开)Kiwo AI 助手(，正在回复|，有新回复)?$", [](const Groups& m) {
     QString result = m.T(1) + " Kiwo AI Assistant";
     if (m.has(2)) result += m.g(2) == u"，正在回复" ? ", responding" : ", new response";
     return result;
   }},
  {u"^(.+) 的图片格式暂不支持。$", [](const Groups& m) { return "The image format of " + m.g(1) + " is not supported."; }},
  {u"^(.+) 的格式暂不支持。$", [](const Groups& m) { return "The format of " + m.g(1) + " is not supported."; }},
  {u"^(.+) 无法作为本机作业文件读取。$", [](const Groups& m) { return m.g(1) + " could not be read as a local assignment file."; }},
  {u"^(.+) 超过允许的大小。$", [](const Groups& m) { return m.g(1) + " exceeds the size limit."; }},
  {u"^(.+) 超过 (.+)。$", [](const Groups& m) { return m.g(1) + " exceeds " + m.g(2) + "."; }},
  {u"^(.+) 是空文件。$", [](const Groups& m) { return m.g(1) + " is an empty file."; }},
  {u"^将提交 (\\d+) 个答案字段并结束本次 attempt。提交后不可撤回。$", [](const Groups& m) {
     return m.count(1, "answer field", "answer fields") + " will be submitted and this attempt will end. Submission cannot be undone."; }},
  {u"^将保存 (\\d+) 个答案字段，保留本次 attempt，尚不会交卷。$", [](const Groups& m) {
     return m.count(1, "answer field", "answer fields") + " will be saved. This attempt will remain open and will not be submitted."; }},
  {u"^最多保存 (\\d+) 个地点$", [](const Groups& m) { return "You can save up to " + m.count(1, "place", "places"); }},
  {u"^Kiwo没有自动识别到(.+)，请手动核对$", [](const Groups& m) { return "Kiwo could not identify " + m.T(1) + ". Check the selection manually"; }},
  {u"^Kiwo已预选(.+)，其他文件保持未选$", [](const Groups& m) { return "Kiwo selected " + m.T(1) + ". Other files remain unselected"; }},
  {u"^已去重 (\\d+) 个重复文件$", [](const Groups& m) { return m.count(1, "duplicate file", "duplicate files") + " removed"; }},
  {u"^邮件信息源暂时无法处理（(.*)）。$", [](const Groups& m) {
     return "The mail source cannot process this right now (" + m.g(1) + ")."; }},
  {u"^已忽略 (\\d+) 个非同源或无效地址$", [](const Groups& m) { return m.count(1, "external or invalid URL", "external or invalid URLs") + " excluded"; }},
  {u"^文件较多，本次仅显示前 (\\d+) 个，另有 (\\d+) 个未列出$", [](const Groups& m) {
     return "Showing the first " + m.count(1, "file", "files") + "; " + m.g(2) + (m.isOne(2) ? " more is not listed" : " more are not listed"); }},
  {u"^一次最多选择 (\\d+) 个文件。$", [](const Groups& m) { return "Select up to " + m.count(1, "file", "files") + " at a time."; }},
  {u"^Kiwo按“(.+)”匹配了 (\\d+) 个文件(?:，已知总大小 (.+))?。$", [](const Groups& m) {
     QString result = "Kiwo matched " + m.count(2, "file", "files") + " for “" + m.T(1) + "”";
     if (m.has(3)) result += ", known total size " + m.g(3);
     return result + ".";
   }},
  {u"^将在本机整理 (\\d+) 个课程文件(?:，已知总大小 (.+))?。$", [](const Groups& m) {
     QString result = m.count(1, "course file", "course files") + " will be organized on this device";
     if (m.has(2)) result += ", known total size " + m.g(2);
     return result + ".";
   }},
  // Widened to carry the file name; without one it gives the bare form.
  {u"^正在整理 (\\d+)/(\\d+)：(.*)$", [](const Groups& m) {
     const QString name = m.g(3);
     return "Organizing " + m.g(1) + "/" + m.g(2) + ":" + (name.isEmpty() ? QString() : " " + name); }},
  {u"^已生成 (.+)，并保存到Kiwo资源库。$", [](const Groups& m) { return m.g(1) + " was created and saved to the Kiwo Library."; }},
  {u"^已生成 (.+)，可在课程页打开或存储。$", [](const Groups& m) { return m.g(1) + " was created. Open or save it from the course page."; }},
  {u"^下载完成：(.+)$", [](const Groups& m) { return "Download complete: " + m.g(1); }},
  {u"^已开始下载：(.+)$", [](const Groups& m) { return "Download started: " + m.g(1); }},
  {u"^(\\d+) 个超过 (.+)$", [](const Groups& m) { return m.g(1) + " exceed " + m.g(2); }},
  {u"^(\\d+) 个为空文件$", [](const Groups& m) { return m.g(1) + " are empty"; }},
  {u"^(\\d+) 个无法读取$", [](const Groups& m) { return m.g(1) + " could not be read"; }},
  {u"^(\\d+) 个超出 (.+) 总量$", [](const Groups& m) { return m.g(1) + " exceed the " + m.g(2) + " total limit"; }},
  {u"^未能添加附件：(.+)$", [](const Groups& m) { return "Could not add attachments: " + m.list(1); }},
  {u"^已添加 (\\d+) 个附件；(.+)未添加$", [](const Groups& m) { return m.count(1, "attachment", "attachments") + " added; not added: " + m.list(2); }},
  {u"^草稿保存失败：(.+)$", [](const Groups& m) { return "Could not save the draft: " + m.T(1); }},
  {u"^发送失败：(.+)$", [](const Groups& m) { return "Could not send: " + m.T(1); }},
  {u"^草稿中有 (\\d+) 个无法读取，旧草稿会保留在草稿箱。$", [](const Groups& m) { return m.count(1, "item", "items") + " of the draft could not be read; the old draft stays in Drafts."; }},
  {u"^(收件人|抄送|密送)：(.+)$", [](const Groups& m) { return m.T(1) + ": " + m.g(2); }},
  {u"^将“(.+)”恢复到原文件夹？$", [](const Groups& m) { return "Restore “" + m.g(1) + "” to its original folder?"; }},
  {u"^(恢复|删除)“(.+)”？$", [](const Groups& m) { return m.T(1) + " “" + m.g(2) + "”?"; }},
  {u"^当前(.+)，切换为(.+)$", [](const Groups& m) { return "Current: " + m.T(1) + ". Switch to " + m.T(2); }},
  {u"^座位 (.+)$", [](const Groups& m) { return "Seat " + m.g(1); }},
  {u"^当前时间 (.+)$", [](const Groups& m) { return "Current time " + m.g(1); }},
  {u"^学号二维码 (.+)$", [](const Groups& m) { return "Student ID QR code " + m.g(1); }},
  {u"^(.+)，可拖动合并或拆分窗口$", [](const Groups& m) { return m.g(1) + ", drag to merge or split windows"; }},
  {u"^选择页面\\s+(\\d+) / (\\d+)$", [](const Groups& m) { return "Select Pages  " + m.g(1) + " / " + m.g(2); }},
  {u"^课件读取失败（HTTP (\\d+)）。$", [](const Groups& m) { return "Could not read courseware (HTTP " + m.g(1) + ")."; }},
  {u"^共 (\\d+) 条日程$", [](const Groups& m) { return m.count(1, "schedule", "schedules"); }},
  {u"^导入文件中有 (\\d+) 条日程与当前配置冲突。$", [](const Groups& m) {
     return m.count(1, "schedule", "schedules") + (m.isOne(1) ? " in the import conflicts" : " in the import conflict") + " with your current settings."; }},
  {u"^将新增 (\\d+) 条、更新 (\\d+) 条、删除 (\\d+) 条。导入会按当前版本再次校验，不会直接覆盖整表。$", [](const Groups& m) {
     return m.count(1, "schedule", "schedules") + " will be added, " + m.g(2) + " updated, and " + m.g(3) +
            " deleted. The import will be checked against the current version without overwriting the entire timetable."; }},
  {u"^已导入：新增 (\\d+) 条、更新 (\\d+) 条、删除 (\\d+) 条$", [](const Groups& m) {
     return "Imported: " + m.g(1) + " added, " + m.g(2) + " updated, " + m.g(3) + " deleted"; }},
  {u"^回复 (\\d+)$", [](const Groups& m) { return m.count(1, "reply", "replies"); }},
  {u"^最大文件数：(.+)，单文件大小：(.+)$", [](const Groups& m) { return "Maximum files: " + m.g(1) + ", size per file: " + m.T(2); }},
  {u"^学生身份，(.+)，专业 (.+)，邮箱 (.+)$", [](const Groups& m) {
     return "Student identity, " + m.g(1) + ", programme " + m.g(2) + ", email " + m.g(3); }},
  {u"^今天强调色(.+)$", [](const Groups& m) { return "Today accent color: " + m.T(1); }},
  {u"^请输入 (.+) (分钟|小时)$", [](const Groups& m) { return "Enter " + m.g(1) + " " + m.t(2); }},
  {u"^([\\d.]+(?:–[\\d.]+)?) (分钟|小时)$", [](const Groups& m) { return m.g(1) + " " + m.t(2); }},
  {u"^(\\d+) 小时 (\\d+) 分钟$", [](const Groups& m) { return m.g(1) + " hr " + m.g(2) + " min"; }},
  {u"^(.+)头像$", [](const Groups& m) { return "Avatar for " + m.g(1); }},
  {u"^整理于 (.+)$", [](const Groups& m) { return "Compiled on " + m.g(1); }},
  {u"^(\\d+) 星 (\\d+) 条$", [](const Groups& m) { return m.count(1, "star", "stars") + ", " + m.count(2, "review", "reviews"); }},
  {u"^(.+) ([\\d.]+) 分$", [](const Groups& m) { return m.T(1) + " " + m.g(2) + " out of 5"; }},
  // A campus-life card's score ("4.3分").
  {u"^(\\d+\\.\\d)分$", [](const Groups& m) { return m.g(1); }},
  {u"^(.+)，截止时间 (.+)，(.+)$", [](const Groups& m) { return m.T(1) + ", due " + m.g(2) + ", " + m.g(3); }},
  {u"^(\\d+) 条评价$", [](const Groups& m) { return m.count(1, "review", "reviews"); }},
  {u"^评价功能暂停至 (.+)$", [](const Groups& m) { return "Reviews are paused until " + m.g(1); }},
  {u"^共 (\\d+) 门课程$", [](const Groups& m) { return m.count(1, "course", "courses"); }},
  {u"^第 (\\d+) 节 · (\\d+) 个活动$", [](const Groups& m) { return "Section " + m.g(1) + " · " + m.count(2, "activity", "activities"); }},
  {u"^(\\d+) 个附件$", [](const Groups& m) { return m.count(1, "attachment", "attachments"); }},
  {u"^(\\d+) 封未读$", [](const Groups& m) { return m.g(1) + " unread"; }},
  {u"^(\\d+) 封$", [](const Groups& m) { return m.count(1, "message", "messages"); }},
  {u"^已选 (\\d+) 封$", [](const Groups& m) { return m.g(1) + " selected"; }},
  {u"^已选 (\\d+)/(\\d+) 个$", [](const Groups& m) { return m.g(1) + "/" + m.g(2) + " selected"; }},
  {u"^已选 (\\d+)/(\\d+) 个 · (.+)$", [](const Groups& m) { return m.g(1) + "/" + m.g(2) + " selected · " + m.g(3); }},
  {u"^剩余 (\\d+) 天$", [](const Groups& m) { return m.count(1, "day", "days") + " left"; }},
  {u"^仅剩 (\\d+) 小时$", [](const Groups& m) { return m.count(1, "hour", "hours") + " left"; }},
  {u"^仅剩 (\\d+) 分钟$", [](const Groups& m) { return m.count(1, "minute", "minutes") + " left"; }},
  {u"^(\\d+) 分钟后$", [](const Groups& m) { return "In " + m.count(1, "minute", "minutes"); }},
  {u"^提前 (\\d+) 分钟$", [](const Groups& m) { return m.g(1) + " min early"; }},
  {u"^提前 (\\d+) 小时$", [](const Groups& m) { return m.g(1) + " hr early"; }},
  {u"^提前 (\\d+) 小时 (\\d+) 分钟$", [](const Groups& m) { return m.g(1) + " hr " + m.g(2) + " min early"; }},
  {u"^DDL 通知已开启，将在截止前 (.+)提醒。$", [](const Groups& m) {
     return "Deadline notifications enabled. You will be notified " + m.T(1) + " before the deadline."; }},
  {u"^DDL 通知已开启，将智能安排 (\\d+) 次提醒。$", [](const Groups& m) {
     return "Deadline notifications enabled with " + m.count(1, "smart reminder", "smart reminders") + "."; }},
  {u"^智能提醒 · (\\d+) 次$", [](const Groups& m) { return "Smart · " + m.count(1, "reminder", "reminders"); }},
  {u"^(\\d+) 次$", [](const Groups& m) { return m.count(1, "reminder", "reminders"); }},
  {u"^课表通知已开启，将在上课前 (.+)提醒。$", [](const Groups& m) {
     return "Class notifications enabled. You will be notified " + m.T(1) + " before class."; }},
  {u"^(\\d+) 天$", [](const Groups& m) { return m.count(1, "day", "days"); }},
  {u"^截止时间 北京时间 (.+)$", [](const Groups& m) { return "Due Beijing time " + m.g(1); }},
  {u"^截止时间 (.+)$", [](const Groups& m) { return "Due " + m.g(1); }},
  {u"^截止 (.+)$", [](const Groups& m) { return "Due " + m.g(1); }},
  {u"^(.+) 所在周$", [](const Groups& m) { return "Week of " + m.g(1); }},
  {u"^已选 (\\d+) 周$", [](const Groups& m) { return m.count(1, "week", "weeks") + " selected"; }},
  {u"^第 (\\d+) 周$", [](const Groups& m) { return "Week " + m.g(1); }},
  {u"^发给 (.+)$", [](const Groups& m) { return "To " + m.g(1); }},
  {u"^将在系统浏览器打开 (.+)。该页面不受 ZOTA\\.QX 控制。$", [](const Groups& m) {
     return m.g(1) + " will open in the system browser. This page is not controlled by ZOTA.QX."; }},
  {u"^课程：(.+)$", [](const Groups& m) { return "Course: " + m.g(1); }},
  {u"^类型：(.+)$", [](const Groups& m) { return "Type: " + m.g(1); }},
  {u"^打开教师档案：(.+)$", [](const Groups& m) { return "Open faculty profile: " + m.g(1); }},
  {u"^永久删除选中的 (\\d+) 封邮件？$", [](const Groups& m) { return "Permanently delete " + m.count(1, "selected message", "selected messages") + "?"; }},
  {u"^将选中的 (\\d+) 封邮件移到已删除？$", [](const Groups& m) { return "Move " + m.count(1, "selected message", "selected messages") + " to Trash?"; }},
  {u"^删除已选中的 (\\d+) 封邮件？$", [](const Groups& m) { return "Delete " + m.count(1, "selected message", "selected messages") + "?"; }},
  {u"^将已选 (\\d+) 封邮件恢复到原文件夹？$", [](const Groups& m) { return "Restore " + m.count(1, "selected message", "selected messages") + "?"; }},
  {u"^(.+)已开启$", [](const Groups& m) { return m.T(1) + " enabled"; }},
  {u"^(.+)已关闭$", [](const Groups& m) { return m.T(1) + " disabled"; }},
  {u"^章节 (\\d+) · 活动 (\\d+)$", [](const Groups& m) { return m.count(1, "section", "sections") + " · " + m.count(2, "activity", "activities"); }},
  {u"^(\\d+) 个文件 · (.+)$", [](const Groups& m) { return m.count(1, "file", "files") + " · " + m.g(2); }},
  {u"^共 (\\d+) 个文件$", [](const Groups& m) { return m.count(1, "file", "files"); }},
  {u"^另有 (\\d+) 个文件$", [](const Groups& m) { return m.count(1, "more file", "more files"); }},
  {u"^分类：(.+)$", [](const Groups& m) { return "Category: " + m.g(1); }},
  {u"^进度：(\\d+)%$", [](const Groups& m) { return "Progress: " + m.g(1) + "%"; }},
  {u"^(.+) 页面建设中$", [](const Groups& m) { return m.g(1) + " is under construction"; }},
  {u"^确定删除「(.+)」吗？$", [](const Groups& m) { return "Delete “" + m.g(1) + "”?"; }},
  {u"^导入文件中有 (\\d+) 条 TA 课与当前配置冲突。$", [](const Groups& m) {
     return m.count(1, "TA class", "TA classes") + (m.isOne(1) ? " in the import conflicts" : " in the import conflict") + " with current settings."; }},
  {u"^将新增 (\\d+) 条、更新 (\\d+) 条、$", [](const Groups& m) { return "Add " + m.g(1) + " and update " + m.g(2) + ","; }},
  {u"^(\\d+) 位$", [](const Groups& m) { return m.count(1, "person", "people"); }},
  {u"^(\\d+) 项$", [](const Groups& m) { return m.count(1, "item", "items"); }},
  {u"^记忆候选\\s+(\\d+)$", [](const Groups& m) { return "Memory Suggestions  " + m.g(1); }},
  {u"^Kiwo上游暂时不可用 · (\\d+) 封等待重试 · 可刷新立即重试$", [](const Groups& m) {
     return "Kiwo is temporarily unavailable · " + m.count(1, "message", "messages") + " waiting · Refresh to retry"; }},
  {u"^“(.+)”会从这台设备的Kiwo资源库中删除。$", [](const Groups& m) {
     return "“" + m.g(1) + "” will be deleted from the Kiwo Library on this device."; }},
  {u"^Kiwo没有找到符合“(.+)”的文件，$", [](const Groups& m) { return "Kiwo found no files matching “" + m.T(1) + "”,"; }},
  {u"^ZIP 已生成，但加入资源库失败：(.+)$", [](const Groups& m) {
     return "The ZIP was created but could not be added to the Library: " + m.g(1); }},
  {u"^将离开 ZOTA.QX 并打开 (.+)。外部网站可能收集访问和填写的信息，请注意隐私安全，不要提交邮箱密码、验证码或其他登录凭据。$",
   [](const Groups& m) {
     return "You are leaving ZOTA.QX for " + m.g(1) +
            ". External sites may collect information you view or enter. Protect your privacy and never submit your "
            "mail password, verification codes, or other sign-in credentials."; }},
  {u"^(\\d{4})年(\\d+)月(\\d+)日$", [](const Groups& m) { return m.g(2) + "/" + m.g(3) + "/" + m.g(1); }},
  {u"^(\\d+)月(\\d+)日 (\\d{1,2}:\\d{2})$", [](const Groups& m) { return m.g(1) + "/" + m.g(2) + " " + m.g(3); }},
  {u"^(\\d+)月(\\d+)日 (周[一二三四五六日])$", [](const Groups& m) { return m.T(3) + " · " + m.g(1) + "/" + m.g(2); }},
  {u"^近 (\\d+) 天$", [](const Groups& m) { return "Last " + m.g(1) + " Days"; }},
  {u"^最终提交失败：(.+)$", [](const Groups& m) { return "Final submission failed: " + m.T(1); }},
  {u"^提交失败：(.+)$", [](const Groups& m) { return "Submission failed: " + m.T(1); }},
  {u"^(.+)失败：(.+)$", [](const Groups& m) { return m.T(1) + " failed: " + m.T(2); }},
  {u"^已逾期 (\\d+) (天|小时|分钟)$", [](const Groups& m) {
     const QString unit = m.g(2) == u"天" ? QStringLiteral("days") : m.g(2) == u"小时" ? QStringLiteral("hours")
                                                                                    : QStringLiteral("minutes");
     return "Overdue by " + m.g(1) + " " + unit; }},
  {u"^已逾期 (.+)$", [](const Groups& m) { return "Overdue by " + m.T(1); }},
  {u"^剩余 (.+)$", [](const Groups& m) { return m.T(1) + " remaining"; }},
  {nullptr, nullptr},  // the mail-reload sentence after a line break
  {u"^选择(.+)$", [](const Groups& m) { return "Select " + m.g(1); }},
  // The course platform's failures, which name the web-service function they come from.
  {u"^接口 (.+)请求超时，请稍后重试。$", [](const Groups& m) { return "The " + m.g(1) + " request timed out. Please try again later."; }},
  {u"^接口 (.+)网络连接失败，请稍后重试。$", [](const Groups& m) { return "The network connection for " + m.g(1) + " failed. Please try again later."; }},
  {u"^接口 (.+) 调用失败（HTTP (\\d+)）。$", [](const Groups& m) { return "The call to " + m.g(1) + " failed (HTTP " + m.g(2) + ")."; }},
  {u"^接口 (.+) 返回格式异常。$", [](const Groups& m) { return "The answer of " + m.g(1) + " has an unexpected format."; }},
  {u"^活跃状态同步失败（HTTP (\\d+)）。$", [](const Groups& m) { return "Could not report this device as active (HTTP " + m.g(1) + ")."; }},
  {u"^文件上传失败（HTTP (\\d+)）。$", [](const Groups& m) { return "The file upload failed (HTTP " + m.g(1) + ")."; }},
  {u"^文件 (.+) 无法读取。$", [](const Groups& m) { return "The file " + m.g(1) + " cannot be read."; }},
  {u"^已提交文件 (.+) 无法取回，请稍后重试。$", [](const Groups& m) {
     return "The submitted file " + m.g(1) + " could not be fetched. Please try again later."; }},
  {u"^登录接口失败（HTTP (\\d+)）。$", [](const Groups& m) { return "Signing in failed (HTTP " + m.g(1) + ")."; }},
  {u"^Lernio 网页会话检查失败（HTTP (\\d+)）。$", [](const Groups& m) {
     return "The Lernio web session check failed (HTTP " + m.g(1) + ")."; }},
  // The teacher reviews' failures with their HTTP status, and the end of a review suspension.
  {u"^加载教师评价失败（HTTP (\\d+)）。$", [](const Groups& m) { return "Could not load the teacher reviews (HTTP " + m.g(1) + ")."; }},
  {u"^加载我的评价失败（HTTP (\\d+)）。$", [](const Groups& m) { return "Could not load your review (HTTP " + m.g(1) + ")."; }},
  {u"^保存教师评价失败（HTTP (\\d+)）。$", [](const Groups& m) { return "Could not save the teacher review (HTTP " + m.g(1) + ")."; }},
  {u"^评价功能已暂停至 (\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2})。$", [](const Groups& m) {
     return "Reviews are suspended until " + m.g(1) + "."; }},
  // The school web session's failures that carry the HTTP status.
  {u"^学校会话检查失败（HTTP (\\d+)）。$", [](const Groups& m) { return "The school session check failed (HTTP " + m.g(1) + ")."; }},
  {u"^请求失败（HTTP (\\d+)）。$", [](const Groups& m) { return "The request failed (HTTP " + m.g(1) + ")."; }},
  {u"^课表请求失败（HTTP (\\d+)）。$", [](const Groups& m) { return "The timetable request failed (HTTP " + m.g(1) + ")."; }},
  {u"^考试时间入口请求失败（HTTP (\\d+)）。$", [](const Groups& m) {
     return "The MIS start page for the exam timetable could not be loaded (HTTP " + m.g(1) + ")."; }},
  {u"^考试时间页面请求失败（HTTP (\\d+)）。$", [](const Groups& m) {
     return "The exam timetable page could not be loaded (HTTP " + m.g(1) + ")."; }},
  {u"^统一门户学生照片加载失败（HTTP (\\d+)）。$", [](const Groups& m) {
     return "Could not load the student photo from the portal (HTTP " + m.g(1) + ")."; }},
  // The assistant back end's failures that carry an operation or an HTTP status, and its retry progress.
  {u"^本次Kiwo请求未能完成（HTTP (\\d+)）。$", [](const Groups& m) {
     return "This Kiwo request could not be completed (HTTP " + m.g(1) + ")."; }},
  {u"^(.*Kiwo.*)失败（HTTP (\\d+)）。$", [](const Groups& m) { return m.T(1) + " failed (HTTP " + m.g(2) + ")."; }},
  {u"^(.*Kiwo.*)暂时不可用，请稍后再试。$", [](const Groups& m) {
     return m.T(1) + " is temporarily unavailable. Please try again later."; }},
  // A sync failure with the error's own text after it.
  {u"^((?:对话|记忆)已保存在本机，跨设备同步暂时失败，将自动重试)：(.+)$", [](const Groups& m) {
     return m.T(1) + ": " + m.T(2); }},
  {u"^重试中…(\\d+)/(\\d+)$", [](const Groups& m) { return "Retrying… " + m.g(1) + "/" + m.g(2); }},
  // Reminder notifications, one line at a time.
  {u"^免打扰前：(\\d+) 项 DDL$", [](const Groups& m) { return "Before quiet hours: " + m.count(1, "deadline", "deadlines"); }},
  {u"^另有 (\\d+) 项$", [](const Groups& m) { return m.g(1) + " more"; }},
  {u"^错过的 DDL 提醒：(\\d+) 项$", [](const Groups& m) { return "Missed deadline reminders: " + m.g(1); }},
  {u"^北京时间 (\\d{2}:\\d{2}) (.+)$", [](const Groups& m) { return "Beijing time " + m.g(1) + " " + m.g(2); }},
  {u"^(.+) · 距截止还有 (.+)$", [](const Groups& m) { return m.g(1) + " · " + m.T(2) + " left"; }},
  {u"^(.+) · 北京时间 (\\d{2}:\\d{2})\u2013(\\d{2}:\\d{2})$", [](const Groups& m) {
     return m.T(1) + " · Beijing time " + m.g(2) + "\u2013" + m.g(3); }},
  // An official calendar file's status.
  {u"^学校文件返回 HTTP (\\d+)。$", [](const Groups& m) { return "The school file request returned HTTP " + m.g(1) + "."; }},
  // The public directory's failures.
  {u"^师资目录暂时不可用（HTTP (\\d+)）。$", [](const Groups& m) { return "The staff directory is unavailable (HTTP " + m.g(1) + ")."; }},
  {u"^未知目录分类：(.*)$", [](const Groups& m) { return "Unknown directory category: " + m.g(1); }},
  // The mail radar's sync: a failed push after a local save, and its back-end calls by name.
  {u"^雷达结果已保存在本机，远端同步稍后重试：(.+)$", [](const Groups& m) {
     return "Radar results were saved on this device; the sync will be retried later: " + m.T(1); }},
  {u"^暂时无法同步其他设备的雷达结果：(.+)$", [](const Groups& m) {
     return "Radar results from other devices cannot be synced right now: " + m.T(1); }},
  {u"^开启后，后台将收集近(\\d+)天收件箱中的邮件正文及可提取附件文字，保存(\\d+)天；验证码、密码和访问凭证等私密内容会被排除。后台管理员可查看已上传正文。$",
   [](const Groups& m) {
     return "Once switched on, the back end collects the bodies and extractable attachment text of the inbox mails of "
            "the last " + m.g(1) + " days and keeps them for " + m.g(2) + " days; verification codes, passwords, "
            "access credentials and similar private content are left out. Back-end administrators can see uploaded "
            "bodies."; }},
  {u"^(读取邮件雷达|同步邮件雷达|读取邮件雷达设置|保存邮件雷达设置)失败（HTTP (\\d+)）。$", [](const Groups& m) {
     return m.T(1) + " failed (HTTP " + m.g(2) + ")."; }},
};
// clang-format on



struct CompiledRule {
  QRegularExpression expression;  // invalid for the line-break rule
  Compose compose = nullptr;
};

const std::vector<CompiledRule>& compiledRules() {
  static const std::vector<CompiledRule> rules = [] {
    std::vector<CompiledRule> compiled;
    compiled.reserve(std::size(kRules));
    for (const RuleSource& source : kRules) {
      CompiledRule rule;
      rule.compose = source.compose;
      if (source.pattern) {
        rule.expression.setPattern(pcrePatternForEcmaScript(QStringView(source.pattern)));
        rule.expression.optimize();
        Q_ASSERT(rule.expression.isValid());
      }
      compiled.push_back(std::move(rule));
    }
    return compiled;
  }();
  return rules;
}

}  // namespace

int patternRuleCount() { return int(std::size(kRules)); }

void compilePatternRules() { (void)compiledRules(); }

QString translateByPatternRules(const QString& text, int depth) {
  for (const CompiledRule& rule : compiledRules()) {
    if (!rule.compose) {
      static const QString mailReloadEnding = QStringLiteral("\n下拉即可重新读取邮箱。");
      if (text.endsWith(mailReloadEnding)) {
        return nested(text.left(text.indexOf(u'\n')), depth + 1) + QStringLiteral("\nPull down to reload the mailbox.");
      }
      continue;
    }
    const QRegularExpressionMatch match = rule.expression.match(text);
    if (match.hasMatch()) return rule.compose(Groups(match, depth));
  }
  return text;
}

}  // namespace zota::app_text_internal
