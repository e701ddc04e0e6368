#include "app/ui/text/app_text.h"

#include "app/ui/text/app_text_internal.h"

#include <QHash>

namespace zota {
namespace app_text_internal {
namespace {

struct TextPair {
  QStringView from;
  QStringView to;
};

// The sign-in form is written in English; the Chinese UIs show these.
constexpr TextPair kChineseLoginTexts[] = {
    {u"User Id", u"用户名"},
    {u"Enter your ZOTA account", u"输入 ZOTA 账号"},
    {u"Please enter your user ID", u"请输入用户名"},
    {u"Password", u"密码"},
    {u"Enter your Lernio password", u"输入 Lernio 密码"},
    {u"Please enter your password", u"请输入密码"},
    {u"Sign In", u"登录"},
    {u"Restoring previous session", u"正在恢复登录状态"},
};

// Whole texts whose traditional form is worded differently, not converted character by character.
constexpr TextPair kTraditionalPhrases[] = {
    {u"本次将把 eCard 的照片、中英文姓名、学号、学院与学生身份，通过加密连接临时发送至 ZOTA.QX 签发服务，仅用于生成钱包卡片。钱包不包含性别，本次不会上传性别；不写入数据库或日志，不发送学校密码、Cookie 或令牌。",
     u"本次將把 eCard 的照片、中英文姓名、學號、學院與學生身份，透過加密連線暫時傳送至 ZOTA.QX 簽發服務，僅用於產生錢包卡片。錢包不包含性別，本次不會上傳性別；不寫入資料庫或日誌，不傳送學校密碼、Cookie 或權杖。"},
    {u"钱包保留独立副本，可能随你的 Apple 钱包设置同步至其他 Apple 设备；退出 ZOTA.QX 不会自动移除，请在钱包中手动删除。资料仅为本次快照，不自动更新，不支持 NFC、门禁或支付。\n\n点按下方按钮表示同意本次传输，随后仍需在系统钱包界面确认添加。",
     u"錢包保留獨立副本，可能依你的 Apple 錢包設定同步至其他 Apple 裝置；登出 ZOTA.QX 不會自動移除，請在錢包中手動刪除。資料僅為本次快照，不自動更新，不支援 NFC、門禁或付款。\n\n點按下方按鈕表示同意本次傳輸，隨後仍需在系統錢包介面確認加入。"},
    {u"设置仅保存在本机，不修改学校资料。钱包卡片不包含性别，已有卡片不自动更新。",
     u"設定僅儲存在本機，不修改學校資料。錢包卡片不包含性別，已有卡片不自動更新。"},
    {u"钱包服务需要更新，请稍后重试", u"錢包服務需要更新，請稍後重試"},
    {u"钱包中已有这张卡。更新条码需先在钱包移除旧卡，再重新添加。",
     u"錢包中已有這張卡。更新條碼需先在錢包移除舊卡，再重新加入。"},
    {u"学号 Code 39 条码", u"學號 Code 39 條碼"},
    {u"添加到 Apple 钱包", u"加入 Apple 錢包"},
};

// Aligned position by position; every character lies in the Basic Multilingual Plane.
constexpr QStringView kSimplifiedCharacters =
    u"审与专业东严个临为么义习书于产仅从们价优会传体余侧储关养内册写军冲准几凭击划则刚"
    u"创删别办务动区协单卫厅历压参双发变叠台号后吗启员响唤园围国图场坏块坛墙声处备复头"
    u"夹学实宽对导将尔尝层属岛师帮干并庆库应开异强当录径忆态总户执扫护报担拟择换据数断"
    u"无旧时显暂术机权条来构标栏栗样档桥检楼横欧没浅测济浏游湾灯灵点状独环现盖码础确离"
    u"积称稳竖筛签简类紧纠级纳线练细终绍经绑结给络绝统继绩绪续维综绿缀缓编缩网职联肤脚"
    u"艺节范获营蓝虚补衬装裤见观规视览计认讨让训议记讲许论设访证评识词译试话询该详语误"
    u"说请读课调负责败账资赛赞跃转轮软轻载较辑输边达迁过运还这进远连适选邮采释里鉴钟钥"
    u"钮链销锁错键长门闭问闲间闻阅队阶际随隐韩页项顺须预领频题颜额饰馆馈验麦齐";
constexpr QStringView kTraditionalCharacters =
    u"審與專業東嚴個臨為麼義習書於產僅從們價優會傳體餘側儲關養內冊寫軍衝準幾憑擊劃則剛"
    u"創刪別辦務動區協單衛廳歷壓參雙發變疊臺號後嗎啟員響喚園圍國圖場壞塊壇牆聲處備復頭"
    u"夾學實寬對導將爾嘗層屬島師幫幹並慶庫應開異強當錄徑憶態總戶執掃護報擔擬擇換據數斷"
    u"無舊時顯暫術機權條來構標欄栗樣檔橋檢樓橫歐沒淺測濟瀏遊灣燈靈點狀獨環現蓋碼礎確離"
    u"積稱穩豎篩籤簡類緊糾級納線練細終紹經綁結給絡絕統繼績緒續維綜綠綴緩編縮網職聯膚腳"
    u"藝節範獲營藍虛補襯裝褲見觀規視覽計認討讓訓議記講許論設訪證評識詞譯試話詢該詳語誤"
    u"說請讀課調負責敗賬資賽贊躍轉輪軟輕載較輯輸邊達遷過運還這進遠連適選郵採釋裡鑑鐘鑰"
    u"鈕鏈銷鎖錯鍵長門閉問閒間聞閱隊階際隨隱韓頁項順須預領頻題顏額飾館饋驗麥齊";
static_assert(kSimplifiedCharacters.size() == 316 && kTraditionalCharacters.size() == 316);

QHash<QString, QString> hashOf(const TextPair* begin, const TextPair* end) {
  QHash<QString, QString> table;
  for (const TextPair* pair = begin; pair != end; ++pair) table.insert(pair->from.toString(), pair->to.toString());
  return table;
}

const QHash<QString, QString>& chineseLoginTextTable() {
  static const QHash<QString, QString> table = hashOf(std::begin(kChineseLoginTexts), std::end(kChineseLoginTexts));
  return table;
}

const QHash<QString, QString>& traditionalPhraseTable() {
  static const QHash<QString, QString> table = hashOf(std::begin(kTraditionalPhrases), std::end(kTraditionalPhrases));
  return table;
}

const QHash<char16_t, char16_t>& traditionalCharacterTable() {
  static const QHash<char16_t, char16_t> table = [] {
    QHash<char16_t, char16_t> map;
    map.reserve(kSimplifiedCharacters.size());
    for (qsizetype i = 0; i < kSimplifiedCharacters.size(); ++i) {
      map.insert(kSimplifiedCharacters[i].unicode(), kTraditionalCharacters[i].unicode());
    }
    return map;
  }();
  return table;
}

}  // namespace

QString toTraditionalChinese(const QString& text) {
  const auto& table = traditionalCharacterTable();
  QString result = text;
  // Surrogate halves are never in the table, so a unit-wise walk keeps characters outside the plane.
  for (QChar& c : result) {
    if (auto found = table.constFind(c.unicode()); found != table.constEnd()) c = QChar(*found);
  }
  return result;
}

QString translateToEnglish(const QString& text, int depth) {
  const auto& table = englishMessageTable();
  if (auto found = table.constFind(text); found != table.constEnd()) return *found;
  return translateByPatternRules(text, depth);
}

}  // namespace app_text_internal

bool isEnglishLocale(const AppText& appText) {
  return appText.locale().canonical().languageCode == u"en";
}

bool isTraditionalChinese(const AppText& appText) {
  const AppLocale locale = appText.locale().canonical();
  if (locale.languageCode != u"zh") return false;
  return locale.scriptCode == u"Hant" || locale.regionCode == u"TW" || locale.regionCode == u"HK" ||
         locale.regionCode == u"MO";
}

QString localizedField(const QMap<QString, QString>& values, const AppText& appText, const QString& defaultLanguage) {
  const QString language = isEnglishLocale(appText)       ? QStringLiteral("en")
                           : isTraditionalChinese(appText) ? QStringLiteral("zh-Hant")
                                                           : QStringLiteral("zh-Hans");
  const QString wanted = values.value(language);
  if (!wanted.trimmed().isEmpty()) return wanted;
  return values.value(defaultLanguage);
}

QString translateAppText(const AppText& appText, const QString& text) {
  using namespace app_text_internal;
  if (text.isEmpty()) return text;
  if (isEnglishLocale(appText)) return translateToEnglish(text);
  const QString chinese = chineseLoginTextTable().value(text, text);
  if (!isTraditionalChinese(appText)) return chinese;
  if (auto found = traditionalPhraseTable().constFind(chinese); found != traditionalPhraseTable().constEnd()) {
    return *found;
  }
  return toTraditionalChinese(chinese);
}

}  // namespace zota
