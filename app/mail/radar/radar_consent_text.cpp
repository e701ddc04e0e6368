#include "app/mail/radar/radar_consent_text.h"

namespace zota {
namespace {

std::optional<qint64> positiveInteger(const Json& policy, const char* key) {
  if (!policy.is_object()) return std::nullopt;
  const auto found = policy.find(key);
  if (found == policy.end() || !found->is_number_integer()) return std::nullopt;
  const qint64 value = found->get<qint64>();
  if (value <= 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<QStringList> mailRadarConsentParagraphs(const Json& policy) {
  const std::optional<qint64> sourceDays = positiveInteger(policy, "source_days");
  const std::optional<qint64> retentionDays = positiveInteger(policy, "retention_days");
  if (!sourceDays || !retentionDays) return std::nullopt;
  return QStringList{
      QStringLiteral("开启后，后台将收集近") + QString::number(*sourceDays) +
          QStringLiteral("天收件箱中的邮件正文及可提取附件文字，保存") + QString::number(*retentionDays) +
          QStringLiteral("天；验证码、密码和访问凭证等私密内容会被排除。后台管理员可查看已上传正文。"),
      QStringLiteral("后台分类服务进行分类，已配置AI服务提取雷达结果和校园活动候选。"),
      QStringLiteral("符合条件的活动信息经核验后可向其他用户展示。你的雷达只领取实际出现在你邮箱中的邮件，自动领取按任务倍"
                     "率计费，主动加入按100%计费。同一邮件首次领取后不重复扣除。关闭后停止后续采集和分析。"),
  };
}

}  // namespace zota
