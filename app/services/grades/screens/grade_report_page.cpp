/*
 * Builds the grades screen from a state object and redraws it when that state changes. The
 * constructor creates the long-lived widgets, binds render() to the state and then opens it, which
 * takes the session ticket and starts a load. From then on taps, menu picks and refreshes go to
 * the state, and its notifications come back through render(), which rebuilds the rows and the
 * side list and ends in placeBody() for visibility and geometry. A resize goes to placeBody()
 * alone unless it crosses the wide threshold. Callbacks hold the state through a QPointer, so one
 * that outlives it does nothing.
 */
#include "app/services/grades/screens/grade_report_page.h"

#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/expandable_tile.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/overflow_row.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/pull_refresh_list.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/kit/zota_card.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zota {

namespace {

// The Chinese source text itself is the key for the translation, so changing a literal here also
// changes what is looked up.
QString translated(const QWidget* context, const char* source) { return translateAppText(context, QString::fromUtf8(source)); }

// The danger colour lightened on dark surfaces, where the plain one reads too dark.
QColor errorColor(const QWidget* context) {
  // Outside dark mode the token is returned unchanged. In dark mode each channel moves 35% of the
  // way to the primary text colour: a red of 0.80 against a text red of 1.00 gives 0.80 + 0.20 *
  // 0.35 = 0.87. Alpha is not passed on, so the result is opaque.
  const AppThemeTokens tokens = appThemeTokensOf(context);
  if (appBrightnessOf(context) != AppBrightness::dark) return tokens.dangerForeground;
  const QColor from = tokens.dangerForeground;
  const QColor to = tokens.textPrimary;
  constexpr qreal amount = 0.35;
  return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * amount,
                          from.greenF() + (to.greenF() - from.greenF()) * amount,
                          from.blueF() + (to.blueF() - from.blueF()) * amount);
}

// The label has no parent yet; it is owned once a layout or container takes it. Plain text format
// matters because titles, notes and remarks come from the report: with automatic detection, a text
// that looks like markup would be rendered instead of shown as it is.
QLabel* textLabel(const QString& text, int pixelSize, int weight, const QColor& color) {
  auto* label = new QLabel;
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setWeight(QFont::Weight(weight));
  label->setFont(font);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setAccessibleName(text);
  // HexArgb keeps the alpha of the colour, which the default name() would drop.
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
  return label;
}

// Spacing is zero so that callers set each gap themselves with addSpacing() or margins; a default
// spacing would be added on top of those.
QWidget* column(QMargins margins = {}) {
  auto* widget = new QWidget;
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(margins);
  layout->setSpacing(0);
  return widget;
}

// Valid only for widgets made by column(): the cast is unchecked, and a widget with another
// layout, or none, must not be passed in.
QVBoxLayout* columnLayout(QWidget* widget) { return static_cast<QVBoxLayout*>(widget->layout()); }

OverflowRow* wrappingRow(int gap, int lineGap) {
  auto* row = new OverflowRow;
  row->setWrapAllowed(true);
  row->setGap(gap);
  row->setLineGap(lineGap);
  return row;
}

// A figure: its label above, the value below (emphasised: larger, in the accent colour).
QWidget* figure(const QString& labelText, const QString& value, const QWidget* context, bool emphasised = false,
                const QString& key = QString()) {
  const AppThemeTokens tokens = appThemeTokensOf(context);
  QWidget* item = column();
  columnLayout(item)->addWidget(textLabel(labelText, 12, 400, tokens.textSecondary));
  columnLayout(item)->addSpacing(4);
  // The value stays on one line, unlike other labels, so a number is not broken up; the
  // surrounding OverflowRow wraps whole figures instead.
  QLabel* shown = textLabel(value, emphasised ? 24 : 16, emphasised ? 700 : 600, emphasised ? tokens.primary : tokens.textPrimary);
  shown->setWordWrap(false);
  if (!key.isEmpty()) shown->setObjectName(key);
  columnLayout(item)->addWidget(shown);
  return item;
}

ZotaCard* card(QWidget* child, QMargins padding = QMargins(16, 16, 16, 16)) {
  auto* result = new ZotaCard(child);
  result->setPadding(padding);
  result->setBorderRadius(12);
  result->setTransitionMilliseconds(200);
  return result;
}

QWidget* spaced(QWidget* widget, int above) {
  QWidget* holder = column(QMargins(0, above, 0, 0));
  columnLayout(holder)->addWidget(widget);
  return holder;
}

}  // namespace

// The state is a child of the page, so Qt deletes it with the page. The order below matters:
// render() touches the bar, the menu, the refresh button and all the panes, so they must exist
// before the state is bound and opened.
GradeReportPage::GradeReportPage(SchoolSessionController* controller, QWidget* parent)
    : QWidget(parent), state_(new GradeReportPageState(controller, this)) {
  setObjectName(QStringLiteral("grade-report-page"));
  QPointer<GradeReportPageState> state(state_);

  // The entries are read from the state when the callback runs, so they follow the current report
  // without being pushed to the menu. Without a state or report the list is just the entry for all
  // semesters. That entry carries an empty string as its value, which the handler below turns back
  // into "no choice".
  semesterMenu_ = new ZotaMenuButton([state] {
    QList<ZotaMenuEntry> entries;
    PlainMenuEntry all;
    all.value = QString();
    all.text = QStringLiteral("全部学期");
    all.height = 48;
    entries.append(all);
    if (!state || !state->report()) return entries;
    for (const GradeSemester& semester : state->report()->semesters) {
      PlainMenuEntry entry;
      entry.value = semester.label;
      entry.text = semester.label;
      entry.height = 48;
      entries.append(entry);
    }
    return entries;
  });
  semesterMenu_->setObjectName(QStringLiteral("grade-semester-filter"));
  semesterMenu_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // Wide enough for a whole "Semester 1 of 2024-2025": the years tell the entries apart.
  semesterMenu_->setMenuWidth(280, 320);
  // An empty value becomes nullopt. Any other label goes through pickSemester(), which checks it
  // against the present report, since the report may have changed after the menu was filled.
  connect(semesterMenu_, &ZotaMenuButton::selected, this, [state](const QVariant& value) {
    if (!state) return;
    const QString label = value.toString();
    state->pickSemester(label.isEmpty() ? std::nullopt : std::optional<QString>(label));
  });
  refresh_ = new KitIconButton(lucide::refresh, 24, QStringLiteral("刷新"));
  refresh_->setObjectName(QStringLiteral("grade-refresh"));
  // The task is not awaited: a QCoro task starts running when called and goes on by itself. Its
  // result reaches the page through the state's notifications.
  refresh_->setAction([state] {
    if (state) state->loadGradeReport(/*force=*/true);
  });

  ZotaAppBarOptions options;
  options.title = QStringLiteral("绩点");
  options.actions = {semesterMenu_, refresh_};
  bar_ = new ZotaAppBar(options);

  // The four panes are children of body_ without a layout. placeBody() sets their geometry by
  // hand, so a new pane needs a place there too.
  body_ = new QWidget;
  sidebar_ = new QScrollArea(body_);
  sidebar_->setObjectName(QStringLiteral("grade-semester-sidebar"));
  sidebar_->setWidgetResizable(true);
  sidebar_->setFrameShape(QFrame::NoFrame);
  sidebar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sidebar_->viewport()->setAutoFillBackground(false);
  divider_ = new QWidget(body_);
  divider_->setObjectName(QStringLiteral("grade-divider"));
  content_ = new PullRefreshList(QStringLiteral("grade-report-content"), QMargins(16, 12, 16, 80),
                                 [state]() -> QCoro::Task<void> {
                                   // Awaiting the load keeps the pull's task unfinished until the
                                   // load has ended. The captured pointer belongs to the lambda
                                   // object, not to the coroutine's frame, so it is read only
                                   // before the suspension.
                                   if (state) co_await state->loadGradeReport(/*force=*/true);
                                 },
                                 body_);
  sessionChanged_ = new QLabel(body_);
  sessionChanged_->setObjectName(QStringLiteral("grade-session-changed"));
  sessionChanged_->setAlignment(Qt::AlignCenter);
  sessionChanged_->setWordWrap(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar_);
  layout->addWidget(body_, 1);

  // Binding comes before open(), because open() notifies as soon as it has looked for a cached
  // report, and that first notification must already reach render().
  bindScreenState(this, state_, [this] { render(); });
  state_->open();
}

// The base class deletes child objects only after this body and the page's members are gone, so
// the state is disposed here, while the page is still whole. A load that is still waiting then
// finds the state disposed, or its QPointer null, and applies nothing.
GradeReportPage::~GradeReportPage() { state_->dispose(); }

// 28% of the page, kept between 250 and 340 px. At 880 px the share is 246 and is raised to 250;
// at 1100 px it is 308; from 1215 px on the upper limit holds.
int GradeReportPage::sidebarWidth() const { return std::clamp(int(width() * 0.28), 250, 340); }

void GradeReportPage::render() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const bool current = state_->isPageCurrent();
  // Remembers which layout this render was made for; resizeEvent() compares against it to decide
  // whether a full render is needed.
  renderedWide_ = isWide();
  // The menu is the narrow counterpart of the side list: placeBody() uses the same conditions with
  // the width test reversed, so at most one of the two is offered.
  semesterMenu_->setVisible(current && !isWide() && state_->offersSemesterChoice());
  semesterMenu_->setToolTip(translated(this, "学期"));
  // No choice maps to the empty string, the value of the menu's entry for all semesters.
  semesterMenu_->setInitialValue(state_->selected().value_or(QString()));
  // The colour and the pixel ratio are baked into the pixmap, so it is drawn anew on each render.
  // If the icon name is not found, a chevron stands in.
  semesterMenu_->setIcon(QIcon(lucideIconPixmap(lucideCodePoint(QStringLiteral("list-filter")).value_or(lucide::chevronDown),
                                                24, tokens.textPrimary, LucideWeight::regular, devicePixelRatioF())));
  semesterMenu_->setIconSize(QSize(24, 24));
  refresh_->setVisible(current);
  refresh_->setEnabled(!state_->isLoading());

  divider_->setStyleSheet(QStringLiteral("background: %1;").arg(tokens.border.name()));
  sessionChanged_->setText(translateAppText(this, kGradeSessionChangedText));
  sessionChanged_->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(tokens.textSecondary.name()));

  // When the page is no longer current the rows are left as they are, since placeBody() hides them
  // behind the session message.
  if (current) {
    // The flag is true only for a reload over a report already shown. A first load has no report
    // yet and gets the spinner row from contentRows() instead.
    content_->setRows(contentRows(), state_->isLoading() && state_->report().has_value());
    renderSidebar();
  }
  placeBody();
}

void GradeReportPage::renderSidebar() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QWidget* list = column(QMargins(16, 16, 16, 16));
  QPointer<GradeReportPageState> state(state_);
  // The leading nullopt stands for all semesters. Comparing optionals below then marks that entry
  // as selected exactly when nothing is chosen.
  QList<std::optional<QString>> labels{std::nullopt};
  if (state_->report()) {
    for (const GradeSemester& semester : state_->report()->semesters) labels.append(semester.label);
  }
  for (const std::optional<QString>& label : labels) {
    const bool selected = state_->selected() == label;
    QLabel* text = textLabel(label ? *label : translated(this, "全部学期"), 14, selected ? 600 : 400,
                             selected ? tokens.primary : tokens.textPrimary);
    auto* entry = new ZotaCard(text);
    entry->setObjectName(QStringLiteral("grade-semester-") + (label ? *label : QStringLiteral("all")));
    entry->setProperty("selected", selected);
    entry->setPadding(QMargins(12, 10, 12, 10));
    entry->setBorderRadius(10);
    entry->setTransitionMilliseconds(200);
    entry->setBorderColor([](const AppThemeTokens&) { return QColor(Qt::transparent); });
    // The selected state is captured by value, so an entry keeps the look it was built with; a new
    // choice shows because the whole list is rebuilt.
    entry->setColor([selected](const AppThemeTokens& t) { return selected ? selectedTintColor(t) : QColor(Qt::transparent); });
    entry->setOnTap([state, label] {
      if (state) state->selectSemester(label);
    });
    columnLayout(list)->addWidget(entry);
    columnLayout(list)->addSpacing(8);
  }
  columnLayout(list)->addStretch(1);
  list->setAutoFillBackground(false);
  // A tap on an entry changes the selection and so leads back here, possibly while that entry's
  // handler is still running. setWidget() would delete the old list at once, so it is taken out
  // first and deleted later.
  if (QWidget* old = sidebar_->takeWidget()) old->deleteLater();
  sidebar_->setWidget(list);
}

// The rows come in a fixed order: an error line, a spinner during a first load, then the report.
// The error does not end the list, so after a failed reload the earlier report stays visible below
// it.
QList<QWidget*> GradeReportPage::contentRows() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QList<QWidget*> rows;
  QPointer<GradeReportPageState> state(state_);
  if (state_->error()) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(12);
    const QColor danger = errorColor(this);
    layout->addWidget(new LucideIconView(lucide::circleAlert, 18, [danger](const AppThemeTokens&) { return danger; }), 0,
                      Qt::AlignVCenter);
    QLabel* text = textLabel(translateAppText(this, *state_->error()), 14, 400, danger);
    text->setObjectName(QStringLiteral("grade-error"));
    layout->addWidget(text, 1);
    auto* retry = new QPushButton(translated(this, "重试"));
    retry->setObjectName(QStringLiteral("grade-retry"));
    retry->setCursor(Qt::PointingHandCursor);
    retry->setEnabled(!state_->isLoading());
    // The button is its own context object, so the connection ends when the row is replaced. The
    // load is forced, as a retry should not be answered from the cache.
    connect(retry, &QPushButton::clicked, retry, [state] {
      if (state) state->loadGradeReport(/*force=*/true);
    });
    layout->addWidget(retry, 0, Qt::AlignVCenter);
    rows.append(line);
  }
  const std::optional<GradeReport>& report = state_->report();
  if (state_->isLoading() && !report) {
    QWidget* box = column();
    box->setFixedHeight(200);
    columnLayout(box)->addWidget(new ProgressSpinner(24), 0, Qt::AlignCenter);
    rows.append(box);
  }
  if (!report) return rows;
  if (report->availability == GradeReportAvailability::empty) {
    QLabel* empty = textLabel(translated(this, "暂无成绩"), 14, 400, tokens.textSecondary);
    empty->setObjectName(QStringLiteral("grade-empty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setContentsMargins(0, 48, 0, 48);
    rows.append(empty);
    return rows;
  }
  // Any other availability shows no figures, so a new enum value stays blank here until it is
  // given its own row.
  if (report->availability != GradeReportAvailability::available) return rows;

  // These figures are those of the whole report and do not follow the chosen semester; only the
  // sections below are filtered, by shownSemesters().
  OverflowRow* figures = wrappingRow(32, 16);
  figures->addChild(figure(translated(this, "累计 GPA"), formatGradeGpa(report->cumulativeGpa), this, true,
                           QStringLiteral("grade-cumulative-gpa")));
  figures->addChild(figure(translated(this, "修读学分"), formatGradeCredits(report->cumulativeUnitsAttempted), this));
  figures->addChild(figure(translated(this, "获得学分"), formatGradeCredits(report->cumulativeUnitsGained), this));
  ZotaCard* summary = card(figures, QMargins(20, 18, 20, 18));
  summary->setObjectName(QStringLiteral("grade-cumulative-summary"));
  rows.append(summary);
  for (const GradeSemester& semester : state_->shownSemesters()) rows.append(semesterSection(semester));
  return rows;
}

QWidget* GradeReportPage::semesterSection(const GradeSemester& semester) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QWidget* section = column(QMargins(0, 24, 0, 0));
  section->setObjectName(QStringLiteral("grade-section-") + semester.label);
  QVBoxLayout* layout = columnLayout(section);
  layout->addWidget(textLabel(semester.label, 16, 600, tokens.textPrimary));
  layout->addSpacing(12);

  QWidget* summary = column();
  OverflowRow* figures = wrappingRow(32, 16);
  figures->addChild(figure(translated(this, "学期 GPA"), formatGradeGpa(semester.gpa), this));
  figures->addChild(figure(translated(this, "修读学分"), formatGradeCredits(semester.unitsAttempted), this));
  figures->addChild(figure(translated(this, "获得学分"), formatGradeCredits(semester.unitsGained), this));
  columnLayout(summary)->addWidget(figures);
  for (const QString& note : semester.notes) {
    columnLayout(summary)->addSpacing(12);
    QLabel* noteLabel = textLabel(note, 14, 600, tokens.primary);
    noteLabel->setObjectName(QStringLiteral("grade-note"));
    columnLayout(summary)->addWidget(noteLabel);
  }
  layout->addWidget(card(summary));

  // Without courses the second card is left out, rather than drawn empty below the figures.
  if (!semester.courses.isEmpty()) {
    layout->addSpacing(12);
    QWidget* list = column();
    for (int index = 0; index < semester.courses.size(); ++index) {
      // The line goes before each row but the first, so three courses get two lines and none at
      // the edges.
      if (index > 0) {
        auto* line = new QWidget;
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(tokens.border.name()));
        columnLayout(list)->addWidget(line);
      }
      columnLayout(list)->addWidget(courseRow(semester, semester.courses[index], index));
    }
    // No padding here, so that the separators run to the card's edges; the tiles bring their own
    // margins.
    ZotaCard* courses = card(list, QMargins(0, 0, 0, 0));
    courses->setObjectName(QStringLiteral("grade-courses-") + semester.label);
    layout->addWidget(courses);
  }
  return section;
}

QWidget* GradeReportPage::courseRow(const GradeSemester& semester, const GradeCourse& course, int index) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  // The index tells rows of one semester apart even when two share a code or title. It starts at
  // 0, so the fifth course of "Semester 2 of 2024-2025" gets the key "grade-course-Semester 2 of
  // 2024-2025-4".
  const QString key = QStringLiteral("grade-course-") + semester.label + u'-' + QString::number(index);

  QWidget* header = column();
  QLabel* title = textLabel(course.title, 16, 500, tokens.textPrimary);
  title->setObjectName(QStringLiteral("grade-course-title"));
  columnLayout(header)->addWidget(title);
  columnLayout(header)->addSpacing(8);
  OverflowRow* facts = wrappingRow(16, 8);
  facts->addChild(textLabel(course.code, 13, 400, tokens.textSecondary));
  facts->addChild(textLabel(translated(this, "等级") + u' ' + formatGradeText(course.grade), 13, 400, tokens.textSecondary));
  facts->addChild(textLabel(translated(this, "修读学分") + u' ' + formatGradeCredits(course.unitsAttempted), 13, 400,
                            tokens.textSecondary));
  facts->addChild(textLabel(translated(this, "获得学分") + u' ' + formatGradeCredits(course.unitsGained), 13, 400,
                            tokens.textSecondary));
  columnLayout(header)->addWidget(facts);

  QWidget* details = column(QMargins(16, 0, 16, 16));
  OverflowRow* figures = wrappingRow(24, 12);
  // The weighted point uses the credit format, not the GPA one, so 12.0 reads "12" rather than
  // "12.00".
  figures->addChild(figure(translated(this, "加权绩点"), formatGradeCredits(course.gradePoint), this, false,
                           QStringLiteral("grade-course-point")));
  figures->addChild(figure(translated(this, "成绩"), formatGradeText(course.score), this, false, QStringLiteral("grade-course-score")));
  figures->addChild(figure(translated(this, "备注"), formatGradeText(course.remarks), this, false,
                           QStringLiteral("grade-course-remarks")));
  columnLayout(details)->addWidget(figures, 0, Qt::AlignLeft);

  auto* tile = new ExpandableTile(header, details);
  tile->setObjectName(key);
  tile->setHeaderPadding(QMargins(16, 8, 16, 8));
  tile->chevron()->setIconSize(20);
  // Tiles are built anew on each render, so whether one is open has to be kept outside the tile.
  // The state's storage outlives the rows, and the key leads the new tile back to its entry.
  tile->setStorage(&state_->tileStorage(), key);
  return tile;
}

// Sets visibility and geometry only and builds nothing, so it is cheap enough to run on each step
// of a resize.
void GradeReportPage::placeBody() {
  const QRect area = body_->rect();
  const bool current = state_->isPageCurrent();
  sessionChanged_->setVisible(!current);
  if (!current) {
    sidebar_->hide();
    divider_->hide();
    content_->hide();
    sessionChanged_->setGeometry(area.adjusted(24, 0, -24, 0));
    return;
  }
  // Being wide is not enough: without an available report that has semesters there is nothing to
  // choose, and the content takes the full width.
  const bool side = isWide() && state_->offersSemesterChoice();
  const int left = side ? sidebarWidth() : 0;
  sidebar_->setVisible(side);
  divider_->setVisible(side);
  if (side) {
    sidebar_->setGeometry(0, 0, left, area.height());
    divider_->setGeometry(left, 0, 1, area.height());
  }
  // The extra pixel is the divider's. At 1100 px the side list covers 0 to 307, the divider sits
  // at 308, and the content starts at 309 with a width of 791.
  const int contentLeft = side ? left + 1 : 0;
  content_->setGeometry(contentLeft, 0, area.width() - contentLeft, area.height());
  content_->show();
}

// Only crossing the wide threshold changes what is shown; other sizes only move the panes.
void GradeReportPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // placeBody() does not touch the menu button in the app bar, so crossing the threshold needs
  // render() to swap the menu and the side list together.
  if (isWide() != renderedWide_) {
    render();
  } else {
    placeBody();
  }
}

}  // namespace zota

#include "moc_grade_report_page.cpp"
