/*
 * Shows the school directory as one page: a search field above a body that is rebuilt from
 * CampusDirectoryPageState. Taps and typing go to the state object, and render() then replaces the
 * body with a spinner, a failure message, search results, a list beside a detail pane (wide) or a
 * list alone (narrow). Since bodies are thrown away, what must outlast them is kept in the page:
 * the detail view, the scroll place of each category and the focus handling. Callbacks hold
 * QPointers, because a tap or a queued call can arrive after the page or its state is gone.
 */
#include "app/campus/directory/screens/campus_directory_page.h"

#include "app/campus/directory/screens/directory_organization_view.h"
#include "app/campus/directory/screens/directory_people_views.h"
#include "app/ui/app_state/screen_context_host.h"
#include "app/campus/directory/screens/directory_search.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/search_dismiss_barrier.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_reveal_search_field.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/notices/icon_notice.h"
#include "app/ui/notices/toast.h"
#include "app/ui/state/screen_state.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zota {

namespace {

// The scroll area takes ownership of content. The key matters beyond naming: render() finds the
// organisation list by it to save and restore the scroll place.
QScrollArea* plainScroll(QWidget* content, const QString& key) {
  auto* scroll = new QScrollArea;
  scroll->setObjectName(key);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  scroll->setWidget(content);
  return scroll;
}

}  // namespace

// state_ is built from options_, so options_ has to be declared before it in the class; members
// are initialised in declaration order, not in the order written here. The state is a child of the
// page and is deleted with it.
CampusDirectoryPage::CampusDirectoryPage(Options options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      state_(new CampusDirectoryPageState(options_.initialOrganizationId, options_.client, this)) {
  setObjectName(QStringLiteral("campus-directory-page"));
  // The page holds the focus when it opens, so the search field (and its dimming) waits for the user.
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  ZotaAppBarOptions bar;
  bar.title = QStringLiteral("政教信息");
  layout->addWidget(new ZotaAppBar(bar));

  auto* toolbar = new QWidget;
  toolbar->setObjectName(QStringLiteral("campus-directory-search-toolbar"));
  auto* toolbarRow = new QHBoxLayout(toolbar);
  toolbarRow->setContentsMargins(16, 4, 16, 8);
  auto* shell = new QWidget;
  shell->setObjectName(QStringLiteral("campus-directory-search-shell"));
  auto* shellRow = new QHBoxLayout(shell);
  shellRow->setContentsMargins(0, 0, 0, 0);
  ZotaRevealSearchOptions searchOptions;
  searchOptions.expandedHint = QStringLiteral("搜索全部政教信息");
  searchOptions.collapsedLabel = QStringLiteral("搜索");
  searchOptions.maxExpandedWidth = 560;
  searchOptions.fieldKey = QStringLiteral("campus-directory-search");
  searchOptions.cancelKey = QStringLiteral("campus-directory-search-close");
  searchOptions.collapseOnBlur = true;
  searchOptions.escapeKeepsText = true;
  search_ = new ZotaRevealSearchField(searchOptions);
  shellRow->addWidget(search_);
  toolbarRow->addWidget(shell);
  layout->addWidget(toolbar);
  connect(search_, &ZotaRevealSearchField::textChanged, this, [this](const QString& text) { state_->onQueryChanged(text); });
  search_->lineEdit()->setMaxLength(100);
  // This filter stays for the life of the field and reports its focus changes. The
  // application-wide one in eventFilter() comes and goes with the focus.
  search_->lineEdit()->installEventFilter(this);

  auto* bodyHost = new QWidget;
  bodyLayout_ = new QVBoxLayout(bodyHost);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  // The barrier wraps the body alone. The search field sits outside it and stays usable while the
  // barrier is active.
  barrier_ = new SearchDismissBarrier(bodyHost);
  // Dropping the focus is enough: the resulting FocusOut passes through eventFilter(), which
  // updates the barrier.
  connect(barrier_, &SearchDismissBarrier::dismissRequested, this, [this] { search_->lineEdit()->clearFocus(); });
  layout->addWidget(barrier_, 1);
  connect(state_, &CampusDirectoryPageState::initialOrganizationResolved, this,
          [this](const std::optional<DirectoryOrganization>& organization, bool failed) {
            onInitialOrganization(organization, failed);
          });
  bindScreenState(this, state_, [this] { render(); });
  // Started last, so that a signal sent during start() already finds its connections and the
  // widgets render() uses.
  state_->start();
}

// The application filter is still installed if the page goes while the field has the focus;
// removing it when it is absent does nothing. The state is disposed of here, while the page's
// members still exist, and deleted afterwards as a child.
CampusDirectoryPage::~CampusDirectoryPage() {
  qApp->removeEventFilter(this);
  state_->dispose();
}

bool CampusDirectoryPage::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // Once per page: when the page is shown again, for instance after being hidden, the focus is
  // left where it is.
  if (event->type() == QEvent::Show && !focusTaken_) {
    focusTaken_ = true;
    setFocus(Qt::OtherFocusReason);
  }
  // Registration is repeated on a change of parent as well as on show, with the same registration_
  // each time. The callback may be asked after the state is deleted and then answers with no
  // context.
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
    QPointer<CampusDirectoryPageState> state(state_);
    followScreenContextRegistry(this, registration_, {.page = [state]() -> std::optional<AssistantPageContext> {
                                  if (!state) return std::nullopt;
                                  return state->pageContext();
                                }});
  }
  return handled;
}

// Serves two filters: one on the line edit for focus changes and one on the whole application for
// presses. While both are installed a FocusOut arrives here twice, which is harmless, as removing
// the filter and updating the barrier can be repeated.
bool CampusDirectoryPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_->lineEdit() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    // While the field has the focus, a press anywhere else on the page (a wide page's open field) drops it.
    if (event->type() == QEvent::FocusIn) {
      qApp->installEventFilter(this);
    } else {
      qApp->removeEventFilter(this);
    }
    // Queued, because the line edit has not yet handled this event; the barrier is set once the
    // focus change is complete.
    QMetaObject::invokeMethod(this, [this] { updateBarrier(); }, Qt::QueuedConnection);
  }
  if (event->type() == QEvent::MouseButtonPress && renderedWide_ && search_->lineEdit()->hasFocus()) {
    // The application filter also sees objects that are not widgets, such as the native window;
    // the cast gives null for those and they are passed over. isAncestorOf() is false for widgets
    // of other windows, so a press in a dialog leaves the focus alone.
    auto* pressed = qobject_cast<QWidget*>(watched);
    if (pressed && isAncestorOf(pressed) && pressed != search_ && !search_->isAncestorOf(pressed)) {
      // The press is not consumed: it still reaches the widget under the pointer, so one click
      // both leaves the field and presses a row.
      search_->lineEdit()->clearFocus();
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Active while the field has the focus and the query is blank; spaces alone count as blank. With a
// real query the body holds results, which must stay open to taps.
void CampusDirectoryPage::updateBarrier() {
  barrier_->setActive(search_->lineEdit()->hasFocus() && state_->query().trimmed().isEmpty());
}

void CampusDirectoryPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Rebuilds when the width crosses between the two layouts, not at every step of a resize.
  // renderedWide_ is the layout last built.
  if (isWide() != renderedWide_) render();
}

// The view made here fills a page of its own and gets true as third argument; the one embedded by
// masterDetail() gets false. Both use the state's client.
void CampusDirectoryPage::openOrganizationPage(const DirectoryOrganization& organization) {
  pushDirectoryPage(this, options_.context,
                    new DirectoryOrganizationView(organization, state_->sharedClient(), true, options_.context));
}

void CampusDirectoryPage::openPersonPage(const DirectoryPerson& person) {
  pushDirectoryPage(this, options_.context, new DirectoryPersonPage(person, options_.context));
}

// An organisation that was found is opened even if failed is set. Without one, failed separates a
// directory that could not be reached from an organisation that is no longer listed.
void CampusDirectoryPage::onInitialOrganization(const std::optional<DirectoryOrganization>& organization, bool failed) {
  if (failed && !organization) {
    showToast(this, QStringLiteral("政教目录暂时不可用"), ZotaToastKind::warning);
    return;
  }
  if (!organization) {
    showToast(this, QStringLiteral("该机构已更新，请重新查询"), ZotaToastKind::warning);
    return;
  }
  QPointer<CampusDirectoryPage> self(this);
  // The organisation is copied, as the signal's argument is gone by the time the callback runs.
  // The visibility test keeps a page from being pushed over whatever the user has moved on to in
  // the meantime.
  addPostFrameCallback(this, [self, organization = *organization] {
    if (self && self->isVisible()) self->openOrganizationPage(organization);
  });
}

// Built anew by each render that shows it, so selection, weight and underline are fixed here from
// the current category. A tap changes the state alone.
QWidget* CampusDirectoryPage::categorySwitch() {
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("campus-directory-tabs"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(0);
  QPointer<CampusDirectoryPageState> state(state_);
  const std::pair<CampusDirectoryCategory, QString> tabs[] = {
      {CampusDirectoryCategory::college, QStringLiteral("学院")},
      {CampusDirectoryCategory::administration, QStringLiteral("政务")},
  };
  for (const auto& [category, text] : tabs) {
    const bool current = state_->category() == category;
    auto* tab = new TapSurface;
    tab->setObjectName(category == CampusDirectoryCategory::college ? QStringLiteral("campus-directory-tab-college")
                                                                    : QStringLiteral("campus-directory-tab-administration"));
    tab->setMinimumSize(44, 48);
    tab->setProperty("selected", current);
    tab->setFill([](const AppThemeTokens&) { return QColor(Qt::transparent); });
    tab->setTappable(true);
    auto* inner = new QVBoxLayout(tab);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* label = new ToneText(text, 15, current ? 600 : 400,
                               tone::of(current ? &AppThemeTokens::primary : &AppThemeTokens::textSecondary));
    label->setAlignment(Qt::AlignCenter);
    inner->addWidget(label);
    // Both tabs get the underline, transparent on the unselected one, so the labels keep the same
    // height when the selection moves.
    auto* underline = new TapSurface;
    underline->setFixedHeight(2);
    underline->setTappable(false);
    underline->setFill([current](const AppThemeTokens& tokens) { return current ? tokens.primary : QColor(Qt::transparent); });
    inner->addWidget(underline);
    tab->setAccessibleName(text);
    connect(tab, &TapSurface::tapped, tab, [state, category] {
      if (state) state->selectCategory(category);
    });
    row->addWidget(tab, 1);
  }
  return bar;
}

// highlight stands for the wide layout: the selected row is marked and a tap changes the selection
// for the pane beside it. Without it a tap opens the organisation as a page. With nothing to list,
// the result is a spinner while organisations are awaited and an empty notice otherwise.
QWidget* CampusDirectoryPage::organizationList(bool highlight) {
  const QList<DirectoryOrganization> organizations = state_->organizationsInView();
  if (organizations.isEmpty()) {
    if (state_->isWaitingForOrganizations()) return new CenteredSpinner;
    auto* empty = new EmptyStateView(QStringLiteral("没有匹配的政教信息"));
    empty->setObjectName(QStringLiteral("campus-directory-empty"));
    return empty;
  }
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(8, 8, 8, 16);
  column->setSpacing(2);
  QPointer<CampusDirectoryPage> self(this);
  const QString selected = state_->selectedOrganization() ? state_->selectedOrganization()->id : QString();
  for (const DirectoryOrganization& organization : organizations) {
    // The callback copies organization, because the list it comes from is local to this method.
    column->addWidget(createDirectoryOrganizationRow(organization, highlight && organization.id == selected,
                                                     [self, organization, highlight] {
                                                       if (!self) return;
                                                       if (highlight) {
                                                         self->state_->selectOrganization(organization);
                                                       } else {
                                                         self->openOrganizationPage(organization);
                                                       }
                                                     }));
  }
  column->addStretch(1);
  return plainScroll(list, QStringLiteral("campus-directory-list"));
}

// Expects render() to have detached detail_ from the old body first, so that the view can be put
// into the new row or deleted here without touching the old tree.
QWidget* CampusDirectoryPage::masterDetail() {
  auto* view = new QWidget;
  auto* row = new QHBoxLayout(view);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* master = new TapSurface;
  master->setObjectName(QStringLiteral("campus-directory-master-pane"));
  master->setFixedWidth(300);
  master->setTappable(false);
  master->setRadius(0);
  master->setFill(tone::of(&AppThemeTokens::surface));
  auto* masterColumn = new QVBoxLayout(master);
  masterColumn->setContentsMargins(0, 0, 0, 0);
  masterColumn->setSpacing(0);
  masterColumn->addWidget(categorySwitch());
  masterColumn->addWidget(organizationList(true), 1);
  row->addWidget(master);
  QWidget* border = createDirectoryDivider();
  // Standing: one pixel wide and the pane's height.
  border->setFixedWidth(1);
  border->setMinimumHeight(0);
  border->setMaximumHeight(QWIDGETSIZE_MAX);
  border->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  row->addWidget(border);
  const std::optional<DirectoryOrganization> shown = state_->shownOrganization();
  if (shown) {
    // For the same id the existing view is kept and given new data if any changed; for another id
    // it is replaced. Going from A to a reloaded A therefore keeps the view's own state, while
    // going from A to B starts afresh.
    if (detail_ && detail_->organization().id == shown->id) {
      // isSharedWith() compares storage, not contents: a staff list that was loaded again is
      // passed on even when the organisations compare equal.
      if (!(detail_->organization() == *shown) || !detail_->organization().staff.isSharedWith(shown->staff)) {
        detail_->setOrganization(*shown);
      }
    } else {
      delete detail_;
      detail_ = new DirectoryOrganizationView(*shown, state_->sharedClient(), false, options_.context);
    }
    detail_->setObjectName(QStringLiteral("campus-directory-detail-") + shown->id);
    row->addWidget(detail_, 1);
    // Taken out of the old body, it was hidden with it.
    detail_->setVisible(true);
  } else {
    delete detail_;
    detail_ = nullptr;
    auto* empty = new EmptyStateView(QStringLiteral("没有匹配的机构"));
    empty->setObjectName(QStringLiteral("campus-directory-detail-empty"));
    row->addWidget(empty, 1);
  }
  return view;
}

// The order matters: save the old list's scroll place, rescue the detail view, retire the old
// body, build the new one, and then restore the scroll place. The scroll value must be read while
// the old list still exists.
void CampusDirectoryPage::render() {
  renderedWide_ = isWide();
  // Wide, the field stays open; narrow, it collapses to a button that opens on a tap.
  search_->setPinnedOpen(renderedWide_);
  search_->setBusy(state_->isSearching());
  updateBarrier();
  QWidget* old = body_;
  if (old) {
    // Stored under renderedCategory_, not the state's category, which may have changed already.
    // Switching from 学院 at 240 to 政务 must record 240 for 学院. Search results use another object
    // name, so a search leaves the stored places untouched.
    if (auto* list = old->findChild<QScrollArea*>(QStringLiteral("campus-directory-list")))
      listScroll_[renderedCategory_] = list->verticalScrollBar()->value();
  }
  // Without this the detail view would be deleted along with the old body, being its descendant.
  if (old && detail_ && detail_->parent()) {
    // The detail view keeps its teacher section across rebuilds of the same organisation.
    detail_->setParent(nullptr);
  }
  if (old) {
    bodyLayout_->removeWidget(old);
    old->hide();
    // Deferred, since this render may have been set off by a tap on a widget inside the old body,
    // whose handler is still running.
    old->deleteLater();
  }
  // The order of the cases decides what wins. Waiting comes before everything, even a query. An
  // error takes the whole body just when there are no organisations to show; with a list in hand
  // the page carries on.
  if (state_->isWaitingForOrganizations()) {
    body_ = new CenteredSpinner;
    body_->setObjectName(QStringLiteral("campus-directory-loading"));
  } else if (state_->organizationsError() && !state_->organizations()) {
    body_ = new StatusMessageView(QStringLiteral("目录加载失败"), *state_->organizationsError());
    body_->setObjectName(QStringLiteral("campus-directory-failure"));
  } else if (state_->hasQuery()) {
    if (renderedWide_) state_->settleWideSelection();
    body_ = searchView();
  } else if (renderedWide_) {
    // Called before masterDetail() reads the selected and the shown organisation, so the marked
    // row and the pane are built from the same settled state.
    state_->settleWideSelection();
    body_ = masterDetail();
  } else {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(categorySwitch());
    layout->addSpacing(12);
    layout->addWidget(organizationList(false), 1);
    body_ = column;
  }
  // Still without a parent, the view was not taken up by the new body, as with a spinner, search
  // results or the narrow list. Nothing else would delete it.
  if (detail_ && !detail_->parent()) {
    delete detail_;
    detail_ = nullptr;
  }
  bodyLayout_->addWidget(body_, 1);
  // At once, not on the layout's queued show: the old body is already gone from view.
  body_->setVisible(true);
  // Updated after the old scroll place has been saved under the previous value, and before the
  // lookup for the new list.
  renderedCategory_ = int(state_->category());
  const auto kept = listScroll_.find(renderedCategory_);
  auto* list = body_->findChild<QScrollArea*>(QStringLiteral("campus-directory-list"));
  if (list && kept != listScroll_.end() && kept->second > 0) {
    // The new list has its height only once laid out: the place is taken back when the range allows it.
    QScrollBar* bar = list->verticalScrollBar();
    // With 600 saved, a range of 0 to 0 gives 0, a later maximum of 400 gives 400, and a maximum
    // of 900 gives 600 and ends the restoring.
    const int value = kept->second;
    // Held by a shared pointer because the handler must disconnect itself, and its connection
    // handle exists only after connect() has returned.
    auto restore = std::make_shared<QMetaObject::Connection>();
    *restore = connect(bar, &QScrollBar::rangeChanged, bar, [bar, value, restore](int, int maximum) {
      bar->setValue(std::min(value, maximum));
      if (maximum >= value) disconnect(*restore);
    });
    // A scroll of the user's own ends the taking back.
    connect(bar, &QAbstractSlider::actionTriggered, bar, [restore] { disconnect(*restore); });
    // Covers a range that is already large enough. setValue() does not emit actionTriggered, so
    // this call does not end the restoring as a user's scroll would.
    bar->setValue(value);
  }
}

// Holds the sync line if there is one, then either the failure panel or the button for more. After
// an error the retry takes the place of loading more, so the two are not offered together.
QWidget* CampusDirectoryPage::searchFooter() {
  auto* footer = new QWidget;
  footer->setObjectName(QStringLiteral("directory-search-footer"));
  auto* column = new QVBoxLayout(footer);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  // The status line may be null, in which case nothing is added.
  if (QWidget* line = createDirectorySyncStatusLine(state_->snapshot())) column->addWidget(line);
  QPointer<CampusDirectoryPageState> state(state_);
  if (state_->searchError()) {
    auto* retry = new ZotaButton(ZotaButtonStyle::outlined, QStringLiteral("重试"), [state] {
      if (state) state->retrySearch();
    });
    retry->setObjectName(QStringLiteral("directory-search-retry"));
    retry->setEnabled(!state_->isSearching());
    auto* panel = new StatusMessageView(*state_->searchError(), QString(), retry);
    panel->setObjectName(QStringLiteral("directory-search-failure"));
    // The region is announced when it appears: Qt 6.4 has no live regions, an alert stands in.
    panel->setAccessibleName(translateAppText(this, *state_->searchError()));
    // Queued so that the alert goes out after the panel has been placed in the page; here it is
    // still being built. With panel as the context object, the call is dropped if the panel is
    // deleted first.
    QMetaObject::invokeMethod(
        panel,
        [panel] {
          QAccessibleEvent alert(panel, QAccessible::Alert);
          QAccessible::updateAccessibility(&alert);
        },
        Qt::QueuedConnection);
    // With 20 of 45 loaded the next branch offers more; at 45 of 45 neither branch applies and the
    // footer is left with the sync line at most.
    column->addWidget(panel);
  } else if (state_->loaded() < state_->total()) {
    auto* more = new ZotaButton(ZotaButtonStyle::outlined, QStringLiteral("加载更多"), [state] {
      // Asked again at the tap, since the button's enabled state dates from when it was built.
      if (state && !state->isSearching()) state->loadMoreResults();
    });
    more->setObjectName(QStringLiteral("directory-search-load-more"));
    more->setEnabled(!state_->isSearching());
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    if (state_->isSearching()) row->addWidget(new ProgressSpinner(16));
    row->addWidget(more);
    row->addStretch(1);
    column->addLayout(row);
  }
  return footer;
}

// Joins two sources: the organisations already held, filtered by category and query, and the
// people found by the search. Grouping places people under their organisation or under a unit
// name.
QWidget* CampusDirectoryPage::searchView() {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("campus-directory-search-results"));
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (state_->total() > 0) {
    ToneText* count = createDirectoryText(translateAppText(this, QStringLiteral("师资队伍")) + QLatin1Char(' ') +
                                              QString::number(state_->loaded()) + QStringLiteral(" / ") +
                                              QString::number(state_->total()),
                                          13, 500, &AppThemeTokens::textSecondary, true);
    count->setObjectName(QStringLiteral("directory-search-count"));
    count->setContentsMargins(16, 0, 16, 6);
    column->addWidget(count);
  }
  // The list can be absent without an error; an empty one then lets the people found still be
  // grouped.
  const QList<DirectoryOrganization> all = state_->organizations().value_or(QList<DirectoryOrganization>());
  const DirectorySearchView inView = directorySearchView(all, state_->category(), state_->query(), state_->results());
  const DirectorySearchGroups groups = groupDirectorySearch(all, inView.organizations, inView.people);
  const bool anything = !groups.organizations.isEmpty() || !groups.units.isEmpty();
  auto* bar = new LoadingBar(nullptr, 2);
  // The bar shows progress above results that stay readable. With nothing to show yet, the spinner
  // further down does that job.
  bar->setLoading(state_->isSearching() && anything);
  column->addWidget(bar);
  QPointer<CampusDirectoryPage> self(this);
  const auto openPerson = [self](const DirectoryPerson& person) {
    if (self) self->openPersonPage(person);
  };
  // Any result keeps the list on screen, with a failure or the button for more in the footer
  // beneath it. Without results the choice is spinner, empty notice, or the footer alone with its
  // retry, centred by the two stretches.
  if (anything) {
    auto* list = new QWidget;
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(16, 8, 16, 24);
    listColumn->setSpacing(20);
    for (const DirectoryOrganizationResults& group : groups.organizations) {
      // The organisation is copied into the callback, because groups is gone when this method
      // returns.
      listColumn->addWidget(createDirectoryOrganizationGroup(
          group.organization, group.people, options_.context,
          [self, organization = group.organization] {
            if (self) self->openOrganizationPage(organization);
          },
          openPerson));
    }
    for (const DirectoryUnitResults& group : groups.units) {
      listColumn->addWidget(createDirectoryUnitGroup(group.unitName, group.people, options_.context, openPerson));
    }
    listColumn->addWidget(searchFooter());
    listColumn->addStretch(1);
    column->addWidget(plainScroll(list, QStringLiteral("directory-search-scroll")), 1);
  } else if (state_->isSearching()) {
    column->addWidget(new CenteredSpinner, 1);
  } else if (!state_->searchError()) {
    auto* empty = new EmptyStateView(QStringLiteral("没有匹配的政教信息"));
    empty->setObjectName(QStringLiteral("campus-directory-search-empty"));
    column->addWidget(empty, 1);
  } else {
    column->addStretch(1);
    column->addWidget(searchFooter());
    column->addStretch(1);
  }
  return view;
}

void registerCampusDirectoryRoute(Navigator* navigator, DirectoryViewContext context) {
  // Each visit builds a new page with its own state; context is copied into the factory and from
  // there into the options. Arguments that hold no string convert to an empty id.
  navigator->registerPage(kCampusDirectoryRouteName, [context](const RouteSettings& settings) -> QWidget* {
    CampusDirectoryPage::Options options;
    options.initialOrganizationId = settings.arguments.toString();
    options.context = context;
    return new CampusDirectoryPage(std::move(options));
  });
}

}  // namespace zota

#include "moc_campus_directory_page.cpp"
