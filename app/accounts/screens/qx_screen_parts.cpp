/*
 * Builds the QX dialogs as widget trees and turns a caught failure into text for the user. Each
 * dialog starts from qxDialogSurface, fills the column it hands back and ends with a row of
 * buttons. Nothing is revoked or recovered here: a button closes the surrounding route with a
 * value, and whoever opened the dialog acts on it. The device list answers with a device id, the
 * other two with true or false. LegacyRecoveryDialog also gathers the ticked memories in
 * selection_, which has to be read besides its result.
 */
#include "app/accounts/screens/qx_screen_parts.h"

#include "app/accounts/qx/qx_account_errors.h"
#include "app/accounts/screens/qx_device_text.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/route.h"
#include "app/ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zota {

namespace {

const QString kGenericFailure = QStringLiteral("QX 身份服务暂时不可用，请稍后重试。");

// One UTF-16 unit above 0x2E7F is enough, so "QX 错误" passes because of its Chinese characters,
// while "timeout" and an empty text do not. Accented Latin letters lie below the limit and do not
// count.
bool isUserFacing(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() > 0x2E7F) return true;  // Chinese texts are the users'; short English ones are not
  return false;
}

// Does nothing when the widget is not inside a route, so a dialog shown any other way will not
// react to its buttons.
void closeRoute(QWidget* inside, const QVariant& value) {
  if (Route* route = Route::of(inside)) route->close(value);
}

ToneText* dialogTitle(const QString& source) {
  auto* title = new ToneText(source, 18, 600, tone::of(&AppThemeTokens::textPrimary));
  title->setWordWrap(true);
  return title;
}

ToneText* bodyText(const QString& source, qreal size = 14, QColor AppThemeTokens::*color = &AppThemeTokens::textSecondary) {
  auto* text = new ToneText(source, size, 400, tone::of(color));
  text->setWordWrap(true);
  return text;
}

}  // namespace

QLabel* qxRawText(const QString& text, qreal size, int weight, const QColor& color) {
  auto* label = new QLabel;
  QFont font = label->font();
  font.setPixelSize(int(size));
  font.setWeight(QFont::Weight(weight));
  label->setFont(font);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
  return label;
}

namespace {

QHBoxLayout* buttonRow() {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 8, 0, 0);
  row->setSpacing(8);
  // The leading stretch takes up the spare width, so buttons added later sit together at the far
  // end of the row.
  row->addStretch(1);
  return row;
}

}  // namespace

// Rethrows the stored exception so that its type can pick the text; the pointer must hold one,
// since rethrowing a null exception_ptr is undefined. Handlers are tried in order, so the
// enrolment case stands before the general Error. An Error's own text is shown only if
// isUserFacing accepts it, and anything else ends in the generic sentence.
QString qxScreenFailureText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const DeviceEnrollmentRequired&) {
    return QStringLiteral("请先绑定 QX 账户后使用此功能");
  } catch (const Error& error) {
    return isUserFacing(error.text()) ? error.text() : kGenericFailure;
  } catch (...) {
  }
  return kGenericFailure;
}

// The key is both the object name and the style sheet selector, so the border and background apply
// to this widget and not to its children; it must therefore be valid as a selector. The widget has
// no parent yet, so the caller has to place or delete it. The layout pointer is written without a
// check and must not be null.
QWidget* qxDialogSurface(const QString& key, int maxWidth, const QWidget* context, QVBoxLayout** layout) {
  const AppThemeTokens tokens = appThemeTokensOf(context);
  auto* dialog = new QWidget;
  dialog->setObjectName(key);
  dialog->setAttribute(Qt::WA_StyledBackground);
  dialog->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                            .arg(key, tokens.surface.name(), tokens.border.name())
                            .arg(tokens.radiusL));
  const QWidget* window = context ? context->window() : nullptr;
  const int room = window ? window->width() - 48 : maxWidth;
  // Leaves 48 pixels of the window free but never goes below 260. With maxWidth 480, a window 400
  // wide gives 352, one 1000 wide gives 480, and one 280 wide gives 260 rather than 232. Without a
  // window, maxWidth counts as the room.
  dialog->setFixedWidth(std::max(260, std::min(maxWidth, room)));
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 22, 24, 16);
  column->setSpacing(12);
  *layout = column;
  return dialog;
}

// Closes with the id of the device whose revoke button was pressed, or with an invalid QVariant
// from the close button, which is how the caller tells the two apart. The current device shows a
// label where the others show their "verified_at" text, unformatted.
QWidget* qxDeviceListDialog(const QList<Json>& devices, const QWidget* context) {
  QVBoxLayout* layout = nullptr;
  QWidget* dialog = qxDialogSurface(QStringLiteral("qx-device-list-dialog"), 480, context, &layout);
  layout->addWidget(dialogTitle(QStringLiteral("已授权设备")));
  auto* rows = new QWidget;
  auto* rowsLayout = new QVBoxLayout(rows);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  rowsLayout->setSpacing(0);
  for (qsizetype i = 0; i < devices.size(); ++i) {
    const Json& device = devices[i];
    const QString id = deviceText(device, "id");
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("qx-device-list-row-") + id);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 10, 0, 10);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(qxRawText(deviceText(device, "platform") + QStringLiteral(" · ") + deviceText(device, "app_version"),
                               15, 500, appThemeTokensOf(context).textPrimary));
    // The object check has to come first, because value() throws on a Json that is not an object.
    const bool current = device.is_object() && device.value("current", false) == true;
    if (current) {
      texts->addWidget(bodyText(QStringLiteral("当前设备"), 13, &AppThemeTokens::primary));
    } else {
      const QString verified = deviceText(device, "verified_at");
      texts->addWidget(qxRawText(verified.isEmpty() ? QStringLiteral("—") : verified, 13, 400,
                                 appThemeTokensOf(context).textSecondary));
    }
    line->addLayout(texts, 1);
    auto* revoke = new ZotaButton(ZotaButtonStyle::destructive, QStringLiteral("撤销授权"));
    revoke->setObjectName(QStringLiteral("qx-device-list-revoke-") + id);
    // The QPointer turns null once the dialog is destroyed, so a late press does nothing. The id
    // is captured by value because device refers into the caller's list, which may be gone by
    // then.
    QPointer<QWidget> guarded(dialog);
    revoke->setOnPressed([guarded, id] {
      if (guarded) closeRoute(guarded, id);
    });
    line->addWidget(revoke, 0, Qt::AlignVCenter);
    rowsLayout->addWidget(row);
    // Dividers go only between rows: three devices get two, and the last row has none below it.
    if (i + 1 < devices.size()) {
      auto* divider = new QWidget;
      divider->setFixedHeight(1);
      divider->setStyleSheet(QStringLiteral("background: %1;").arg(appThemeTokensOf(context).border.name()));
      rowsLayout->addWidget(divider);
    }
  }
  if (devices.isEmpty()) rowsLayout->addWidget(bodyText(QStringLiteral("暂无已授权设备")));
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(rows);
  // Must follow setWidget, which switches the widget's background filling on; done earlier, it
  // would be undone and the dialog's surface would be covered.
  rows->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  const QWidget* window = context ? context->window() : nullptr;
  const int most = window ? std::max(160, window->height() - 220) : 480;
  scroll->setMaximumHeight(most);
  // Read after the rows are filled, so the hint covers them all. In a window 700 high the limit is
  // 480: rows needing 300 get their full height, while rows needing 900 stop at 480 and scroll.
  scroll->setMinimumHeight(std::min(most, rows->sizeHint().height()));
  layout->addWidget(scroll);
  QHBoxLayout* actions = buttonRow();
  auto* close = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("关闭"));
  close->setObjectName(QStringLiteral("qx-device-list-close"));
  QPointer<QWidget> guarded(dialog);
  close->setOnPressed([guarded] {
    if (guarded) closeRoute(guarded, QVariant());
  });
  actions->addWidget(close);
  layout->addLayout(actions);
  return dialog;
}

// Closes with true only from the confirm button and with false from cancel; the revoking itself is
// left to the caller.
QWidget* qxRevokeConfirmation(const Json& device, const QWidget* context) {
  QVBoxLayout* layout = nullptr;
  QWidget* dialog = qxDialogSurface(QStringLiteral("qx-revoke-confirmation"), 360, context, &layout);
  layout->addWidget(dialogTitle(QStringLiteral("撤销此设备的授权？")));
  layout->addWidget(bodyText(platformDisplayName(device), 15, &AppThemeTokens::textSecondary));
  QHBoxLayout* actions = buttonRow();
  auto* cancel = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("取消"));
  cancel->setObjectName(QStringLiteral("qx-revoke-cancel"));
  auto* confirm = new ZotaButton(ZotaButtonStyle::destructiveFilled, QStringLiteral("撤销授权"));
  confirm->setObjectName(QStringLiteral("qx-revoke-confirm"));
  QPointer<QWidget> guarded(dialog);
  cancel->setOnPressed([guarded] {
    if (guarded) closeRoute(guarded, false);
  });
  confirm->setOnPressed([guarded] {
    if (guarded) closeRoute(guarded, true);
  });
  actions->addWidget(cancel);
  actions->addWidget(confirm);
  layout->addLayout(actions);
  return dialog;
}

// The order here is the order of the rows in LegacyRecoveryDialog. The list is built on the first
// call and then kept, so the returned reference stays valid.
const QList<QPair<QString, QString>>& legacyDomainLabels() {
  static const QList<QPair<QString, QString>> labels{
      {QStringLiteral("history"), QStringLiteral("Kiwo对话历史")},
      {QStringLiteral("personal"), QStringLiteral("日程、TA与账号设置")},
      {QStringLiteral("memories"), QStringLiteral("Kiwo记忆")},
      {QStringLiteral("radar"), QStringLiteral("雷达记录")},
  };
  return labels;
}

LegacyRecoveryDialog::LegacyRecoveryDialog(const Json& legacyData, const QWidget* context, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("qx-legacy-dialog"));
  // Points into legacyData rather than copying it and is used only within the constructor. It
  // stays null when "domains" is missing or not an object, and the dialog then shows its empty
  // notice.
  const Json* domains = nullptr;
  if (legacyData.is_object()) {
    const auto found = legacyData.find("domains");
    if (found != legacyData.end() && found->is_object()) domains = &*found;
  }
  QList<Json> memories;
  bool anyAvailable = false;
  if (domains) {
    // Looks at every domain, labelled or not; the result only decides whether the empty notice
    // appears.
    for (const auto& [name, domain] : domains->items()) {
      (void)name;
      if (domain.is_object() && domain.value("available", false) == true) anyAvailable = true;
    }
    const auto memoriesDomain = domains->find("memories");
    if (memoriesDomain != domains->end() && memoriesDomain->is_object()) {
      const auto entries = memoriesDomain->find("entries");
      if (entries != memoriesDomain->end() && entries->is_array())
        for (const Json& entry : *entries)
          if (entry.is_object()) memories.append(entry);
    }
  }

  QVBoxLayout* outer = nullptr;
  QWidget* surface = qxDialogSurface(QStringLiteral("qx-legacy-surface"), 520, context, &outer);
  auto* holder = new QVBoxLayout(this);
  holder->setContentsMargins(0, 0, 0, 0);
  holder->addWidget(surface);
  // The surface already has its fixed width, so it can be read before anything is shown, and the
  // outer widget fits it exactly.
  setFixedWidth(surface->width());

  outer->addWidget(dialogTitle(QStringLiteral("恢复旧云端数据")));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 4, 0);
  column->setSpacing(10);
  column->addWidget(bodyText(QStringLiteral("旧云端记录会保留。恢复只补充新账户中尚不存在的副本；已有新数据不会被替换。"
                                            "旧记录的来源未经当时的邮箱验证，请确认后选择需要恢复的内容。")));
  for (const auto& [domain, label] : legacyDomainLabels()) {
    // Memories get no summary row, as they are listed one by one below with a check box each.
    if (domain == QStringLiteral("memories") || !domains) continue;
    const auto found = domains->find(utf8Of(domain));
    if (found == domains->end() || !found->is_object() || found->value("available", false) != true) continue;
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("qx-legacy-domain-") + domain);
    auto* rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(12, 10, 12, 10);
    rowLayout->setSpacing(2);
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(QStringLiteral("#qx-legacy-domain-%1 { background: %2; border-radius: %3px; }")
                           .arg(domain, appThemeTokensOf(context).surfaceMuted.name())
                           .arg(appThemeTokensOf(context).radiusS));
    rowLayout->addWidget(new ToneText(label, 15, 500, tone::of(&AppThemeTokens::textPrimary)));
    rowLayout->addWidget(bodyText(QStringLiteral("旧副本已隔离保留；本机已有内容继续可用。"), 12));
    column->addWidget(row);
  }
  if (!memories.isEmpty()) {
    auto* heading = new ToneText(QStringLiteral("逐条确认旧记忆"), 15, 600, tone::of(&AppThemeTokens::textPrimary));
    heading->setObjectName(QStringLiteral("qx-legacy-memories-heading"));
    column->addSpacing(4);
    column->addWidget(heading);
    for (const Json& entry : memories) {
      const QString id = deviceText(entry, "id");
      auto* check = new ZotaCheckRow(false, deviceText(entry, "content"));
      // Memory content is stored text, so it is shown literally and not as markup.
      check->titleText()->setTextFormat(Qt::PlainText);
      check->setAccessibleName(deviceText(entry, "content"));
      check->setObjectName(QStringLiteral("qx-legacy-memory-") + id);
      // toggleMemory uses recover_, which is created further down, so no check row may change
      // before the constructor has finished.
      connect(check, &ZotaCheckRow::changed, this, [this, id](bool checked) { toggleMemory(id, checked); });
      column->addWidget(check);
    }
  }
  if (!anyAvailable) {
    auto* none = bodyText(QStringLiteral("没有待恢复的旧云端数据"), 15);
    none->setObjectName(QStringLiteral("qx-legacy-empty"));
    column->addWidget(none);
  }
  column->addStretch(1);

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(content);
  content->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  // Takes off the surface's side margins, 24 on each side: a surface 520 wide leaves 472. With the
  // width fixed, the wrapped texts cannot push the content wider than the dialog, where horizontal
  // scrolling is off.
  content->setFixedWidth(surface->width() - 48);
  const QWidget* window = context ? context->window() : nullptr;
  const int most = window ? std::max(160, window->height() - 200) : 520;
  scroll->setMaximumHeight(most);
  scroll->setMinimumHeight(std::min(most, content->sizeHint().height()));
  outer->addWidget(scroll, 1);

  QHBoxLayout* actions = buttonRow();
  auto* cancel = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("取消"));
  cancel->setObjectName(QStringLiteral("qx-legacy-cancel"));
  recover_ = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("恢复所选副本"));
  recover_->setObjectName(QStringLiteral("qx-legacy-recover"));
  // Nothing is ticked at first, so there is nothing to recover until toggleMemory enables the
  // button.
  recover_->setEnabled(false);
  cancel->setOnPressed([this] { closeRoute(this, false); });
  // The result says only that recovery was confirmed; which memories were chosen stands in
  // selection_.
  recover_->setOnPressed([this] { closeRoute(this, true); });
  actions->addWidget(cancel);
  actions->addWidget(recover_);
  outer->addLayout(actions);
}

// Repeating a call changes nothing, as an id is added only when absent. Ticking "a" gives the ids
// ["a"], adds "memories" to the domains and enables the button; unticking it empties the ids and
// takes the domain out again.
void LegacyRecoveryDialog::toggleMemory(const QString& id, bool checked) {
  QStringList& ids = selection_->memoryIds;
  if (checked && !ids.contains(id)) ids.append(id);
  if (!checked) ids.removeAll(id);
  // "memories" is selected exactly while a memory is.
  selection_->domains.removeAll(QStringLiteral("memories"));
  // The domain was removed just before, so ticking a second memory does not enter it twice.
  if (!ids.isEmpty()) selection_->domains.append(QStringLiteral("memories"));
  recover_->setEnabled(!selection_->domains.isEmpty());
}

}  // namespace zota

#include "moc_qx_screen_parts.cpp"
