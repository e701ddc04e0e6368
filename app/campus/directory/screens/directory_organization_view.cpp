/*
 * Shows one organization as a scrolling column: a header with contact chips, then
 * responsibilities, people, contact and service cards, and sources, each where there is data for
 * it. DirectoryOrganizationView holds the organization and rebuilds the column when it is
 * replaced, while the teacher section is carried over and redraws itself from its own state. Both
 * clear their column by hiding old widgets and deleting them later, so a button can trigger the
 * rebuild that removes it. Pages are opened through pushDirectoryPage, from handlers that hold
 * guarded pointers and their own copies of the data.
 */
#include "app/campus/directory/screens/directory_organization_view.h"

#include "app/campus/directory/screens/directory_people_views.h"
#include "app/campus/directory/screens/directory_view_rules.h"
#include "app/schoolweb/screens/official_web_page.h"
#include "app/ui/app_state/screen_context_descriptors.h"
#include "app/ui/app_state/screen_context_host.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_card.h"
#include "app/ui/kit/zota_section_title.h"
#include "app/ui/notices/icon_notice.h"
#include "app/ui/state/screen_state.h"
#include "app/ui/text/app_text_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zota {

namespace {

// The owner is not made the parent here: it supplies the theme and is the widget that pages are
// opened from. The returned card has no parent until the caller adds it to a layout.
QWidget* organizationHeader(QWidget* owner, const DirectoryOrganization& organization,
                            const DirectoryViewContext& context) {
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("directory-organization-header"));
  auto* column = new QVBoxLayout(header);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  row->addWidget(createOrganizationBadge(organization, 40), 0, Qt::AlignTop);
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  names->addWidget(createDirectoryText(organization.name_cn, 18, 600, &AppThemeTokens::textPrimary, true));
  if (!organization.name_en.isEmpty()) {
    names->addWidget(createDirectoryText(organization.name_en, 13, 400, &AppThemeTokens::textSecondary, true));
  }
  row->addLayout(names, 1);
  QPointer<QWidget> guard(owner);
  auto* website = new ZotaButton(ZotaButtonStyle::outlined, QStringLiteral("打开官网"),
                                 [guard, context, title = organization.name_cn, url = organization.website_url] {
                                   if (guard) openOrganizationWebsite(guard, context, title, url);
                                 });
  website->setObjectName(QStringLiteral("directory-organization-website"));
  website->setIcon(QIcon(lucideIconPixmap(directoryIcon("external-link"), 16, appThemeTokensOf(owner).primary,
                                          LucideWeight::regular, 2)));
  row->addWidget(website, 0, Qt::AlignTop);
  column->addLayout(row);
  // Divider and chips come together, so a header without office, phone or email does not end in a
  // line with nothing under it.
  if (!organization.office.isEmpty() || !organization.phones.isEmpty() || !organization.emails.isEmpty()) {
    column->addWidget(createDirectoryDivider());
    column->addWidget(directoryWrap(directoryContactChips(owner, context, organization.office, organization.phones,
                                                          organization.emails, true)));
  }
  return createDirectoryCard(header);
}

// Serves both contacts and services, which share one type. The Chinese name is shown
// unconditionally; an empty field adds no row, so a contact with just that name gives a card of
// one line.
QWidget* contactCard(QWidget* owner, const DirectoryContact& contact, const DirectoryViewContext& context) {
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(new LucideIconView(directoryIcon("users"), 20, tone::of(&AppThemeTokens::primary)), 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  column->addWidget(createDirectoryText(contact.name_cn, 15, 700, &AppThemeTokens::textPrimary, true));
  if (!contact.name_en.isEmpty()) column->addWidget(createDirectoryText(contact.name_en, 13, 400, &AppThemeTokens::textSecondary, true));
  if (!contact.responsibilities.isEmpty()) {
    column->addWidget(createDirectoryText(contact.responsibilities.join(QStringLiteral(" · ")), 13, 400,
                                          &AppThemeTokens::textSecondary, true));
  }
  if (!contact.service_hours.isEmpty()) {
    column->addWidget(createDirectoryText(contact.service_hours, 13, 400, &AppThemeTokens::textSecondary, true));
  }
  const QList<QWidget*> chips =
      directoryContactChips(owner, context, contact.office, contact.phones, contact.emails, true);
  // An empty wrap would still take a place in the column and add its spacing of 4.
  if (!chips.isEmpty()) column->addWidget(directoryWrap(chips));
  row->addLayout(column, 1);
  auto* card = new ZotaCard(content);
  card->setObjectName(QStringLiteral("directory-contact-card"));
  card->setBorderRadius(12);
  return card;
}

// None when no source has a status to tell or a date: a heading over nothing reads as a fault.
QWidget* sourcesBlock(const DirectoryOrganization& organization) {
  const QList<DirectorySourceLine> lines = directorySourceLines(organization.sources);
  const std::optional<QString> date = directorySourceVerifiedDate(organization.sources);
  if (lines.isEmpty() && !date) return nullptr;
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("directory-sources"));
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  for (const DirectorySourceLine& line : lines) {
    ToneText* text = createDirectoryText(line.host + QStringLiteral(" · ") + translateAppText(block, line.label), 13, 400,
                                         &AppThemeTokens::textSecondary, true);
    text->setObjectName(QStringLiteral("directory-source-line"));
    column->addWidget(text);
  }
  // The date does not depend on the lines: with no line to show, the block holds the date alone.
  if (date) {
    ToneText* text = createDirectoryText(translateAppText(block, QStringLiteral("补充资料核验")) + QLatin1Char(' ') + *date,
                                         13, 400, &AppThemeTokens::textSecondary, true);
    text->setObjectName(QStringLiteral("directory-source-verified"));
    column->addWidget(text);
  }
  return block;
}

}  // namespace

// Passes the context's session on to the web page, and hands the new page, which has no parent, to
// pushDirectoryPage.
void openOrganizationWebsite(QWidget* from, const DirectoryViewContext& context, const QString& title,
                             const QString& url) {
  OfficialWebPage::Options options;
  options.title = title;
  options.url = url;
  options.session = context.session;
  options.presentation = OfficialWebPresentation::original;
  pushDirectoryPage(from, context, new OfficialWebPage(std::move(options)));
}

DirectoryTeacherSection::DirectoryTeacherSection(std::shared_ptr<BackEndDirectoryClient> client,
                                                 DirectoryOrganization organization, DirectoryViewContext context,
                                                 QWidget* parent)
    : QWidget(parent),
      state_(new DirectoryTeacherSectionState(std::move(client), std::move(organization), this)),
      context_(std::move(context)),
      column_(new QVBoxLayout(this)),
      loadingBar_(new LoadingBar(this, 2)) {
  setObjectName(QStringLiteral("directory-teacher-section"));
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(8);
  // Bound last, because render works on the column and the loading bar. The state is a child of
  // this section and goes with it.
  bindScreenState(this, state_, [this] { render(); });
}

// Redraws the whole column from the state. Loading with no teachers shows the spinner; loading
// with some keeps the grid and runs the bar above it. Otherwise an error text comes first, even
// when teachers are present, then the grid, then the empty notice.
void DirectoryTeacherSection::render() {
  // takeAt gives up the layout item but leaves its widget alone, so the item is deleted by hand.
  // The loading bar is spared, as the same one is added again below.
  while (QLayoutItem* item = column_->takeAt(0)) {
    if (QWidget* widget = item->widget(); widget && widget != loadingBar_) {
      // Hidden at once, since deletion waits for the event loop and the old widgets would show
      // among the new ones until then. Deleting directly could destroy the button whose click led
      // to this redraw.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  const DirectoryOrganization& organization = state_->organization();
  QString title = translateAppText(this, organization.category == CampusDirectoryCategory::administration
                                             ? QStringLiteral("人员")
                                             : QStringLiteral("师资与人员"));
  // A total of 70 gives "师资与人员 70 位", and a total of 0 leaves the heading without a count. The
  // space before 位 is part of the text looked up for translation, so it has to stay.
  if (state_->total() > 0) {
    title += QStringLiteral(" ") + QString::number(state_->total()) + translateAppText(this, QStringLiteral(" 位"));
  }
  auto* heading = new ZotaSectionTitle(title);
  heading->setObjectName(QStringLiteral("directory-teacher-title"));
  column_->addWidget(heading);
  // The status line may be null, and then nothing is added.
  if (QWidget* line = createDirectorySyncStatusLine(organization.sync)) column_->addWidget(line);
  loadingBar_->setLoading(state_->isLoading() && !state_->teachers().isEmpty());
  column_->addWidget(loadingBar_);
  // The button handlers hold this guarded pointer and not the section, so a click after the state
  // is gone does nothing.
  QPointer<DirectoryTeacherSectionState> state(state_);
  if (!state_->isLoading() || !state_->teachers().isEmpty()) {
    if (state_->errorText()) {
      auto* retry = new ZotaButton(ZotaButtonStyle::outlined, QStringLiteral("重试"), [state] {
        if (state) state->loadTeacherSectionPage(true);
      });
      retry->setObjectName(QStringLiteral("directory-teacher-retry"));
      auto* panel = new StatusMessageView(QStringLiteral("师资目录加载失败"), *state_->errorText(), retry);
      panel->setObjectName(QStringLiteral("directory-teacher-failure"));
      column_->addWidget(panel);
    } else if (!state_->teachers().isEmpty()) {
      QPointer<QWidget> guard(this);
      // A local copy, so the handler captures the context by value and does not reach through this
      // section.
      DirectoryViewContext context = context_;
      auto* grid = new DirectoryPeopleGrid(
          state_->teachers(), context_,
          [guard, context](const DirectoryPerson& person) {
            if (guard) pushDirectoryPage(guard, context, new DirectoryPersonPage(person, context));
          },
          980, 600);
      column_->addWidget(grid);
      if (state_->hasMore()) {
        auto* more = new ZotaButton(ZotaButtonStyle::outlined, QStringLiteral("加载更多"), [state] {
          // Checked again at the click, because the button's enabled state dates from the last
          // redraw.
          if (state && !state->isLoadingMore()) state->loadTeacherSectionPage(false);
        });
        more->setObjectName(QStringLiteral("directory-teacher-load-more"));
        more->setEnabled(!state_->isLoadingMore());
        if (state_->isLoadingMore()) {
          // The row needs a widget around it: the clearing loop above removes widgets that are
          // direct items of the column, so a bare nested layout would leave its spinner and button
          // behind.
          auto* holder = new QWidget;
          auto* row = new QHBoxLayout(holder);
          row->setContentsMargins(0, 0, 0, 0);
          row->addStretch(1);
          row->addWidget(new ProgressSpinner(16));
          row->addWidget(more);
          row->addStretch(1);
          column_->addWidget(holder);
        } else {
          column_->addWidget(more, 0, Qt::AlignHCenter);
        }
      }
    } else {
      auto* empty = new EmptyStateView(QStringLiteral("暂无师资数据"));
      empty->setObjectName(QStringLiteral("directory-teacher-empty"));
      column_->addWidget(empty);
    }
  } else {
    auto* spinner = new CenteredSpinner;
    spinner->setObjectName(QStringLiteral("directory-teacher-loading"));
    spinner->setMinimumHeight(96);
    column_->addWidget(spinner);
  }
}

DirectoryOrganizationView::DirectoryOrganizationView(DirectoryOrganization organization,
                                                     std::shared_ptr<BackEndDirectoryClient> client, bool standalone,
                                                     DirectoryViewContext context, QWidget* parent)
    : QWidget(parent),
      organization_(std::move(organization)),
      client_(std::move(client)),
      standalone_(standalone),
      context_(std::move(context)) {
  setObjectName(QStringLiteral("directory-organization-view"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // A standalone view brings its own app bar titled with the organization; an embedded one leaves
  // that to whatever contains it.
  if (standalone_) {
    ZotaAppBarOptions bar;
    bar.title = organization_.name_cn;
    layout->addWidget(new ZotaAppBar(bar));
  }
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("directory-organization-scroll"));
  // With the horizontal bar off, the content follows the width of the view, so long text has to
  // wrap and not run sideways.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  content_ = new QWidget;
  content_->setAutoFillBackground(false);
  contentColumn_ = new QVBoxLayout(content_);
  contentColumn_->setContentsMargins(16, 16, 16, 32);
  contentColumn_->setSpacing(12);
  scroll->setWidget(content_);
  layout->addWidget(scroll, 1);
  // Runs last, since it fills contentColumn_. The client was stored earlier because the teacher
  // section is created in there, when an organization first needs one.
  build();
}

DirectoryOrganizationView::~DirectoryOrganizationView() = default;

// Rebuilds everything from the new value, but keeps the teacher section if the new organization
// still calls for one.
void DirectoryOrganizationView::setOrganization(DirectoryOrganization organization) {
  organization_ = std::move(organization);
  build();
}

bool DirectoryOrganizationView::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // Checked after the base class has handled the event. A new parent can put the view under
  // another registry, so moving it counts as well as showing it. An embedded view does not
  // register a page of its own.
  if (standalone_ && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)) {
    QPointer<DirectoryOrganizationView> self(this);
    // Reads the organization when asked, so after setOrganization the answer names the new one
    // without registering again.
    followScreenContextRegistry(this, registration_, {.page = [self]() -> std::optional<AssistantPageContext> {
                                  if (!self) return std::nullopt;
                                  return campusOrganizationScreenContext(self->organization_.id,
                                                                         self->organization_.name_cn);
                                }});
  }
  return handled;
}

// Fills the column in a fixed order and leaves out each heading whose content is empty. It can run
// many times, so it must work both on an empty column and on a full one.
void DirectoryOrganizationView::build() {
  while (QLayoutItem* item = contentColumn_->takeAt(0)) {
    // The teacher section is taken out of the layout but not deleted, so what it has loaded is not
    // thrown away with the rest. It is placed again or removed further down.
    if (QWidget* widget = item->widget(); widget && widget != section_) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  contentColumn_->addWidget(organizationHeader(this, organization_, context_));
  if (!organization_.responsibilities.isEmpty()) {
    contentColumn_->addWidget(new ZotaSectionTitle(QStringLiteral("职责")));
    contentColumn_->addWidget(createDirectoryResponsibilityList(organization_.responsibilities));
  }
  // Either a teacher unit or a staff list is enough for the section. An existing one gets the new
  // organization in place of being created afresh.
  if (!organization_.teacher_unit.isEmpty() || !organization_.staff.isEmpty()) {
    if (section_) {
      section_->setOrganization(organization_);
    } else {
      section_ = new DirectoryTeacherSection(client_, organization_, context_);
    }
    contentColumn_->addWidget(section_);
  } else if (section_) {
    // The clearing loop skipped the section, so it has to be removed here. The pointer is set to
    // null so that a later organization creates a new one and does not use a deleted widget.
    section_->deleteLater();
    section_ = nullptr;
  }
  if (!organization_.contacts.isEmpty()) {
    contentColumn_->addWidget(new ZotaSectionTitle(QStringLiteral("部门与联系人")));
    for (const DirectoryContact& contact : organization_.contacts) contentColumn_->addWidget(contactCard(this, contact, context_));
  }
  if (!organization_.services.isEmpty()) {
    contentColumn_->addWidget(new ZotaSectionTitle(QStringLiteral("办事分工")));
    for (const DirectoryContact& service : organization_.services) contentColumn_->addWidget(contactCard(this, service, context_));
  }
  // The block is built before its heading, because a null result means the heading must be left
  // out too.
  if (QWidget* sources = sourcesBlock(organization_)) {
    contentColumn_->addWidget(new ZotaSectionTitle(QStringLiteral("官方来源")));
    contentColumn_->addWidget(sources);
  }
  // Takes up the spare height, so a short organization stays at the top and its cards are not
  // spread over the view.
  contentColumn_->addStretch(1);
}

}  // namespace zota

#include "moc_directory_organization_view.cpp"
