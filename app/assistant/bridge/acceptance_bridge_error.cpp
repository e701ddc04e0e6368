#include "app/assistant/bridge/acceptance_bridge_error.h"

#include <array>

namespace zota {
namespace {

struct Row {
  const char* code;
  int status;
  const char* message;
};

// "invalid_request" names two texts: the bridge's for a body that is not an object, the turn's for an
// object it cannot read; the turn's is the one a caller asks for by code alone.
constexpr std::array kRows{
    Row{"discovery_exists", 409, "Kiwo验收桥发现文件已存在。"},
    Row{"discovery_parent_missing", 409, "Kiwo验收桥发现目录不存在。"},
    Row{"unsafe_discovery_path", 409, "Kiwo验收桥发现文件必须位于系统临时目录。"},
    Row{"loopback_required", 403, "Kiwo验收桥只接受本机连接。"},
    Row{"browser_origin_rejected", 403, "Kiwo验收桥不接受浏览器 Origin 请求。"},
    Row{"unauthorized", 401, "Kiwo验收桥鉴权失败。"},
    Row{"turn_in_progress", 409, "已有一轮Kiwo验收问题正在执行。"},
    Row{"audit_in_progress", 409, "Lernio 能力审计正在执行。"},
    Row{"turn_capacity_reached", 429, "Kiwo验收并发已达到上限。"},
    Row{"json_required", 415, "Kiwo验收桥只接受 JSON 请求。"},
    Row{"request_too_large", 413, "Kiwo验收请求过大。"},
    Row{"invalid_request", 400, "Kiwo验收请求格式无效。"},
    Row{"not_found", 404, "Kiwo验收桥路径不存在。"},
    Row{"invalid_json", 400, "Kiwo验收请求 JSON 无效。"},
    Row{"bridge_failure", 500, "Kiwo验收桥执行失败。"},
    Row{"not_logged_in", 409, "请先在测试版 ZOTA.QX 中完成登录恢复。"},
    Row{"assistant_unavailable", 409, "Kiwo当前不可用。"},
    Row{"conversation_unavailable", 409, "Kiwo验收会话暂时不可用。"},
    Row{"turn_not_started", 409, "Kiwo没有开始处理这轮问题。"},
    Row{"turn_incomplete", 409, "Kiwo这轮问题没有产生终态回答。"},
};

const Row& rowOf(const QString& code) {
  for (const Row& row : kRows)
    if (code == QLatin1String(row.code)) return row;
  return kRows[14];
}

}  // namespace

AcceptanceBridgeError acceptanceBridgeError(const QString& code) {
  const Row& row = rowOf(code);
  return AcceptanceBridgeError(QString::fromLatin1(row.code), QString::fromUtf8(row.message), row.status);
}

AcceptanceBridgeError acceptanceBridgeError(const QString& code, const QString& message) {
  const Row& row = rowOf(code);
  return AcceptanceBridgeError(QString::fromLatin1(row.code), message, row.status);
}

}  // namespace zota
