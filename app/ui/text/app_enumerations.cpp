/*
 * Maps home service cards to their wire names and back, and turns mail-source error codes into
 * user-facing text. Both directions of the card mapping share one table, so they cannot drift
 * apart.
 */
#include "app/ui/text/app_enumerations.h"

namespace zota {
namespace {

// Indexed by enum value, so the order must match the declaration of HomeServiceCard. A missing
// name still compiles and leaves an empty one at the end, while one too many does not compile.
constexpr std::array<std::string_view, enumValueCount<HomeServiceCard>()> kHomeServiceCardWireNames = {
    "campus_directory", "portal",          "lernio",     "campus_landmarks", "campus_navigation",
    "official_map",     "mis",             "public_directory", "academic_calendar", "grade_report",
    "leave_application", "check_in",      "ecard",      "pelkan",
};

}  // namespace

QString homeServiceCardWireName(HomeServiceCard card) {
  const auto name = kHomeServiceCardWireNames.at(std::size_t(card));
  return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

std::optional<HomeServiceCard> homeServiceCardFromWireName(QStringView wireName) {
  for (std::size_t i = 0; i < kHomeServiceCardWireNames.size(); ++i) {
    const auto candidate = kHomeServiceCardWireNames[i];
    if (wireName == QLatin1String(candidate.data(), qsizetype(candidate.size()))) return HomeServiceCard(i);
  }
  return std::nullopt;
}

QString mailSourceErrorText(const QString& code) {
  // No length is passed to fromUtf16 below, which therefore relies on the terminating null of
  // these literals.
  static const std::pair<const char16_t*, const char16_t*> known[] = {
      {u"mail_source_consent_required", u"请重新选择邮件雷达范围并确认数据使用说明。"},
      {u"mail_source_device_approval_required", u"邮件信息源等待管理员确认此设备。"},
      {u"provider_not_configured", u"邮件信息源等待配置分析服务。"},
      {u"classifier_not_configured", u"邮件信息源等待配置分析服务。"},
      {u"disabled", u"邮件信息源暂未启用。"},
      {u"mail_source_disabled", u"邮件信息源暂未启用。"},
      {u"invalid_request", u"有邮件材料校验未通过，其他邮件继续处理。"},
      {u"platform_budget_exceeded", u"邮件采集等待平台预算恢复，已分析结果仍可领取。"},
      {u"analysis_schema_invalid", u"邮件分析结果待后台核验。"},
      {u"analysis_evidence_invalid", u"邮件分析结果待后台核验。"},
      {u"quota_exceeded", u"本次领取所需额度不足。"},
  };
  // Case and spaces count: "Disabled" matches nothing here and ends up inside the brackets of the
  // fallback text.
  for (const auto& [knownCode, text] : known)
    if (code == QStringView(knownCode)) return QString::fromUtf16(text);
  return QStringLiteral("邮件信息源暂时无法处理（") + code + QStringLiteral("）。");
}

}  // namespace zota
