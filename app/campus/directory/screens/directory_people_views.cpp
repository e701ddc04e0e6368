/*
 * Builds the widgets that show people: one tappable row per person, a grid of those rows, the two
 * search groups, and the page of a single person. The grid makes its rows once and afterwards only
 * moves them when its width calls for another column count. A person's page is put together in
 * layers: the scrollable body, then the app bar above it, then the screen context host around
 * both. Tap handlers keep their own copies of the person they belong to, so the lists passed in
 * need not outlive the call.
 */
#include "app/campus/directory/screens/directory_people_views.h"

#include "app/campus/directory/name_matching.h"
#include "app/campus/directory/screens/directory_view_rules.h"
#include "app/ui/app_state/screen_context_descriptors.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/page_scroll_area.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/kit/zota_card.h"
#include "app/ui/kit/zota_section_title.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zota {

namespace {

}  // namespace

// A row with an e-mail keeps its key wherever it stands in the list. Without one the position
// decides: index 3 gives "directory-search-teacher-#3", so that key moves when the order changes.
QString directoryPersonRowKey(const DirectoryPerson& person, int index) {
  QString key = QStringLiteral("directory-search-teacher-") + person.email;
  if (person.email.isEmpty()) key += QLatin1Char('#') + QString::number(index);
  return key;
}

// An empty onTap leaves the card without a tap handler; the chevron is drawn either way. The
// second name and the subtitle take up no line when they are empty.
QWidget* createDirectoryPersonRow(const DirectoryPerson& person, const DirectoryViewContext& context,
                                  std::function<void()> onTap) {
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(new TeacherPhoto(person.photo_url, 48, context), 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  column->addWidget(createDirectoryText(directoryDisplayName(person), 15, 600, &AppThemeTokens::textPrimary, true, 2));
  const QString second = directorySecondName(person);
  if (!second.isEmpty()) column->addWidget(createDirectoryText(second, 13, 400, &AppThemeTokens::textSecondary, true, 2));
  const QString subtitle = directoryPersonSubtitle(person);
  if (!subtitle.isEmpty()) column->addWidget(createDirectoryText(subtitle, 13, 400, &AppThemeTokens::textSecondary, true, 4));
  // Keeps the texts at the top, level with the photo, when the row is stretched to the height of a
  // taller neighbour.
  column->addStretch(1);
  row->addLayout(column, 1);
  row->addWidget(new LucideIconView(kLucideChevronRight, 18, tone::of(&AppThemeTokens::textTertiary)), 0,
                 Qt::AlignVCenter);
  auto* card = new ZotaCard(content);
  card->setPadding(QMargins(12, 14, 12, 14));
  card->setBorderRadius(12);
  card->setAccessibleName(directoryDisplayName(person));
  if (onTap) card->setOnTap(std::move(onTap));
  return card;
}

DirectoryPeopleGrid::DirectoryPeopleGrid(const QList<DirectoryPerson>& people, const DirectoryViewContext& context,
                                         std::function<void(const DirectoryPerson&)> onPersonTap, int threeFrom,
                                         int twoFrom, QWidget* parent)
    : QWidget(parent), grid_(new QGridLayout(this)), threeFrom_(threeFrom), twoFrom_(twoFrom) {
  setObjectName(QStringLiteral("directory-people-grid"));
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(kSpacing);
  for (int index = 0; index < people.size(); ++index) {
    const DirectoryPerson& person = people[index];
    std::function<void()> tap;
    // The person is captured by value because the tap comes long after the constructor's reference
    // to the list may have gone.
    if (onPersonTap) tap = [onPersonTap, person] { onPersonTap(person); };
    QWidget* row = createDirectoryPersonRow(person, context, std::move(tap));
    row->setObjectName(directoryPersonRowKey(person, index));
    rows_.append(row);
  }
  // The rows need a place before the first resize event tells the real width. columns_ starts at
  // 0, so this call is not taken for an unchanged count.
  place(1);
}

// Runs on each change of size, but place() returns at once unless the width has crossed one of the
// two thresholds.
void DirectoryPeopleGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place(directoryGridColumns(event->size().width(), threeFrom_, twoFrom_));
}

// Fills row by row: with 3 columns, index 4 goes to row 1, column 1. The count must be at least 1,
// since it is used as a divisor.
void DirectoryPeopleGrid::place(int columns) {
  if (columns == columns_) return;
  // Clears the stretch of all three possible columns first. Going from 3 to 2 would otherwise
  // leave the empty third column claiming its share of the width.
  for (int column = 0; column < 3; ++column) grid_->setColumnStretch(column, 0);
  // Taking a row out of the layout does not delete it; it stays a child of the grid, so the same
  // widget, with its photo, is placed again below.
  for (QWidget* row : rows_) grid_->removeWidget(row);
  columns_ = columns;
  for (int index = 0; index < rows_.size(); ++index) {
    grid_->addWidget(rows_[index], index / columns, index % columns);
  }
  for (int column = 0; column < columns; ++column) grid_->setColumnStretch(column, 1);
}

QWidget* createDirectoryOrganizationGroup(const DirectoryOrganization& organization, const QList<DirectoryPerson>& people,
                                          const DirectoryViewContext& context, std::function<void()> onOrganizationTap,
                                          std::function<void(const DirectoryPerson&)> onPersonTap) {
  auto* group = new QWidget;
  auto* column = new QVBoxLayout(group);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  QWidget* row = createDirectoryOrganizationRow(organization, false, std::move(onOrganizationTap));
  row->setObjectName(QStringLiteral("directory-search-group-") + organization.id);
  column->addWidget(row);
  // An organisation that matched without any people shows its row alone, with no empty grid under
  // it.
  if (!people.isEmpty()) column->addWidget(new DirectoryPeopleGrid(people, context, std::move(onPersonTap)));
  return group;
}

// Unlike the organisation group, the heading here is a plain title that cannot be tapped, and the
// grid is added even for an empty list.
QWidget* createDirectoryUnitGroup(const QString& unitName, const QList<DirectoryPerson>& people,
                                  const DirectoryViewContext& context,
                                  std::function<void(const DirectoryPerson&)> onPersonTap) {
  auto* group = new QWidget;
  auto* column = new QVBoxLayout(group);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(new ZotaSectionTitle(unitName));
  column->addWidget(new DirectoryPeopleGrid(people, context, std::move(onPersonTap)));
  return group;
}

AssistantPageContext directoryPersonPageContext(const DirectoryPerson& person) {
  return officialTeacherScreenContext(person.name, person.name_en, teacherKeyOf(person), person.person_kind);
}

// Returns the scroll area without a parent, so the caller places it. The reviewsSlot output is
// written only for the kind "teacher"; for others the caller's variable keeps its value and should
// be null beforehand.
QWidget* createDirectoryPersonPageBody(const DirectoryPerson& person, const DirectoryViewContext& context,
                                       QWidget** reviewsSlot) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("directory-person-content"));
  content->setMaximumWidth(DirectoryPersonPage::kMaximumWidth);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 24);
  column->setSpacing(12);
  column->addWidget(new DirectoryPersonHeader(person, context));
  // The block is null when both languages are empty, and then its section title is left out with
  // it.
  if (QWidget* research = createBilingualTextBlock(person.academic_cn, person.academic_en)) {
    column->addWidget(new ZotaSectionTitle(QStringLiteral("研究领域")));
    column->addWidget(createDirectoryCard(research));
  }
  if (QWidget* education = createBilingualTextBlock(person.education_cn, person.education_en)) {
    column->addWidget(new ZotaSectionTitle(QStringLiteral("教育经历")));
    column->addWidget(createDirectoryCard(education));
  }
  // The handler is copied into the link buttons, so it holds a guarded pointer instead of a bare
  // one and does nothing once the content is gone.
  QPointer<QWidget> guard(content);
  const auto open = [guard, context](const DirectoryLink& link) {
    if (guard) openDirectoryLink(guard, context, link);
  };
  for (const DirectorySection& section : person.sections) {
    column->addWidget(new ZotaSectionTitle(section.name));
    column->addWidget(createDirectoryCard(createDirectorySectionView(section, open)));
  }
  if (person.person_kind == u"teacher") {
    // The slot is added even when there is no reviews factory or the factory returns null, so a
    // teacher's page has a place that can be found by this name.
    auto* slot = new QWidget;
    slot->setObjectName(QStringLiteral("teacher-reviews-slot"));
    auto* slotLayout = new QVBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    if (context.teacherReviews) {
      if (QWidget* reviews = context.teacherReviews(person)) slotLayout->addWidget(reviews);
    }
    column->addWidget(slot);
    if (reviewsSlot) *reviewsSlot = slot;
  }
  column->addStretch(1);

  auto* centred = new QWidget;
  auto* row = new QHBoxLayout(centred);
  row->setContentsMargins(0, 0, 0, 0);
  // Only the content has a stretch factor, so it grows first, up to kMaximumWidth. The rest is
  // shared by the two spacers: at 1400 px each side gets 140.
  row->addStretch(0);
  row->addWidget(content, 1);
  row->addStretch(0);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("directory-person-scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  centred->setAutoFillBackground(false);
  scroll->setWidget(centred);
  return scroll;
}

namespace {

QWidget* personPageContent(const DirectoryPerson& person, const DirectoryViewContext& context) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  ZotaAppBarOptions bar;
  bar.title = directoryDisplayName(person);
  layout->addWidget(new ZotaAppBar(bar));
  layout->addWidget(createDirectoryPersonPageBody(person, context), 1);
  return page;
}

}  // namespace

// The base class is initialised before person_, so the context callback and the page content have
// taken what they need from person before it is moved away.
DirectoryPersonPage::DirectoryPersonPage(DirectoryPerson person, DirectoryViewContext context, QWidget* parent)
    : ScreenContextHost([person] { return directoryPersonPageContext(person); },
                        personPageContent(person, context), parent),
      person_(std::move(person)) {
  setObjectName(QStringLiteral("directory-person-page"));
  // The slot is looked up by name after the base has taken the content. A pointer stored while the
  // base was being built would be overwritten by the member's own null initialiser. It stays null
  // for people who are not teachers.
  reviewsSlot_ = findChild<QWidget*>(QStringLiteral("teacher-reviews-slot"));
}

}  // namespace zota

#include "moc_directory_people_views.cpp"
