#include "app/schedule/screens/ta_course_manager_page.h"

#include "app/base/atomic_file.h"
#include "app/schedule/fixed_schedule_file.h"
#include "app/schedule/model/course_colors.h"
#include "app/schedule/screens/fixed_schedule_editor.h"
#include "app/schedule/screens/timetable_detail_sheets.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/page_scroll_area.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_card.h"
#include "app/ui/kit/zota_choice_dialog.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/notices/toast_messenger.h"
#include "app/ui/state/alive_guard.h"
#include "app/ui/state/widget_scope.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/calendar_labels.h"
#include "app/ui/theme/app_theme.h"
#include "plugins/file_selector/file_selector_service.h"

#include <QFile>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zota {

namespace {

constexpr int kListMaxWidth = 1000;
const QString kExportFailed = QStringLiteral("导出失败，请稍后重试");
const QString kImportFailed = QStringLiteral("导入失败，请确认文件格式正确");

void styleMenuButton(ZotaMenuButton* button, const QString& key, const QString& tooltip, const QWidget* context) {
  button->setObjectName(key);
  button->setToolTip(translateAppText(context, tooltip));
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setAutoRaise(true);
  button->setIconSize(QSize(20, 20));
  button->setFixedSize(40, 40);
  button->setCursor(Qt::PointingHandCursor);
  button->setIcon(lucideIcon(lucide::ellipsis, appThemeTokensOf(context).textPrimary));
}

// Reads at most one byte beyond the limit, so an oversized file is refused without reading it all.
QByteArray readImportFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw StateError(QStringLiteral("Import file unreadable"));
  QByteArray bytes = file.read(kMaxFixedScheduleFileBytes + 1);
  if (bytes.size() > kMaxFixedScheduleFileBytes) throw FormatError(QStringLiteral("导入文件格式不正确"));
  return bytes;
}

}  // namespace

QString fixedEntryWeekdayLabel(int weekday) { return chineseWeekdayShort(std::clamp(weekday, 1, 7)); }

QString fixedEntryDetailLine(const FixedScheduleEntry& entry, const AppText& appText) {
  QString line = translateAppText(appText, entry.kind == FixedScheduleKind::ta ? QStringLiteral("TA") : QStringLiteral("日程")) +
                 QStringLiteral(" · ") + repeatDescription(entry, appText, QStringLiteral("单独周"));
  if (!entry.location.isEmpty()) line += QStringLiteral(" · ") + entry.location;
  return line;
}

TaCourseManagerPage::TaCourseManagerPage(TaCourseManagerPageInputs inputs, QWidget* parent)
    : QWidget(parent),
      store_(inputs.store),
      fileSelector_(inputs.fileSelector),
      chooseWeek_(std::move(inputs.chooseWeek)),
      state_(new ScreenState(this)),
      intent_(std::move(inputs.intent)),
      references_(std::move(inputs.references)) {
  setObjectName(QStringLiteral("ta-course-manager-page"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  menu_ = new ZotaMenuButton([this] { return pageMenuEntries(); });
  connect(menu_, &ZotaMenuButton::selected, this, [this](const QVariant& value) {
    choosePageAction(TaCoursePageAction(value.toInt()));
  });
  ZotaAppBarOptions bar;
  bar.title = QStringLiteral("固定日程");
  bar.actions = {menu_};
  auto* appBar = new ZotaAppBar(bar);
  appBar->setObjectName(QStringLiteral("ta-course-app-bar"));
  column->addWidget(appBar);

  body_ = new QWidget;
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(body_, 1);

  if (store_) {
    state_->listen(store_, &FixedScheduleStore::changed, [this] {
      render();
      const std::optional<QString> message = fixedScheduleFeedbackText(*store_);
      if (!message) return;
      showFixedScheduleToast(*message);
      clearFixedScheduleFeedback(*store_);
    });
  }
  state_->addRelease([this] {
    if (registration_) registration_->unregister();
    registration_.reset();
  });
  bindScreenState(this, state_, [this] { render(); });
  scheduleAssistantIntent();
}

TaCourseManagerPage::~TaCourseManagerPage() { state_->dispose(); }

QList<ZotaMenuEntry> TaCourseManagerPage::pageMenuEntries() const {
  PlainMenuEntry importEntries;
  importEntries.value = int(TaCoursePageAction::importEntries);
  importEntries.text = QStringLiteral("导入配置");
  PlainMenuEntry exportEntries;
  exportEntries.value = int(TaCoursePageAction::exportEntries);
  exportEntries.text = QStringLiteral("导出配置");
  exportEntries.enabled = store_ && !store_->entries().isEmpty();
  return {importEntries, exportEntries};
}

AssistantPageContext TaCourseManagerPage::screenContext() const {
  const qsizetype count = store_ ? store_->entries().size() : 0;
  return {QStringLiteral("schedule"), QStringLiteral("固定日程"), QString(),
          QStringLiteral("共 ") + QString::number(count) + QStringLiteral(" 条日程")};
}

void TaCourseManagerPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  takeScreenContext();
}

// A page pushed over this one hides it: the assistant no longer sees this list.
void TaCourseManagerPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (registration_) registration_->unregister();
  registration_.reset();
}

bool TaCourseManagerPage::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange && isVisible()) takeScreenContext();
  return QWidget::event(event);
}

void TaCourseManagerPage::takeScreenContext() {
  if (state_->isDisposed()) return;
  AssistantScreenContextRegistry* registry = serviceScopeOf<AssistantScreenContextRegistry>(this);
  if (registration_ && registration_->isAttached() && registration_->registry() == registry) return;
  if (registration_) registration_->unregister();
  registration_.reset();
  if (!registry) return;
  QPointer<TaCourseManagerPage> self(this);
  registration_ = registry->registerScreenContext({.page = [self]() -> std::optional<AssistantPageContext> {
    if (!self) return std::nullopt;
    return self->screenContext();
  }});
}

void TaCourseManagerPage::render() {
  if (state_->isDisposed()) return;
  styleMenuButton(menu_, QStringLiteral("ta-course-page-menu"), QStringLiteral("更多操作"), this);
  if (shown_) {
    shown_->hide();
    shown_->setObjectName(QString());
    shown_->deleteLater();
    shown_ = nullptr;
  }
  if (!store_ || store_->isLoading()) {
    auto* loading = new ToneText(QStringLiteral("正在加载日程"), 15, 400, tone::of(&AppThemeTokens::textSecondary));
    loading->setObjectName(QStringLiteral("ta-course-loading"));
    loading->setAlignment(Qt::AlignCenter);
    shown_ = loading;
    bodyLayout_->addWidget(loading, 1);
    return;
  }
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const QList<FixedScheduleEntry>& entries = store_->entries();
  const TimetableSnapshot* timetable = store_->currentTimetable();
  const QHash<QString, QColor> colors = timetable ? assignPaletteColors(timetable, entries, tokens) : QHash<QString, QColor>();
  const QStringList stableKeys = timetable ? courseStableKeys(*timetable) : QStringList();

  const PageScrollArea scrolling = makePageScrollArea(QStringLiteral("ta-course-list"));
  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("ta-course-list-column"));
  list->setMaximumWidth(kListMaxWidth);
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(16, 12, 16, 24);
  rows->setSpacing(10);

  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("ta-course-list-header"));
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 4);
  auto* heading = new ToneText(entries.isEmpty() ? QStringLiteral("暂无固定日程") : QStringLiteral("固定日程"), 17, 600,
                               tone::of(&AppThemeTokens::textPrimary));
  heading->setObjectName(QStringLiteral("ta-course-list-title"));
  headerRow->addWidget(heading, 1);
  QPointer<TaCourseManagerPage> self(this);
  auto* add = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("新建日程"), [self] {
    if (self) self->addEntryFromList();
  });
  add->setObjectName(QStringLiteral("ta-course-add-button"));
  // Drawn in the label's colour of each state: the disabled fill would hide the enabled one.
  add->setIcon(lucideIcon(lucide::plus, store_->isBusy() ? tokens.textTertiary : tokens.surface));
  add->setEnabled(!store_->isBusy());
  headerRow->addWidget(add);
  rows->addWidget(header);

  for (const FixedScheduleEntry& entry : entries) {
    const QColor tint = colors.value(fixedEntryScheduleKey(entry), tokens.primary);
    const bool linked = entry.kind != FixedScheduleKind::ta || linkedCourseSection(entry, timetable, stableKeys);
    rows->addWidget(buildRow(entry, tint, linked));
  }
  rows->addStretch(1);

  auto* centring = new QHBoxLayout;
  centring->setContentsMargins(0, 0, 0, 0);
  centring->addStretch(0);
  centring->addWidget(list, 1, Qt::AlignTop);
  centring->addStretch(0);
  scrolling.layout->setContentsMargins(0, 0, 0, 0);
  scrolling.layout->addLayout(centring);
  scrolling.layout->addStretch(1);
  shown_ = scrolling.area;
  bodyLayout_->addWidget(scrolling.area, 1);
}

QWidget* TaCourseManagerPage::buildRow(const FixedScheduleEntry& entry, const QColor& tint, bool linked) {
  const AppText appText = appTextOf(this);
  auto* content = new QWidget;
  auto* line = new QHBoxLayout(content);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  auto* title = new ToneText(fixedEntryTitle(entry), 16, 500, tone::of(&AppThemeTokens::textPrimary));
  title->setObjectName(QStringLiteral("ta-course-row-title-") + entry.id);
  texts->addWidget(title);
  auto* time = new ToneText(translateAppText(appText, fixedEntryWeekdayLabel(entry.weekday)) + QStringLiteral("  ") +
                                fixedEntryTimeRange(entry),
                            13, 400, tone::of(&AppThemeTokens::textSecondary));
  time->setObjectName(QStringLiteral("ta-course-row-time-") + entry.id);
  texts->addWidget(time);
  auto* detail = new ToneText(fixedEntryDetailLine(entry, appText), 13, 400, tone::of(&AppThemeTokens::textSecondary));
  detail->setObjectName(QStringLiteral("ta-course-row-detail-") + entry.id);
  detail->setWordWrap(true);
  texts->addWidget(detail);
  if (!linked) {
    auto* warning = new ToneText(QStringLiteral("所属课程暂不可用"), 13, 500, tone::of(&AppThemeTokens::warningForeground));
    warning->setObjectName(QStringLiteral("ta-course-row-unavailable-") + entry.id);
    texts->addWidget(warning);
  }
  line->addLayout(texts, 1);

  QPointer<TaCourseManagerPage> self(this);
  auto* menu = new ZotaMenuButton([] {
    PlainMenuEntry edit;
    edit.value = QStringLiteral("edit");
    edit.text = QStringLiteral("编辑");
    PlainMenuEntry remove;
    remove.value = QStringLiteral("delete");
    remove.text = QStringLiteral("删除");
    return QList<ZotaMenuEntry>{edit, remove};
  });
  styleMenuButton(menu, QStringLiteral("ta-course-row-menu-") + entry.id, QStringLiteral("课程操作"), this);
  connect(menu, &ZotaMenuButton::selected, this, [self, entry](const QVariant& value) {
    if (!self) return;
    if (value.toString() == QStringLiteral("edit")) self->editEntryFromList(entry);
    if (value.toString() == QStringLiteral("delete")) self->deleteEntryFromList(entry);
  });
  line->addWidget(menu, 0, Qt::AlignTop);

  auto* card = new ZotaCard(content);
  card->setObjectName(QStringLiteral("ta-course-row-") + entry.id);
  card->setPadding(QMargins(14, 12, 8, 12));
  QColor fill = tint;
  fill.setAlphaF(0.04);
  QColor border = tint;
  border.setAlphaF(0.7);
  card->setColor([fill](const AppThemeTokens&) { return fill; });
  card->setBorderColor([border](const AppThemeTokens&) { return border; });
  card->setBorderWidth(1.5);
  if (!store_->isBusy()) {
    card->setOnTap([self, entry] {
      if (self) self->editEntryFromList(entry);
    });
  }
  return card;
}

void TaCourseManagerPage::choosePageAction(TaCoursePageAction action) {
  if (action == TaCoursePageAction::importEntries) importFixedScheduleFile();
  if (action == TaCoursePageAction::exportEntries) exportFixedScheduleFile();
}

void TaCourseManagerPage::showFixedScheduleToast(const QString& text) { ToastMessenger(this).showText(text); }

void TaCourseManagerPage::showFixedScheduleResult(const FixedScheduleOperationResult& result, const QString& successText) {
  if (state_->isDisposed()) return;
  if (result.isSuccess()) {
    showFixedScheduleToast(successText);
    return;
  }
  if (const std::optional<QString> message = fixedScheduleFeedbackText(*store_)) showFixedScheduleToast(*message);
  clearFixedScheduleFeedback(*store_);
}

QCoro::Task<std::optional<FixedScheduleEntry>> TaCourseManagerPage::openFixedEntryEditor(std::optional<FixedScheduleEntry> entry,
                                                                                       bool proposal) {
  AliveGuard alive(state_);
  const TimetableSnapshot* timetable = store_->currentTimetable();
  FixedScheduleEditorInputs inputs = FixedScheduleEditorInputs::forTimetable(
      std::move(entry), timetable ? std::optional<TimetableSnapshot>(*timetable) : std::nullopt, proposal);
  Route* route = showFixedScheduleEditor(this, std::move(inputs), chooseWeek_);
  QCoro::Task<QVariant> waiting = route->result();
  const QVariant answer = co_await std::move(waiting);
  if (!alive || !answer.canConvert<FixedScheduleEntry>() || !answer.isValid()) co_return std::nullopt;
  co_return answer.value<FixedScheduleEntry>();
}

QCoro::Task<void> TaCourseManagerPage::addEntryFromList() {
  AliveGuard alive(state_);
  QCoro::Task<std::optional<FixedScheduleEntry>> editing = openFixedEntryEditor(std::nullopt, false);
  const std::optional<FixedScheduleEntry> entry = co_await std::move(editing);
  if (!alive || !entry) co_return;
  QCoro::Task<FixedScheduleOperationResult> adding = addFixedEntry(store_, *entry, store_->revision());
  const FixedScheduleOperationResult result = co_await std::move(adding);
  if (!alive) co_return;
  showFixedScheduleResult(result, QStringLiteral("已新增日程"));
}

QCoro::Task<void> TaCourseManagerPage::editEntryFromList(FixedScheduleEntry entry) {
  AliveGuard alive(state_);
  const qint64 opened = entry.revision;
  QCoro::Task<std::optional<FixedScheduleEntry>> editing = openFixedEntryEditor(entry, false);
  const std::optional<FixedScheduleEntry> edited = co_await std::move(editing);
  if (!alive || !edited) co_return;
  QCoro::Task<FixedScheduleOperationResult> saving = saveFixedEntry(store_, *edited, opened);
  const FixedScheduleOperationResult result = co_await std::move(saving);
  if (!alive) co_return;
  showFixedScheduleResult(result, QStringLiteral("已保存日程"));
}

QCoro::Task<bool> TaCourseManagerPage::confirmFixedEntryDeletion(FixedScheduleEntry entry) {
  AliveGuard alive(state_);
  ZotaChoiceDialogSpec spec;
  spec.key = QStringLiteral("ta-course-delete-dialog");
  spec.title = QStringLiteral("删除日程");
  spec.message = QStringLiteral("确定删除「") + fixedEntryTitle(entry) + QStringLiteral("」吗？");
  spec.buttons = {{QStringLiteral("取消"), false, ZotaButtonStyle::text},
                  {QStringLiteral("删除"), true, ZotaButtonStyle::destructiveFilled}};
  QCoro::Task<QVariant> asking = askZotaChoice(spec, this);
  const QVariant answer = co_await std::move(asking);
  co_return alive && answer.toBool();
}

QCoro::Task<void> TaCourseManagerPage::deleteEntryFromList(FixedScheduleEntry entry) {
  AliveGuard alive(state_);
  QCoro::Task<bool> confirming = confirmFixedEntryDeletion(entry);
  const bool confirmed = co_await std::move(confirming);
  if (!alive || !confirmed) co_return;
  QCoro::Task<FixedScheduleOperationResult> deleting = deleteFixedEntry(store_, entry.id, entry.revision);
  const FixedScheduleOperationResult result = co_await std::move(deleting);
  if (!alive) co_return;
  showFixedScheduleResult(result, QStringLiteral("已删除日程"));
}

QCoro::Task<void> TaCourseManagerPage::exportFixedScheduleFile() {
  AliveGuard alive(state_);
  const QByteArray bytes = fixedScheduleFileBytes(store_->entries());
  if (!fileSelector_) {
    showFixedScheduleToast(kExportFailed);
    co_return;
  }
  std::optional<QString> path;
  bool failed = false;
  try {
    plugins::SaveDialogRequest request;
    request.title = translateAppText(this, QStringLiteral("导出日程配置"));
    request.proposedName = QString::fromLatin1(kFixedScheduleFileName);
    request.allowedExtensions = {QStringLiteral("json")};
    QCoro::Task<std::optional<QString>> choosing = fileSelector_->getSavePath(request);
    path = co_await std::move(choosing);
    if (path) replaceFileAtomically(*path, bytes);
  } catch (...) {
    failed = true;
  }
  if (!alive) co_return;
  if (failed) {
    showFixedScheduleToast(kExportFailed);
  } else if (path) {
    showFixedScheduleToast(QStringLiteral("已导出日程配置"));
  }
}

QCoro::Task<void> TaCourseManagerPage::importFixedScheduleFile() {
  AliveGuard alive(state_);
  if (!fileSelector_) {
    showFixedScheduleToast(kImportFailed);
    co_return;
  }
  std::optional<FixedScheduleImportPlan> plan;
  bool failed = false;
  try {
    QCoro::Task<std::optional<QStringList>> picking = fileSelector_->getOpenFilePaths(translateAppText(this, QStringLiteral("导入日程配置")));
    const std::optional<QStringList> paths = co_await std::move(picking);
    if (!alive || !paths || paths->isEmpty()) co_return;
    const QList<FixedScheduleEntry> entries = parseFixedScheduleFile(readImportFile(paths->first()));
    plan = planFixedImport(*store_, entries);
  } catch (...) {
    failed = true;
  }
  if (!alive) co_return;
  if (failed) {
    showFixedScheduleToast(kImportFailed);
    co_return;
  }
  QCoro::Task<bool> confirming = confirmFixedImport(*plan);
  const bool confirmed = co_await std::move(confirming);
  if (!alive || !confirmed) co_return;
  QCoro::Task<FixedScheduleOperationResult> importing = importFixedEntries(store_, *plan);
  const FixedScheduleOperationResult result = co_await std::move(importing);
  if (!alive) co_return;
  showFixedScheduleResult(result, fixedImportDoneText(*plan));
}

QCoro::Task<bool> TaCourseManagerPage::confirmFixedImport(FixedScheduleImportPlan plan) {
  AliveGuard alive(state_);
  ZotaChoiceDialogSpec spec;
  if (!plan.conflicts.isEmpty()) {
    spec.key = QStringLiteral("ta-course-import-conflict-dialog");
    spec.title = QStringLiteral("导入存在冲突");
    // Two sentences, each with its own translation (English puts a blank between them).
    const AppText appText = appTextOf(this);
    spec.message = translateAppText(appText, QStringLiteral("导入文件中有 ") + QString::number(plan.conflicts.size()) +
                                                 QStringLiteral(" 条日程与当前配置冲突。")) +
                   (isEnglishLocale(appText) ? QStringLiteral(" ") : QString()) +
                   translateAppText(appText, QStringLiteral("请先导出最新配置并合并后再导入。"));
    spec.buttons = {{QStringLiteral("知道了"), false, ZotaButtonStyle::filled}};
    QCoro::Task<QVariant> noticing = askZotaChoice(spec, this);
    co_await std::move(noticing);
    co_return false;
  }
  const bool changes = planHasChanges(plan);
  spec.key = QStringLiteral("ta-course-import-confirm-dialog");
  spec.title = QStringLiteral("确认导入日程");
  spec.message = QStringLiteral("将新增 %1 条、更新 %2 条、删除 %3 条。导入会按当前版本再次校验，不会直接覆盖整表。")
                     .arg(plan.added.size())
                     .arg(plan.updated.size())
                     .arg(plan.deleted.size());
  spec.buttons = {{QStringLiteral("取消"), false, ZotaButtonStyle::text},
                  {QStringLiteral("导入"), true, ZotaButtonStyle::filled, changes}};
  QCoro::Task<QVariant> asking = askZotaChoice(spec, this);
  const QVariant answer = co_await std::move(asking);
  if (!alive) co_return false;
  if (!changes) showFixedScheduleToast(QStringLiteral("没有需要导入的变化"));
  co_return answer.toBool() && changes;
}

void TaCourseManagerPage::setAssistantIntent(std::shared_ptr<const AssistantTaCourseIntent> intent) {
  if (intent == intent_) return;
  intent_ = std::move(intent);
  intentHandled_ = false;
  scheduleAssistantIntent();
}

void TaCourseManagerPage::scheduleAssistantIntent() {
  if (!intent_ || intentHandled_) return;
  QPointer<TaCourseManagerPage> self(this);
  std::weak_ptr<const AssistantTaCourseIntent> scheduled = intent_;
  addPostFrameCallback(this, [self, scheduled] {
    if (!self || self->state_->isDisposed() || self->intentHandled_) return;
    // Another intent arrived meanwhile: its own call handles it.
    if (scheduled.lock() != self->intent_) return;
    self->intentHandled_ = true;
    self->handleAssistantTaCourseIntent();
  });
}

bool TaCourseManagerPage::isAssistantIntentCurrent() const {
  return intent_ && store_ && zota::isAssistantIntentCurrent(*intent_, store_->revision(), store_->entries(), references_);
}

QCoro::Task<void> TaCourseManagerPage::handleAssistantTaCourseIntent() {
  AliveGuard alive(state_);
  if (!intent_) co_return;
  const std::shared_ptr<const AssistantTaCourseIntent> intent = intent_;
  if (!isAssistantIntentCurrent()) {
    showFixedScheduleToast(QStringLiteral("日程已变化，请重新询问Kiwo。"));
    co_return;
  }
  if (intent->kind == AssistantTaCourseIntentKind::open || !intent->entry) co_return;
  if (intent->kind == AssistantTaCourseIntentKind::deleteEntry) {
    QCoro::Task<bool> confirming = confirmFixedEntryDeletion(*intent->entry);
    const bool confirmed = co_await std::move(confirming);
    if (!alive || !confirmed) co_return;
    if (intent_ != intent || !isAssistantIntentCurrent()) {
      showFixedScheduleToast(QStringLiteral("日程已变化，请重新预览后再删除。"));
      co_return;
    }
    QCoro::Task<FixedScheduleOperationResult> deleting =
        deleteFixedEntry(store_, intent->entry->id, intent->expectedEntryRevision.value_or(0));
    const FixedScheduleOperationResult deleted = co_await std::move(deleting);
    if (alive) showFixedScheduleResult(deleted, QStringLiteral("已删除日程"));
    co_return;
  }
  const bool adding = intent->kind == AssistantTaCourseIntentKind::add;
  QCoro::Task<std::optional<FixedScheduleEntry>> editing = openFixedEntryEditor(*intent->entry, adding);
  const std::optional<FixedScheduleEntry> answered = co_await std::move(editing);
  if (!alive || !answered) co_return;
  if (intent_ != intent || !isAssistantIntentCurrent()) {
    showFixedScheduleToast(QStringLiteral("日程已变化，请重新预览后再保存。"));
    co_return;
  }
  QCoro::Task<FixedScheduleOperationResult> saving =
      adding ? addFixedEntry(store_, *answered, intent->expectedCollectionRevision)
             : saveFixedEntry(store_, *answered, intent->expectedEntryRevision.value_or(0));
  const FixedScheduleOperationResult saved = co_await std::move(saving);
  if (alive) showFixedScheduleResult(saved, adding ? QStringLiteral("已新增日程") : QStringLiteral("已保存日程"));
}

void registerTaCourseManagerRoute(Navigator* navigator, TaCourseManagerPageInputs inputs) {
  if (!navigator) return;
  navigator->registerPage(QString::fromLatin1(kTaCourseManagerRouteName), [inputs](const RouteSettings& settings) -> QWidget* {
    TaCourseManagerPageInputs page = inputs;
    if (settings.arguments.canConvert<std::shared_ptr<const AssistantTaCourseIntent>>()) {
      page.intent = settings.arguments.value<std::shared_ptr<const AssistantTaCourseIntent>>();
    }
    return new TaCourseManagerPage(std::move(page));
  });
}

}  // namespace zota

#include "moc_ta_course_manager_page.cpp"
