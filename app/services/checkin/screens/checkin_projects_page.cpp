/*
 * Draws the check-in viewer: a list of projects and, beside it or in its place, the records of the
 * chosen one. Taps, menu choices and pulls call methods of the two state objects, whose change
 * notices lead back to render, which builds the rows anew. The page's render also hands the
 * selected project to the records view, and that starts the records load. Cards and rows come from
 * free functions that take a context widget for theme and language, because the widgets they
 * create have no parent yet.
 */
#include "app/services/checkin/screens/checkin_projects_page.h"

#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/expandable_tile.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/menu_action_item.h"
#include "app/ui/kit/overflow_row.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/pull_refresh_list.h"
#include "app/ui/kit/pull_to_refresh_area.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/kit/zota_card.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/mail_date_format.h"
#include "app/ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace zota {

namespace {

// Looks up the translation of a UTF-8 source text for the context's language. Meant for free
// functions: inside a member of a QWidget class, a plain tr finds QObject::tr first.
QString tr(const QWidget* context, const char* source) { return translateAppText(context, QString::fromUtf8(source)); }

// Linear per channel: 0 gives from, 1 gives to, and a red of 0.2 moved towards 1.0 by 0.55 becomes
// 0.64. Alpha isn't carried over, so the result is opaque.
QColor mix(const QColor& from, const QColor& to, qreal amount) {
  return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * amount,
                          from.greenF() + (to.greenF() - from.greenF()) * amount,
                          from.blueF() + (to.blueF() - from.blueF()) * amount);
}

// On a dark theme the colour moves 55 percent of the way to the text colour; a light theme takes
// the token unchanged. dangerColor works alike with 35 percent.
QColor successColor(const QWidget* context) {
  const AppThemeTokens tokens = appThemeTokensOf(context);
  return appBrightnessOf(context) == AppBrightness::dark ? mix(tokens.successForeground, tokens.textPrimary, 0.55)
                                                         : tokens.successForeground;
}

QColor dangerColor(const QWidget* context) {
  const AppThemeTokens tokens = appThemeTokensOf(context);
  return appBrightnessOf(context) == AppBrightness::dark ? mix(tokens.dangerForeground, tokens.textPrimary, 0.35)
                                                         : tokens.dangerForeground;
}

// A wrapping label of plain text in the given size, weight and colour; lineHeight 0 keeps the font's.
QLabel* textLabel(const QString& text, qreal pixelSize, int weight, const QColor& color, qreal lineHeight = 0) {
  auto* label = new QLabel;
  QFont font = label->font();
  font.setPixelSize(int(pixelSize));
  font.setWeight(QFont::Weight(weight));
  label->setFont(font);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
  // QLabel has no line height for plain text, so this case goes through rich text, where 1.5
  // becomes 150%. The text must be escaped, or a title with < in it would be read as markup, and
  // line breaks have to become tags. It is put in last, so a %1 inside it isn't taken for a place
  // marker.
  if (lineHeight > 0) {
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<div style=\"line-height:%1%;\">%2</div>")
                       .arg(int(lineHeight * 100))
                       .arg(text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"))));
  } else {
    // Set explicitly because a QLabel otherwise guesses the format and could read a school text as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
  }
  // Gives screen readers the bare text even where the label holds HTML.
  label->setAccessibleName(text);
  return label;
}

// Converts to campus time before formatting, so the shown hour doesn't follow the device's time
// zone. A missing time gives a translated text, and callers can join the result without a check.
QString timeText(const std::optional<Instant>& instant, const QWidget* context) {
  if (!instant) return tr(context, "学校未提供");
  return mailDateFormat(appTextOf(context)).format(toCampusTime(*instant));
}

// The thin bar of a project's progress: the value in the state's colour on the muted track.
class CheckinProgressBar : public QWidget {
 public:
  // The value is a share from 0 to 1 and is drawn as given, so the caller has to clamp it.
  CheckinProgressBar(qreal value, QColor color, QColor track) : value_(value), color_(color), track_(track) {
    setFixedHeight(3);
  }
  qreal value() const { return value_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track_);
    painter.drawRoundedRect(rect(), 1.5, 1.5);
    painter.setBrush(color_);
    // At a width of 400 a value of 0.25 fills the first 100 pixels, over the track drawn before
    // it.
    painter.drawRoundedRect(QRectF(0, 0, width() * value_, height()), 1.5, 1.5);
  }

 private:
  qreal value_;
  QColor color_;
  QColor track_;
};

// Takes source texts and translates them here, so callers must not translate them first. Without
// an action there is no button and actionText is ignored.
QWidget* messageRow(const QString& sourceText, const QWidget* context, const QString& actionText = QString(),
                    std::function<void()> action = nullptr, bool error = false) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 8, 0, 8);
  layout->setSpacing(12);
  const AppThemeTokens tokens = appThemeTokensOf(context);
  if (error) {
    // The colour function keeps the context pointer and may run again later, so the context has to
    // outlive the icon. The callers pass the view that holds the row.
    layout->addWidget(new LucideIconView(lucide::circleAlert, 18,
                                         [context](const AppThemeTokens&) { return dangerColor(context); }),
                      0, Qt::AlignTop);
  }
  QLabel* text = textLabel(translateAppText(context, sourceText), 14, 400,
                           error ? dangerColor(context) : tokens.textSecondary, 1.5);
  text->setObjectName(error ? QStringLiteral("qvs-error-text") : QStringLiteral("qvs-empty-text"));
  layout->addWidget(text, 1);
  if (action) {
    auto* button = new QPushButton(translateAppText(context, actionText));
    button->setObjectName(QStringLiteral("qvs-retry"));
    button->setCursor(Qt::PointingHandCursor);
    // With the button as the receiver, the connection and the stored action end together with the
    // button.
    QObject::connect(button, &QPushButton::clicked, button, std::move(action));
    layout->addWidget(button, 0, Qt::AlignVCenter);
  }
  return row;
}

QWidget* spinnerBox() {
  auto* box = new QWidget;
  box->setFixedHeight(200);
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(new ProgressSpinner(24), 0, Qt::AlignCenter);
  return box;
}

QPushButton* loadMoreButton(const QWidget* context, bool enabled, std::function<void()> action) {
  auto* button = new QPushButton(tr(context, "加载更多"));
  button->setObjectName(QStringLiteral("qvs-load-more"));
  button->setEnabled(enabled);
  button->setCursor(Qt::PointingHandCursor);
  QObject::connect(button, &QPushButton::clicked, button, std::move(action));
  return button;
}

// The gap is a bottom margin inside the holder, so it belongs to the row itself. The layout makes
// the widget a child of the holder, which then deletes it.
QWidget* spaced(QWidget* widget, int below) {
  auto* holder = new QWidget;
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, below);
  layout->setSpacing(0);
  layout->addWidget(widget);
  return holder;
}

// Returns the source text, so the menu entries and the button have to translate it where they show
// it.
QString filterName(CheckinFilter filter) {
  switch (filter) {
    case CheckinFilter::unfinished:
      return QStringLiteral("未完成");
    case CheckinFilter::finished:
      return QStringLiteral("已完成");
    case CheckinFilter::all:
      break;
  }
  return QStringLiteral("全部");
}

// One "label  value" line of an open record.
QLabel* detailLine(const char* label, const QString& value, const QWidget* context) {
  QLabel* line = textLabel(tr(context, label) + QStringLiteral("  ") + value, 14, 400,
                           appThemeTokensOf(context).textSecondary, 1.5);
  line->setAlignment(Qt::AlignLeft);
  return line;
}

QWidget* stateMark(const char* label, bool finished, const QWidget* context) {
  auto* mark = new QWidget;
  auto* layout = new QHBoxLayout(mark);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  const QColor color = finished ? successColor(context) : dangerColor(context);
  // The icon is looked up by name, and circleAlert stands in if the name isn't found.
  const char32_t icon = finished ? lucide::circleCheck
                                 : lucideCodePoint(QStringLiteral("circle-x")).value_or(lucide::circleAlert);
  // The colour is captured by value and ignores the theme passed in, so it matches the label
  // beside it; a new theme's colour comes with the next rebuild of the row.
  layout->addWidget(new LucideIconView(icon, 16, [color](const AppThemeTokens&) { return color; }));
  layout->addWidget(textLabel(tr(context, label) + QStringLiteral(" · ") + (finished ? tr(context, "已完成") : tr(context, "未完成")),
                              13, 400, color));
  return mark;
}

}  // namespace

TapSurface* makeCheckinProjectCard(const QvsCheckinProject& project, bool selected, std::function<void()> onTap,
                                   QWidget* context) {
  const AppThemeTokens tokens = appThemeTokensOf(context);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(textLabel(project.title, 16, 600, tokens.textPrimary));

  auto* row = new OverflowRow;
  row->setWrapAllowed(true);
  row->setGap(16);
  row->addChild(textLabel(tr(context, "已打卡") + u' ' + QString::number(project.completedCheckins) +
                              QStringLiteral(" / ") + tr(context, "要求次数") + u' ' +
                              QString::number(project.requiredCheckins),
                          14, 400, tokens.textPrimary));
  const QColor stateColor = project.finished ? successColor(context) : tokens.primary;
  row->addChild(textLabel(project.finished ? tr(context, "已完成") : tr(context, "未完成"), 14, 600, stateColor));
  column->addSpacing(12);
  column->addWidget(row);

  // A requirement of 0 has no meaningful share and would divide by zero, so there is no bar then.
  // Otherwise 3 of 4 gives 0.75, and 5 of 4 is held at 1.0.
  if (project.requiredCheckins > 0) {
    const qreal value = std::clamp(qreal(project.completedCheckins) / qreal(project.requiredCheckins), 0.0, 1.0);
    auto* bar = new CheckinProgressBar(value, stateColor, tokens.surfaceMuted);
    bar->setAccessibleName(tr(context, "打卡进度"));
    bar->setObjectName(QStringLiteral("qvs-project-progress"));
    column->addSpacing(10);
    column->addWidget(bar);
  }
  // One known end is enough for the line; the other then reads as not provided.
  if (project.begin || project.end) {
    column->addSpacing(12);
    column->addWidget(textLabel(timeText(project.begin, context) + QStringLiteral(" —\n") + timeText(project.end, context),
                                12, 400, tokens.textSecondary, 1.5));
  }

  auto* card = new ZotaCard(body);
  card->setObjectName(QStringLiteral("qvs-project-") + project.id);
  card->setProperty("selected", selected);
  card->setBorderRadius(12);
  card->setTransitionMilliseconds(200);
  if (selected) {
    card->setColor([](const AppThemeTokens& t) { return selectedTintColor(t); });
    card->setBorderColor([](const AppThemeTokens& t) { return t.primary; });
  }
  // The records view passes no function, so its card at the top of the pane gets no tap action.
  if (onTap) card->setOnTap(std::move(onTap));
  return card;
}

QWidget* makeCheckinRecordCard(const QvsCheckinRecord& record, PageStorage* storage, QWidget* context) {
  const AppThemeTokens tokens = appThemeTokensOf(context);
  // Serves as the card's object name and as the tile's key in the storage. It must stay the same
  // for a record, because each render builds new cards and the open state is found again by this
  // key.
  const QString key = QStringLiteral("qvs-record-") + record.id;

  auto* header = new QWidget;
  auto* column = new QVBoxLayout(header);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The condition covers both tests: an English locale or an empty nameCn takes title, anything
  // else takes nameCn.
  const QString title = isEnglishLocale(appTextOf(context)) || record.nameCn.isEmpty() ? record.title : record.nameCn;
  QLabel* titleLabel = textLabel(title, 15, 600, tokens.textPrimary, 1.4);
  titleLabel->setObjectName(QStringLiteral("qvs-record-title"));
  column->addWidget(titleLabel);
  column->addSpacing(10);
  // value(0) returns a default-built session when the list is empty, where sessions[0] would be
  // out of range.
  column->addWidget(textLabel(timeText(record.sessions.value(0).begin, context), 13, 400, tokens.textSecondary));
  column->addSpacing(8);
  auto* states = new OverflowRow;
  states->setWrapAllowed(true);
  states->setGap(16);
  states->addChild(stateMark("签到", record.mainCheckinFinished, context));
  states->addChild(stateMark("签退", record.mainCheckoutFinished, context));
  states->addChild(textLabel(record.finished ? tr(context, "已完成") : tr(context, "未完成"), 13, 600,
                             record.finished ? successColor(context) : dangerColor(context)));
  column->addWidget(states);

  auto* details = new QWidget;
  auto* lines = new QVBoxLayout(details);
  lines->setContentsMargins(16, 0, 16, 16);
  lines->setSpacing(8);
  if (!record.speaker.isEmpty()) lines->addWidget(detailLine("主讲人", record.speaker, context));
  if (!record.location.isEmpty()) lines->addWidget(detailLine("地点", record.location, context));
  for (qsizetype i = 0; i < record.sessions.size(); ++i) {
    const QvsCheckinSession& session = record.sessions[i];
    // The layout adds its own spacing of 8, so 16 here makes 24 between a session and the line
    // above it.
    lines->addSpacing(24 - 8);
    // A single session needs no heading; with two or more they are numbered from 1.
    if (record.sessions.size() >= 2) {
      QLabel* heading = textLabel(tr(context, "场次") + u' ' + QString::number(i + 1), 14, 600, tokens.textPrimary);
      heading->setObjectName(QStringLiteral("qvs-record-session-heading"));
      lines->addWidget(heading);
    }
    lines->addWidget(detailLine("活动时间", timeText(session.begin, context) + QStringLiteral(" — ") +
                                               timeText(session.end, context), context));
    lines->addWidget(detailLine("签到时间", timeText(session.checkinTime, context), context));
    lines->addWidget(detailLine("签退时间", timeText(session.checkoutTime, context), context));
  }

  auto* tile = new ExpandableTile(header, details);
  tile->setObjectName(QStringLiteral("qvs-record-tile"));
  tile->setStorage(storage, key);
  auto* card = new ZotaCard(tile);
  card->setObjectName(key);
  card->setPadding(QMargins(0, 0, 0, 0));
  card->setBorderRadius(12);
  card->setTransitionMilliseconds(200);
  return card;
}

// --- Records view ---

CheckinRecordsView::CheckinRecordsView(SchoolSessionController* controller, PageStorage* storage, QWidget* parent)
    : QWidget(parent), state_(new CheckinRecordsPageState(controller, this)), storage_(storage) {
  QPointer<CheckinRecordsPageState> state(state_);
  // The pull awaits the load, so its task ends when the load does. A pull during a running load
  // returns at once, since the state allows one load at a time.
  list_ = new PullRefreshList(QStringLiteral("qvs-record-list"), QMargins(16, 16, 16, 80),
                                [state]() -> QCoro::Task<void> {
                                  if (state) co_await state->loadCheckinRecords(/*force=*/true);
                                },
                                this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
  bindScreenState(this, state_, [this] { render(); });
}

// Rebuilds the whole list from the state: project card, error, spinner, records, empty text, load
// button. An error doesn't hide records already held; both are shown.
void CheckinRecordsView::render() {
  if (!state_->project()) return;
  QList<QWidget*> rows;
  rows.append(spaced(makeCheckinProjectCard(*state_->project(), false, nullptr, this), 20));
  QPointer<CheckinRecordsPageState> state(state_);
  if (state_->error()) {
    rows.append(messageRow(*state_->error(), this, QStringLiteral("重试"), [state] {
      if (state) state->loadCheckinRecords(/*force=*/true);
    }, true));
  }
  // The large spinner is for a load with nothing loaded before it. Later loads are passed to
  // setRows as its second argument, and the rows stay in view.
  if (state_->isLoading() && !state_->isLoaded()) rows.append(spinnerBox());
  for (const QvsCheckinRecord& record : state_->records()) rows.append(spaced(makeCheckinRecordCard(record, storage_, this), 12));
  // Says there are no records once a load or the cache has answered. Beside an error the text
  // would be misleading, because an empty list may then just mean that the request failed.
  if (state_->isLoaded() && state_->records().isEmpty() && !state_->error()) {
    rows.append(messageRow(state_->hasUnconfirmedStatus() ? QStringLiteral("学校暂未提供可确认的统计状态")
                                                          : QStringLiteral("暂无已统计的打卡记录"),
                           this));
  }
  if (state_->hasMore()) {
    rows.append(loadMoreButton(this, !state_->isLoading(), [state] {
      if (state) state->loadCheckinRecords(false, /*more=*/true);
    }));
  }
  list_->setRows(rows, state_->isLoading() && state_->isLoaded());
  // Runs after setRows so that the new project's rows are in place. A refresh or a further page
  // leaves the revision alone, and so causes no jump to the top.
  if (shownRevision_ != state_->projectRevision()) {
    shownRevision_ = state_->projectRevision();
    list_->scrollToTop();
  }
}

// --- Projects page ---

CheckinProjectsPage::CheckinProjectsPage(SchoolSessionController* controller, QWidget* parent)
    : QWidget(parent), state_(new CheckinProjectsPageState(controller, this)) {
  setObjectName(QStringLiteral("qvs-projects-page"));
  // A plain QWidget takes no keyboard focus, and without it keyPressEvent would not get Escape.
  setFocusPolicy(Qt::StrongFocus);
  QPointer<CheckinProjectsPageState> state(state_);

  filter_ = new ZotaMenuButton([] {
    QList<ZotaMenuEntry> entries;
    for (CheckinFilter filter : {CheckinFilter::all, CheckinFilter::unfinished, CheckinFilter::finished}) {
      PlainMenuEntry entry;
      // The filter travels as its integer value and is cast back in the selected handler below, so
      // both ends must use the same enum.
      entry.value = int(filter);
      entry.text = filterName(filter);
      entry.height = 48;
      entries.append(entry);
    }
    return entries;
  });
  filter_->setObjectName(QStringLiteral("qvs-project-filter"));
  filter_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  filter_->setLayoutDirection(Qt::RightToLeft);  // the chevron after the name
  connect(filter_, &ZotaMenuButton::selected, this, [state](const QVariant& value) {
    if (state) state->setFilter(CheckinFilter(value.toInt()));
  });

  ZotaAppBarOptions options;
  options.title = QStringLiteral("打卡查看");
  options.actions = {filter_};
  bar_ = new ZotaAppBar(options);
  auto* back = new KitIconButton(lucide::back, 24, QStringLiteral("返回"));
  back->setObjectName(QStringLiteral("qvs-detail-back"));
  back->setAction([state] {
    if (state) state->closeDetail();
  });
  ZotaAppBarOptions detailOptions;
  detailOptions.title = QStringLiteral("打卡查看");
  detailOptions.leading = back;
  detailOptions.automaticallyImplyLeading = false;
  detailBar_ = new ZotaAppBar(detailOptions);

  // The children of body_ are in no layout: placeBody sets their geometry and visibility by hand,
  // because the wide and narrow arrangements overlap differently.
  body_ = new QWidget;
  list_ = new PullRefreshList(QStringLiteral("qvs-project-list"), QMargins(16, 12, 16, 80),
                                [state]() -> QCoro::Task<void> {
                                  if (state) co_await state->loadCheckinProjects(/*force=*/true);
                                },
                                body_);
  divider_ = new QWidget(body_);
  divider_->setObjectName(QStringLiteral("qvs-divider"));
  placeholder_ = new QLabel(body_);
  placeholder_->setObjectName(QStringLiteral("qvs-no-selection"));
  placeholder_->setAlignment(Qt::AlignCenter);
  sessionChanged_ = new QLabel(body_);
  sessionChanged_->setObjectName(QStringLiteral("qvs-session-changed"));
  sessionChanged_->setAlignment(Qt::AlignCenter);
  sessionChanged_->setWordWrap(true);
  records_ = new CheckinRecordsView(controller, &state_->recordsStorage(), body_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar_);
  layout->addWidget(detailBar_);
  layout->addWidget(body_, 1);

  // Binding comes before open, so that the notices sent while opening reach render. Both come
  // after the widgets are built, since render uses them without null checks.
  bindScreenState(this, state_, [this] { render(); });
  state_->open();
}

// After disposal isPageCurrent is false, so a load still waiting drops its result. The state
// object itself is a child of the page and is deleted later, by the base class.
CheckinProjectsPage::~CheckinProjectsPage() { state_->dispose(); }

QList<QWidget*> CheckinProjectsPage::projectRows() {
  QList<QWidget*> rows;
  QPointer<CheckinProjectsPageState> state(state_);
  if (state_->error()) {
    rows.append(messageRow(*state_->error(), this, QStringLiteral("重试"), [state] {
      if (state) state->loadCheckinProjects(/*force=*/true);
    }, true));
  }
  if (state_->isLoading() && !state_->isLoaded()) rows.append(spinnerBox());
  const QList<QvsCheckinProject> shown = state_->shownProjects();
  for (const QvsCheckinProject& project : shown) {
    const bool selected = state_->selected() && state_->selected()->id == project.id;
    // Copied for the closure: project refers into the local list, which is gone by the time of a
    // tap.
    const QString id = project.id;
    rows.append(spaced(makeCheckinProjectCard(project, selected, [state, id] {
                         if (state) state->selectProject(id);
                       }, this), 12));
  }
  // Tests the filtered list, so the text also appears when the filter hides each loaded project.
  // The load button below can still be there, as a later page may hold a match.
  if (state_->isLoaded() && shown.isEmpty() && !state_->error()) {
    rows.append(messageRow(QStringLiteral("暂无符合条件的打卡项目"), this));
  }
  if (state_->hasMore()) {
    rows.append(loadMoreButton(this, !state_->isLoading(), [state] {
      if (state) state->loadCheckinProjects(false, /*more=*/true);
    }));
  }
  return rows;
}

void CheckinProjectsPage::render() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const bool current = state_->isPageCurrent();
  // The detail takes over the narrow page when it is open and has a project. Exactly one of the
  // two bars is visible, depending on this value.
  const bool narrowDetail = !isWide() && state_->isDetailOpen() && state_->selected();
  bar_->setVisible(!narrowDetail);
  detailBar_->setVisible(narrowDetail);
  filter_->setVisible(current);
  filter_->setText(translateAppText(this, filterName(state_->filter())));
  filter_->setToolTip(translateAppText(this, QStringLiteral("筛选")));
  filter_->setInitialValue(int(state_->filter()));
  // The pixmap is fixed in colour and pixel density, so it is drawn again at each render to follow
  // the theme and the screen.
  filter_->setIcon(QIcon(lucideIconPixmap(lucide::chevronDown, 16, tokens.textSecondary, LucideWeight::regular,
                                          devicePixelRatioF())));
  // While the narrow detail covers the list, the route may not be popped; going back has to close
  // the detail first. The page may also stand outside a route, hence the null check.
  if (Route* route = Route::of(this)) route->setPopAllowed(!narrowDetail);

  divider_->setStyleSheet(QStringLiteral("background: %1;").arg(tokens.border.name()));
  placeholder_->setText(translateAppText(this, QStringLiteral("选择项目查看打卡记录")));
  placeholder_->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(tokens.textSecondary.name()));
  sessionChanged_->setText(translateAppText(this, kCheckinSessionChangedText));
  sessionChanged_->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(tokens.textSecondary.name()));

  if (current) list_->setRows(projectRows(), state_->isLoading() && state_->isLoaded());
  // Runs at each render, resizes included. For the same project setProject returns early, so a
  // load starts when the id changes and not at each redraw.
  if (current && state_->selected()) records_->setProject(*state_->selected());
  placeBody();
}

void CheckinProjectsPage::placeBody() {
  const QRect area = body_->rect();
  const bool current = state_->isPageCurrent();
  sessionChanged_->setVisible(!current);
  // With a stale session nothing but the notice is shown, so records of the former login don't
  // stay on screen.
  if (!current) {
    list_->hide();
    divider_->hide();
    placeholder_->hide();
    records_->hide();
    sessionChanged_->setGeometry(area.adjusted(24, 0, -24, 0));
    return;
  }
  const bool hasSelection = state_->selected().has_value();
  if (isWide()) {
    // The list gets 34 percent of the width within limits: 1000 gives 340, 700 would give 238 and
    // is raised to 280, 1400 would give 476 and is cut to 400.
    const int listWidth = std::clamp(int(width() * 0.34), 280, 400);
    list_->setGeometry(0, 0, listWidth, area.height());
    divider_->setGeometry(listWidth, 0, 1, area.height());
    // Starts one pixel after the divider: at a width of 1000 the pane begins at 341 and is 659
    // wide. Records and placeholder share this place, and at most one of them is visible.
    const QRect right(listWidth + 1, 0, area.width() - listWidth - 1, area.height());
    records_->setGeometry(right);
    placeholder_->setGeometry(right);
    list_->show();
    divider_->show();
    records_->setVisible(hasSelection);
    // Beside an error there is nothing to pick from: the error line with its retry says what to do.
    placeholder_->setVisible(!hasSelection && !state_->error());
    return;
  }
  divider_->hide();
  placeholder_->hide();
  // Picking a project in the wide layout opens the detail too, so narrowing the window then shows
  // its records and not the list.
  const bool detail = state_->isDetailOpen() && hasSelection;
  list_->setGeometry(area);
  records_->setGeometry(area);
  list_->setVisible(!detail);
  records_->setVisible(detail);
}

// A full render and not just placeBody, because the visible bar and the route's pop permission
// also depend on the width.
void CheckinProjectsPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  render();
}

// Takes Escape and Back while the narrow detail is open and accepts the event, so it doesn't
// travel on to the parent. In other cases the base class handles the key.
void CheckinProjectsPage::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) && !isWide() && state_->isDetailOpen()) {
    state_->closeDetail();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace zota

#include "moc_checkin_projects_page.cpp"
