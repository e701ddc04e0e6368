#include "app/lernio/screens/course_workspace.h"

#include "app/base/iso_time.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/assistant/resources/assistant_resource_library.h"
#include "app/base/errors.h"
#include "app/lernio/course_data/course_data_reads.h"
#include "app/lernio/course_data/course_files.h"
#include "app/lernio/screens/course_pack_dialog.h"
#include "app/lernio/screens/module_type_icon_view.h"
#include "app/schoolweb/screens/lernio_web_page.h"
#include "app/settings/account_habit_store.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/icon_label_button.h"
#include "app/ui/kit/page_scroll_area.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/pull_refresh_list.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/state/widget_scope.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/app_theme_tokens.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimeZone>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace zota {

namespace {

constexpr char32_t kCircleCheck = 0xE226;  // circle-check
constexpr char32_t kDownload = 0xE0B2;     // download
constexpr char32_t kScrollText = 0xE45F;   // scroll-text, the section description
const QString kViewHabit = QStringLiteral("lernio.course.view");
// A long course is built a screen at a time.
constexpr qsizetype kCourseRowsPerChunk = 24;

// Rows of a long course are one line each: a wrapped label's height depends on its width, and a column of
// thousands of those is measured again in full whenever a chunk of rows is added.
void oneLine(ToneText* label) {
  label->setWordWrap(false);
  label->setElideMode(Qt::ElideRight);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QWidget* sectionHeaderLabel(const MoodleSection& section) {
  auto* label = new ToneText(section.name, 14, 500, tone::of(&AppThemeTokens::textTertiary));
  label->setObjectName(QStringLiteral("course-section-header"));
  label->setContentsMargins(16, 12, 16, 4);
  oneLine(label);
  return label;
}

// Every widget of the layout goes (later, so a tap that rebuilds may finish first).
void clearRows(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}


bool isShownModule(const MoodleModule& module) { return module.visible && module.userVisible; }

CourseView storedCourseView(const AccountHabitStore* habits) {
  if (!habits) return CourseView::sections;
  const nlohmann::ordered_json value = habits->habitValue(kViewHabit, "sections");
  return courseViewNamed(value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString());
}

// The kinds of row the chunked list builds.
struct CourseListItem {
  enum class Kind { summaryOnly, header, module } kind;
  const MoodleSection* section;
  const MoodleModule* module;
};

}  // namespace

QString courseViewName(CourseView view) {
  switch (view) {
    case CourseView::sections: return QStringLiteral("sections");
    case CourseView::assignments: return QStringLiteral("assignments");
    case CourseView::announcements: return QStringLiteral("announcements");
    case CourseView::files: return QStringLiteral("files");
    case CourseView::grades: return QStringLiteral("grades");
  }
  return QStringLiteral("sections");
}

QString courseViewLabel(CourseView view) {
  switch (view) {
    case CourseView::sections: return QStringLiteral("章节");
    case CourseView::assignments: return QStringLiteral("作业");
    case CourseView::announcements: return QStringLiteral("公告");
    case CourseView::files: return QStringLiteral("文件");
    case CourseView::grades: return QStringLiteral("成绩");
  }
  return QString();
}

CourseView courseViewNamed(const QString& name) {
  for (CourseView view : kCourseViews) {
    if (courseViewName(view) == name) return view;
  }
  return CourseView::sections;
}

bool isModuleInCourseView(const MoodleModule& module, CourseView view) {
  switch (view) {
    case CourseView::sections: return true;
    case CourseView::assignments: return module.modName == u"assign";
    case CourseView::announcements: return module.modName == u"forum";
    case CourseView::files:
      return module.modName == u"resource" || module.modName == u"folder" || module.modName == u"page" ||
             module.modName == u"url" || module.modName == u"book";
    case CourseView::grades: return false;
  }
  return false;
}

QList<CourseModuleRow> courseModuleRows(const QList<MoodleSection>& sections, CourseView view,
                                        std::optional<qint64> selectedSectionId) {
  QList<CourseModuleRow> rows;
  if (view == CourseView::grades) return rows;
  for (const MoodleSection& section : sections) {
    if (!isShownSection(section)) continue;
    if (view == CourseView::sections && selectedSectionId && section.id != *selectedSectionId) continue;
    for (const MoodleModule& module : section.modules) {
      if (isShownModule(module) && isModuleInCourseView(module, view)) rows.append({&section, &module});
    }
  }
  return rows;
}

bool showsCourseSectionList(int availableWidth, CourseView view, int shownSections) {
  return availableWidth >= kCourseWideWidth && view == CourseView::sections && shownSections > 1;
}

QString formatDateTimeLocalized(qint64 secondsSinceEpoch, const QWidget* context) {
  const QDateTime at = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, campusTimeZone());
  if (isEnglishLocale(appTextOf(context))) {
    return QLocale(QLocale::English).toString(at, QStringLiteral("d MMMM yyyy HH:mm"));
  }
  return QStringLiteral("%1年%2月%3日 %4")
      .arg(at.date().year())
      .arg(at.date().month())
      .arg(at.date().day())
      .arg(at.toString(QStringLiteral("HH:mm")));
}

std::optional<QString> moduleDueLine(const MoodleModule& module, const QWidget* context) {
  for (const MoodleModuleDate& date : module.dates) {
    if (date.dataId.toLower().contains(QLatin1String("due")) && date.timestamp > 0) {
      return translateAppText(appTextOf(context), QStringLiteral("截止时间")) + QStringLiteral(" · ") +
             formatDateTimeLocalized(date.timestamp, context);
    }
  }
  return std::nullopt;
}

// --- CourseDownloadAllButton ---

CourseDownloadAllButton::CourseDownloadAllButton(SchoolSessionController* controller, MoodleCourse course,
                                                 bool enabled, QString label, bool compact,
                                                 DownloadServices services, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      course_(std::move(course)),
      enabled_(enabled),
      label_(std::move(label)),
      services_(std::move(services)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (compact) {
    auto* button = new IconLabelButton(label_, kDownload, [this] { openPack(); }, this);
    button_ = button;
  } else {
    auto* button = new ZotaButton(ZotaButtonStyle::text, label_, [this] { openPack(); }, this);
    button->setIcon(lucideIcon(kDownload, appThemeTokensOf(this).primary));
    button->setMinimumHeight(44);
    button_ = button;
  }
  button_->setObjectName(QStringLiteral("lernio-download-all-courseware"));
  layout->addWidget(button_);
  restyle();
}

void CourseDownloadAllButton::restyle() { button_->setEnabled(enabled_ && !showing_ && controller_); }

void CourseDownloadAllButton::openPack() {
  if (!enabled_ || showing_ || !controller_) return;
  showing_ = true;
  restyle();
  QPointer<CourseDownloadAllButton> self(this);
  auto run = [](QPointer<CourseDownloadAllButton> self) -> QCoro::Task<void> {
    QCoro::Task<void> showing =
        CoursePackDialog::show(self, self->controller_, self->course_, self->label_,
                               serviceScopeOf<AssistantResourceLibrary>(self), self->services_, self->selection_);
    co_await std::move(showing);
    if (!self) co_return;
    self->showing_ = false;
    self->restyle();
  };
  QCoro::Task<void> opening = run(self);
  Q_UNUSED(opening);
}

// --- CourseWorkspace ---

CourseWorkspace::CourseWorkspace(CourseWorkspaceInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("course-workspace"));
  viewSettled_ = inputs_.habits && inputs_.habits->isLoaded();
  view_ = storedCourseView(inputs_.habits);
  if (inputs_.habits) connect(inputs_.habits, &AccountHabitStore::changed, this, &CourseWorkspace::onHabitsChanged);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("course-workspace-header"));
  headerLayout_ = new QHBoxLayout(header_);
  headerLayout_->setContentsMargins(16, 8, 12, 0);
  layout->addWidget(header_);

  // The tab row scrolls sideways when the page is narrow.
  tabs_ = new QWidget();
  tabs_->setAutoFillBackground(false);
  tabsLayout_ = new QHBoxLayout(tabs_);
  tabsLayout_->setContentsMargins(8, 4, 8, 4);
  tabsLayout_->setSpacing(4);
  auto* tabScroll = new QScrollArea(this);
  tabScroll->setObjectName(QStringLiteral("course-view-tabs"));
  tabScroll->setFrameShape(QFrame::NoFrame);
  tabScroll->setWidgetResizable(true);
  tabScroll->viewport()->setAutoFillBackground(false);
  tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tabScroll->setWidget(tabs_);
  tabScroll->setFixedHeight(48);
  layout->addWidget(tabScroll);

  auto* body = new QWidget(this);
  auto* bodyRow = new QHBoxLayout(body);
  bodyRow->setContentsMargins(0, 0, 0, 0);
  bodyRow->setSpacing(0);
  const PageScrollArea side = makePageScrollArea(QStringLiteral("lernio-course-sections"));
  sideLayout_ = side.layout;
  sideLayout_->setContentsMargins(8, 4, 8, 8);
  sideLayout_->setSpacing(2);
  side.area->setFixedWidth(kCourseSectionListWidth);
  sideList_ = side.area;
  bodyRow->addWidget(sideList_);

  auto* stackHost = new QWidget(body);
  bodyStack_ = new QStackedLayout(stackHost);
  list_ = new PullRefreshList(QStringLiteral("course-workspace-list"), QMargins(0, 0, 0, 16), [this]() -> QCoro::Task<void> {
    if (inputs_.onRefresh) return inputs_.onRefresh();
    return []() -> QCoro::Task<void> { co_return; }();
  }, stackHost);
  bodyStack_->addWidget(list_);
  const PageScrollArea grades = makePageScrollArea(QStringLiteral("course-grades"));
  gradesPage_ = grades.content;
  gradesLayout_ = grades.layout;
  gradesLayout_->setContentsMargins(0, 0, 0, 16);
  bodyStack_->addWidget(grades.area);
  bodyRow->addWidget(stackHost, 1);
  layout->addWidget(body, 1);
  render();
}

CourseWorkspace::~CourseWorkspace() = default;

void CourseWorkspace::setInputs(CourseWorkspaceInputs inputs) {
  if (inputs.habits != inputs_.habits) {
    if (inputs_.habits) disconnect(inputs_.habits, nullptr, this, nullptr);
    if (inputs.habits) connect(inputs.habits, &AccountHabitStore::changed, this, &CourseWorkspace::onHabitsChanged);
  }
  inputs_ = std::move(inputs);
  render();
}

void CourseWorkspace::chooseCourseView(CourseView view) {
  view_ = view;
  viewSettled_ = true;
  if (inputs_.habits) {
    QPointer<AccountHabitStore> habits = inputs_.habits;
    auto store = [](QPointer<AccountHabitStore> habits, QString name) -> QCoro::Task<void> {
      try {
        QCoro::Task<void> writing = habits->setHabit(kViewHabit, nlohmann::ordered_json(name.toStdString()));
        co_await std::move(writing);
      } catch (const std::exception&) {
        // The view changes on screen whether or not the habit could be written.
      }
    };
    QCoro::Task<void> storing = store(habits, courseViewName(view));
    Q_UNUSED(storing);
  }
  render();
}

void CourseWorkspace::selectCourseSection(std::optional<qint64> sectionId) {
  selectedSectionId_ = sectionId;
  render();
}

void CourseWorkspace::onHabitsChanged() {
  if (viewSettled_ || !inputs_.habits || !inputs_.habits->isLoaded() || !isVisible()) return;
  view_ = storedCourseView(inputs_.habits);
  viewSettled_ = true;
  render();
}

void CourseWorkspace::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Habits that loaded while the page was hidden count as soon as it shows.
  onHabitsChanged();
}

void CourseWorkspace::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool wide = width() >= kCourseWideWidth;
  if (wide != lastWide_) render();
}

void CourseWorkspace::render() {
  lastWide_ = width() >= kCourseWideWidth;
  renderHeader();
  renderTabs();
  int shownSections = 0;
  for (const MoodleSection& section : inputs_.sections) {
    if (isShownSection(section)) ++shownSections;
  }
  renderSideList(showsCourseSectionList(width(), view_, shownSections));
  if (view_ == CourseView::grades) {
    ensureGradeReport();
    renderGrades();
    bodyStack_->setCurrentIndex(1);
  } else {
    renderModuleList();
    bodyStack_->setCurrentIndex(0);
  }
  emit rendered();
}

void CourseWorkspace::renderHeader() {
  header_->setVisible(inputs_.showHeader);
  if (!inputs_.showHeader) return;
  clearRows(headerLayout_);
  auto* title = new ToneText(inputs_.course.fullName, 18, 600, tone::of(&AppThemeTokens::textPrimary), header_);
  title->setObjectName(QStringLiteral("course-workspace-title"));
  title->setWordWrap(true);
  headerLayout_->addWidget(title, 1);
  lastCompact_ = width() < kCourseWideWidth;
  auto* download = new CourseDownloadAllButton(inputs_.controller, inputs_.course, !inputs_.loading,
                                               QStringLiteral("下载全部课件"), lastCompact_, inputs_.downloads, header_);
  headerLayout_->addWidget(download, 0, Qt::AlignVCenter);
}

void CourseWorkspace::renderTabs() {
  clearRows(tabsLayout_);
  for (CourseView view : kCourseViews) {
    const bool current = view == view_;
    auto* tab = new TapSurface(tabs_);
    tab->setObjectName(QStringLiteral("course-view-tab-") + courseViewName(view));
    tab->setProperty("selected", current);
    tab->setTappable(true);
    auto* tabLayout = new QHBoxLayout(tab);
    tabLayout->setContentsMargins(12, 8, 12, 8);
    auto* label = new ToneText(courseViewLabel(view), 14, current ? 600 : 400,
                               tone::of(current ? &AppThemeTokens::primary : &AppThemeTokens::textTertiary), tab);
    tabLayout->addWidget(label);
    connect(tab, &TapSurface::tapped, this, [this, view] { chooseCourseView(view); });
    tabsLayout_->addWidget(tab);
  }
  tabsLayout_->addStretch(1);
}

void CourseWorkspace::renderSideList(bool shown) {
  sideList_->setVisible(shown);
  if (!shown) return;
  clearRows(sideLayout_);
  auto tile = [this](const QString& title, bool selected, std::optional<qint64> id, const QString& key) {
    auto* surface = new TapSurface();
    surface->setObjectName(key);
    surface->setProperty("selected", selected);
    surface->setTappable(true);
    // The fill follows the theme in force (a palette taken now would keep the light colours in dark).
    if (selected) surface->setFill([](const AppThemeTokens& tokens) { return tokens.surfaceMuted; });
    auto* tileLayout = new QHBoxLayout(surface);
    tileLayout->setContentsMargins(12, 10, 12, 10);
    auto* label = new ToneText(title, 14, selected ? 600 : 400,
                               tone::of(selected ? &AppThemeTokens::primary : &AppThemeTokens::textPrimary), surface);
    label->setWordWrap(true);
    tileLayout->addWidget(label);
    connect(surface, &TapSurface::tapped, this, [this, id] { selectCourseSection(id); });
    sideLayout_->addWidget(surface);
  };
  tile(QStringLiteral("全部"), !selectedSectionId_, std::nullopt, QStringLiteral("course-section-tile-all"));
  for (const MoodleSection& section : inputs_.sections) {
    if (!isShownSection(section)) continue;
    tile(section.name, selectedSectionId_ == section.id, section.id,
         QStringLiteral("course-section-tile-") + QString::number(section.id));
  }
  sideLayout_->addStretch(1);
}

void CourseWorkspace::openSectionSummary(const MoodleSection& section) {
  Navigator* navigator = Navigator::of(this);
  if (!navigator || !inputs_.controller) return;
  LernioWebPage::Options options;
  options.session = inputs_.controller;
  options.title = section.name;
  options.path = QStringLiteral("/course/view.php?id=") + QString::number(inputs_.course.id) +
                 QStringLiteral("#section-") + QString::number(section.section);
  options.services = inputs_.downloads;
  navigator->pushPage(new LernioWebPage(std::move(options)));
}

QWidget* CourseWorkspace::summaryRow(const MoodleSection& section, bool withName) {
  auto* row = new QWidget();
  row->setObjectName(withName ? QStringLiteral("course-section-summary-only") : QStringLiteral("course-section-summary"));
  auto* rowLayout = new QVBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(0);
  if (withName) rowLayout->addWidget(sectionHeaderLabel(section));
  const MoodleSection copy = section;
  auto* button = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("章节说明"), [this, copy] { openSectionSummary(copy); }, row);
  button->setObjectName(QStringLiteral("course-section-summary-button"));
  button->setIcon(lucideIcon(kScrollText, appThemeTokensOf(this).primary));
  auto* holder = new QHBoxLayout();
  holder->setContentsMargins(8, 0, 16, 0);
  holder->addWidget(button);
  holder->addStretch(1);
  rowLayout->addLayout(holder);
  return row;
}

QWidget* CourseWorkspace::moduleRow(const MoodleModule& module) {
  auto* row = new TapSurface();
  row->setObjectName(QStringLiteral("course-module-row"));
  row->setProperty("moduleId", module.id);
  row->setTappable(true);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(16, 8, 16, 8);
  rowLayout->setSpacing(12);
  auto* icon = new ModuleTypeIconView(module.modName, QString(), 20, appThemeTokensOf(this).primary, row);
  icon->setObjectName(QStringLiteral("course-module-icon"));
  rowLayout->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* title = new ToneText(module.name, 15, 400, tone::of(&AppThemeTokens::textPrimary), row);
  title->setObjectName(QStringLiteral("course-module-title"));
  oneLine(title);
  title->setToolTip(module.name.left(500));
  texts->addWidget(title);
  if (std::optional<QString> due = moduleDueLine(module, this)) {
    auto* line = new ToneText(*due, 12, 400, tone::of(&AppThemeTokens::textTertiary), row);
    line->setObjectName(QStringLiteral("course-module-due"));
    oneLine(line);
    texts->addWidget(line);
  }
  rowLayout->addLayout(texts, 1);
  const bool completed = module.completionData && module.completionData->state == 1;
  auto* trailing = new LucideIconView(completed ? kCircleCheck : kLucideChevronRight, 18,
                                      tone::of(&AppThemeTokens::textTertiary), row);
  trailing->setObjectName(completed ? QStringLiteral("course-module-completed") : QStringLiteral("course-module-chevron"));
  rowLayout->addWidget(trailing, 0, Qt::AlignVCenter);
  const MoodleModule copy = module;
  connect(row, &TapSurface::tapped, this, [this, copy] {
    if (inputs_.onOpenModule) inputs_.onOpenModule(copy);
  });
  return row;
}

void CourseWorkspace::renderModuleList() {
  bool anyShownSection = false;
  for (const MoodleSection& section : inputs_.sections) {
    if (isShownSection(section)) anyShownSection = true;
  }
  // Leading rows (spinner, error), the items in order, then the empty text; all made as they scroll in.
  auto leading = std::make_shared<QList<std::function<QWidget*()>>>();
  if (inputs_.loading && !anyShownSection) {
    leading->append([] {
      auto* spinner = new CenteredSpinner();
      spinner->setObjectName(QStringLiteral("course-workspace-loading"));
      spinner->setMinimumHeight(64);
      return static_cast<QWidget*>(spinner);
    });
  }
  if (inputs_.errorText) {
    const QString text = *inputs_.errorText;
    leading->append([this, text] {
      auto* retry = new ZotaButton(ZotaButtonStyle::text, text, [this] {
        if (inputs_.onRefresh) inputs_.onRefresh();
      });
      retry->setObjectName(QStringLiteral("course-workspace-error"));
      return static_cast<QWidget*>(retry);
    });
  }
  auto items = std::make_shared<QList<CourseListItem>>();
  for (const MoodleSection& section : inputs_.sections) {
    if (isShownSection(section) && section.modules.isEmpty() && !section.summary.trimmed().isEmpty()) {
      items->append({CourseListItem::Kind::summaryOnly, &section, nullptr});
    }
  }
  const QList<CourseModuleRow> rows = courseModuleRows(inputs_.sections, view_, selectedSectionId_);
  const MoodleSection* previous = nullptr;
  for (const CourseModuleRow& row : rows) {
    if (row.section != previous) items->append({CourseListItem::Kind::header, row.section, nullptr});
    previous = row.section;
    items->append({CourseListItem::Kind::module, row.section, row.module});
  }
  const bool empty = !inputs_.loading && rows.isEmpty() && !inputs_.errorText;
  const qsizetype total = leading->size() + items->size() + (empty ? 1 : 0);
  // The items point into inputs_.sections, which the feed outlives only until the next render replaces it.
  list_->feedRows(total, kCourseRowsPerChunk, [this, leading, items](qsizetype from, qsizetype count) {
    QList<QWidget*> made;
    for (qsizetype index = from; index < from + count; ++index) {
      if (index < leading->size()) {
        made.append((*leading)[index]());
        continue;
      }
      const qsizetype at = index - leading->size();
      if (at >= items->size()) {
        auto* text = new ToneText(QStringLiteral("暂无内容"), 14, 400, tone::of(&AppThemeTokens::textTertiary));
        text->setObjectName(QStringLiteral("course-workspace-empty"));
        text->setAlignment(Qt::AlignCenter);
        text->setMinimumHeight(80);
        made.append(text);
        continue;
      }
      const CourseListItem& item = (*items)[at];
      switch (item.kind) {
        case CourseListItem::Kind::summaryOnly: made.append(summaryRow(*item.section, true)); break;
        case CourseListItem::Kind::header: {
          made.append(sectionHeaderLabel(*item.section));
          if (!item.section->summary.trimmed().isEmpty()) made.append(summaryRow(*item.section, false));
          break;
        }
        case CourseListItem::Kind::module: made.append(moduleRow(*item.module)); break;
      }
    }
    return made;
  }, inputs_.loading && anyShownSection);
}

void CourseWorkspace::ensureGradeReport() {
  if (grades_->state != GradeState::none) return;
  reloadGradeReport();
}

void CourseWorkspace::reloadGradeReport() {
  grades_->state = GradeState::loading;
  grades_->items.clear();
  ++gradeLoads_;
  QCoro::Task<void> loading = loadGradeReport(++gradeGeneration_);
  Q_UNUSED(loading);
}

QCoro::Task<void> CourseWorkspace::loadGradeReport(quint64 generation) {
  QPointer<CourseWorkspace> self(this);
  QPointer<SchoolSessionController> controller = inputs_.controller;
  const qint64 courseId = inputs_.course.id;
  std::optional<QList<LernioGradeReportItem>> items;
  if (controller) {
    try {
      QCoro::Task<QList<LernioGradeReportItem>> reading = fetchCourseGradeItems(*controller, courseId);
      QList<LernioGradeReportItem> read = co_await std::move(reading);
      items = std::move(read);
    } catch (const std::exception&) {
    }
  }
  if (!self || self->gradeGeneration_ != generation) co_return;
  self->grades_->state = items ? GradeState::loaded : GradeState::failed;
  if (items) self->grades_->items = std::move(*items);
  if (self->view_ == CourseView::grades) self->renderGrades();
}

void CourseWorkspace::renderGrades() {
  clearRows(gradesLayout_);
  if (grades_->state == GradeState::loading || grades_->state == GradeState::none) {
    auto* spinner = new CenteredSpinner();
    spinner->setObjectName(QStringLiteral("course-grades-loading"));
    spinner->setMinimumHeight(64);
    gradesLayout_->addWidget(spinner);
  } else if (grades_->state == GradeState::failed) {
    auto* retry = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("成绩暂不可用，重试"), [this] {
      reloadGradeReport();
      renderGrades();
    });
    retry->setObjectName(QStringLiteral("course-grades-retry"));
    gradesLayout_->addWidget(retry);
  } else {
    int shown = 0;
    for (const LernioGradeReportItem& item : grades_->items) {
      if (item.hidden) continue;
      ++shown;
      auto* row = new QWidget();
      row->setObjectName(QStringLiteral("course-grade-row"));
      auto* rowLayout = new QHBoxLayout(row);
      rowLayout->setContentsMargins(16, 10, 16, 10);
      rowLayout->setSpacing(12);
      auto* texts = new QVBoxLayout();
      texts->setSpacing(2);
      auto* title = new ToneText(item.itemName, 15, 400, tone::of(&AppThemeTokens::textPrimary), row);
      title->setWordWrap(true);
      texts->addWidget(title);
      if (!item.range.isEmpty()) {
        auto* range = new ToneText(item.range, 12, 400, tone::of(&AppThemeTokens::textTertiary), row);
        range->setObjectName(QStringLiteral("course-grade-range"));
        texts->addWidget(range);
      }
      rowLayout->addLayout(texts, 1);
      auto* grade = new ToneText(item.grade, 15, 500, tone::of(&AppThemeTokens::textPrimary), row);
      grade->setObjectName(QStringLiteral("course-grade-value"));
      rowLayout->addWidget(grade, 0, Qt::AlignVCenter);
      gradesLayout_->addWidget(row);
    }
    if (shown == 0) {
      auto* empty = new ToneText(QStringLiteral("暂无可见成绩"), 14, 400, tone::of(&AppThemeTokens::textTertiary));
      empty->setObjectName(QStringLiteral("course-grades-empty"));
      empty->setAlignment(Qt::AlignCenter);
      empty->setMinimumHeight(80);
      gradesLayout_->addWidget(empty);
    }
  }
  gradesLayout_->addStretch(1);
}

}  // namespace zota

#include "moc_course_workspace.cpp"
