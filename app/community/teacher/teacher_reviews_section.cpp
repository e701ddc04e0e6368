#include "app/community/teacher/teacher_reviews_section.h"

#include "app/base/iso_time.h"
#include "app/accounts/qx/qx_account_service.h"
#include "app/campus/directory/screens/directory_person_views.h"
#include "app/community/account/community_account_gate.h"
#include "app/community/teacher/teacher_review_editor.h"
#include "app/ui/kit/box_layouts.h"
#include "app/ui/navigation/route.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_card.h"
#include "app/ui/kit/zota_section_title.h"
#include "app/ui/notices/status_notice.h"
#include "app/ui/notices/toast.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/mail_date_format.h"
#include "app/ui/theme/app_theme.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QPainter>

namespace zota {
namespace {

ToneText* text(const QString& value, int size, int weight, QColor AppThemeTokens::*color, bool data = false) {
  return createDirectoryText(value, size, weight, color, data);
}

QVBoxLayout* column(QWidget* widget, QMargins margins = {}, int spacing = 8) {
  return columnLayout(widget, margins, spacing);
}

QHBoxLayout* row(QWidget* widget, int spacing = 8) { return rowLayout(widget, spacing); }

QWidget* divider() {
  auto* line = new TapSurface;
  line->setFixedHeight(1);
  line->setFill(tone::of(&AppThemeTokens::border));
  return line;
}

// A label in a rounded tinted box: the theme's background colour, or the foreground at 12 % without one.
QWidget* chip(const QString& label, QColor AppThemeTokens::*foreground, QColor AppThemeTokens::*background) {
  auto* box = new TapSurface;
  if (background) {
    box->setFill(tone::of(background));
  } else {
    box->setFill([foreground](const AppThemeTokens& tokens) {
      QColor tint = tokens.*foreground;
      tint.setAlphaF(0.12);
      return tint;
    });
  }
  box->setRadius(8);
  auto* layout = row(box, 0);
  layout->setContentsMargins(8, 2, 8, 2);
  ToneText* caption = text(label, 12, 500, foreground);
  // One line: a chip that breaks its label reads as two chips.
  caption->setWordWrap(false);
  layout->addWidget(caption);
  box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  return box;
}

// A 4-px bar filled to the share.
class ShareBar : public QWidget {
 public:
  explicit ShareBar(qreal share) : share_(share) { setFixedHeight(4); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppThemeTokens tokens = appThemeTokensOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tokens.surfaceMuted);
    painter.drawRoundedRect(rect(), 2, 2);
    if (share_ > 0) {
      painter.setBrush(tokens.primary);
      painter.drawRoundedRect(QRectF(0, 0, width() * share_, height()), 2, 2);
    }
  }

 private:
  qreal share_;
};

QString countText(qint64 count) { return QString::number(count); }

}  // namespace

QString teacherReviewSuspensionEnd(const AppText& appText, Instant until) {
  const AppDateFormat format = mailDateFormat(appText);
  return format.locale.toString(campusDateTime(until), format.pattern);
}

QWidget* createCourseEvidenceList(const QList<CourseEvidence>& evidence) {
  auto* box = new TapSurface;
  box->setObjectName(QStringLiteral("teacher-review-course-evidence"));
  box->setFill(tone::of(&AppThemeTokens::surfaceMuted));
  box->setRadius(8);
  auto* outer = row(box, 10);
  auto* bar = new TapSurface;
  bar->setFixedWidth(4);
  bar->setFill(tone::of(&AppThemeTokens::primary));
  bar->setRadius(2);
  outer->addWidget(bar);
  auto* rows = new QWidget;
  column(rows, {0, 8, 8, 8}, 4);
  for (const CourseEvidence& entry : evidence) {
    QStringList parts;
    for (const QString& part : {entry.courseCode, entry.courseName, entry.semesterName}) {
      if (!part.trimmed().isEmpty()) parts.append(part.trimmed());
    }
    auto* line = new QWidget;
    QHBoxLayout* lineLayout = row(line, 6);
    lineLayout->addWidget(new LucideIconView(directoryIcon("book-open"), 14, tone::of(&AppThemeTokens::primary)), 0, Qt::AlignTop);
    lineLayout->addWidget(text(parts.join(QStringLiteral(" · ")), 13, 400, &AppThemeTokens::textSecondary, true), 1);
    rows->layout()->addWidget(line);
  }
  outer->addWidget(rows, 1);
  return box;
}

TeacherReviewsSection::TeacherReviewsSection(TeacherReviewsServices services, DirectoryPerson teacher,
                                             std::optional<QString> account,
                                             std::shared_ptr<const TimetableSnapshot> timetable,
                                             AppLifecycleSource* lifecycle, QWidget* parent)
    : QWidget(parent),
      state_(new TeacherReviewsSectionState(std::move(services), std::move(teacher), std::move(account),
                                            std::move(timetable), this)),
      start_(new TeacherReviewsStart(state_, lifecycle, this)),
      layout_(column(this, {}, 12)) {
  setObjectName(QStringLiteral("teacher-reviews-section"));
  connect(state_, &TeacherReviewsSectionState::failureToast, this,
          [this](const QString& message) { showToast(this, message, ZotaToastKind::danger); });
  bindScreenState(this, state_, [this] { render(); });
  start_->start();
}

TeacherReviewsSection::~TeacherReviewsSection() {
  // The poll stops before the state (and its client) goes.
  start_->pollTimer().stop();
  state_->dispose();
}

void TeacherReviewsSection::setInputs(DirectoryPerson teacher, std::optional<QString> account,
                                      std::shared_ptr<const TimetableSnapshot> timetable) {
  state_->setInputs(std::move(teacher), std::move(account), std::move(timetable));
}

void TeacherReviewsSection::render() {
  while (QLayoutItem* item = layout_->takeAt(0)) {
    // Out of the tree at once; deleted later, as the pressed button may be among them.
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;
  }
  setVisible(!state_->isHidden());
  if (state_->isHidden()) return;
  const bool hasOwn = state_->mine() && state_->mine()->review;
  const bool headerAction = teacherReviewHeaderActionShown(hasOwn, state_->isLoading(), state_->errorText().has_value(),
                                                           state_->page() ? state_->page()->summary.count : 0);
  layout_->addWidget(new ZotaSectionTitle(QStringLiteral("同学评价"),
                                          headerAction ? createReviewAction(QStringLiteral("teacher-review-edit-action")) : nullptr));
  const QList<TeacherReviewReference> references = state_->shownReferences();
  if (!references.isEmpty()) layout_->addWidget(createReferences(references));
  if (state_->referencesErrorText())
    layout_->addWidget(new StatusNotice(*state_->referencesErrorText(), ZotaStatusKind::warning));
  if (state_->isLoading() && state_->page()) {
    auto* bar = new LoadingBar;
    bar->setObjectName(QStringLiteral("teacher-review-progress"));
    layout_->addWidget(bar);
  }
  layout_->addWidget(createBody());
  layout_->addStretch(1);
}

QWidget* TeacherReviewsSection::createBody() {
  if (state_->isLoading() && !state_->page()) {
    auto* placeholder = new CenteredSpinner;
    placeholder->setObjectName(QStringLiteral("teacher-review-loading"));
    placeholder->setMinimumHeight(96);
    return placeholder;
  }
  if (state_->errorText()) {
    auto* retry = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("重试"), [state = state_] { state->loadTeacherReviews(); });
    retry->setObjectName(QStringLiteral("teacher-review-retry"));
    auto* banner = new StatusNotice(QStringLiteral("教师评价加载失败"), ZotaStatusKind::danger, std::nullopt, retry);
    banner->setObjectName(QStringLiteral("teacher-review-error"));
    return banner;
  }
  auto* body = new QWidget;
  QVBoxLayout* layout = column(body, {}, 12);
  const TeacherReviewPage page = state_->page().value_or(TeacherReviewPage{});
  if (page.summary.count >= 1) layout->addWidget(createSummary(page.summary));
  if (page.summary.count >= 1 || state_->courseLinkedOnly()) layout->addWidget(createFilter());
  if (state_->mine() && state_->mine()->suspendedUntil) {
    const QString until = teacherReviewSuspensionEnd(appTextOf(this), *state_->mine()->suspendedUntil);
    auto* banner = new StatusNotice(translateAppText(this, QStringLiteral("评价功能暂停至 ")) + until, ZotaStatusKind::warning);
    banner->setObjectName(QStringLiteral("teacher-review-suspended"));
    layout->addWidget(banner);
  }
  const bool hasOwn = state_->mine() && state_->mine()->review;
  if (hasOwn || !state_->publicItems().isEmpty()) {
    layout->addWidget(createFeed());
  } else {
    layout->addWidget(createEmptyState());
  }
  if (state_->hasMorePages()) layout->addWidget(createLoadMore());
  return body;
}

QWidget* TeacherReviewsSection::createSummary(const TeacherReviewSummary& summary) {
  auto* content = new QWidget;
  QVBoxLayout* layout = column(content, {}, 12);
  auto* figures = new QWidget;
  QHBoxLayout* figuresRow = row(figures, 16);
  const auto figure = [&](const char* icon, const QString& label, qint64 count) {
    auto* item = new QWidget;
    QHBoxLayout* itemRow = row(item, 6);
    itemRow->addWidget(new LucideIconView(directoryIcon(icon), 16, tone::of(&AppThemeTokens::primary)));
    itemRow->addWidget(text(label, 14, 500, &AppThemeTokens::textSecondary));
    ToneText* number = text(countText(count), 16, 600, &AppThemeTokens::textPrimary, true);
    itemRow->addWidget(number);
    itemRow->addStretch(1);
    figuresRow->addWidget(item, 1);
  };
  figure("message-square-text", QStringLiteral("评价"), summary.count);
  figure("calendar-check", QStringLiteral("课表匹配"), summary.courseLinkedCount);
  layout->addWidget(figures);
  layout->addWidget(text(QStringLiteral("教学风格与课程体验"), 15, 600, &AppThemeTokens::textPrimary));
  for (TeacherStyleDimension dimension : kTeacherStyleDimensions) {
    const auto found = summary.styleDistribution.constFind(dimension);
    if (found == summary.styleDistribution.constEnd()) continue;
    const std::array<qint64, 3>& counts = *found;
    if (counts[0] <= 0 && counts[1] <= 0 && counts[2] <= 0) continue;
    const qint64 total = counts[0] + counts[1] + counts[2];
    auto* distribution = new QWidget;
    distribution->setObjectName(QStringLiteral("teacher-style-distribution-") + teacherStyleDimensionName(dimension));
    QVBoxLayout* lines = column(distribution, {}, 6);
    auto* head = new QWidget;
    QHBoxLayout* headRow = row(head);
    headRow->addWidget(text(teacherStyleDimensionTitle(dimension), 14, 500, &AppThemeTokens::textPrimary), 1);
    headRow->addWidget(text(countText(total), 13, 400, &AppThemeTokens::textTertiary, true));
    lines->addWidget(head);
    auto* choices = new QWidget;
    auto* grid = new QGridLayout(choices);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    const std::array<QString, 3> labels = teacherStyleChoiceLabels(dimension);
    for (int i = 0; i < 3; ++i) {
      grid->setColumnStretch(i, 1);
      grid->addWidget(new ShareBar(total > 0 ? qreal(counts[i]) / qreal(total) : 0), 0, i);
      auto* caption = new QWidget;
      QHBoxLayout* captionRow = row(caption, 4);
      captionRow->addWidget(text(labels[i], 12, 400, &AppThemeTokens::textSecondary), 1);
      captionRow->addWidget(text(countText(counts[i]), 12, 500, &AppThemeTokens::textSecondary, true));
      grid->addWidget(caption, 1, i);
    }
    lines->addWidget(choices);
    layout->addWidget(distribution);
  }
  auto* card = new ZotaCard(content);
  card->setObjectName(QStringLiteral("teacher-review-summary"));
  return card;
}

QWidget* TeacherReviewsSection::createFilter() {
  auto* filter = new QWidget;
  filter->setObjectName(QStringLiteral("teacher-review-filter"));
  QHBoxLayout* options = row(filter, 4);
  const auto option = [&](const QString& label, bool value, const QString& key) {
    const bool current = state_->courseLinkedOnly() == value;
    auto* button = new ZotaButton(ZotaButtonStyle::text, label, [state = state_, value] { state->changeTeacherReviewFilter(value); });
    if (!key.isEmpty()) button->setObjectName(key);
    const AppThemeTokens tokens = appThemeTokensOf(this);
    button->setStyleSheet(QStringLiteral("color: %1; font-weight: %2;")
                              .arg((current ? tokens.primary : tokens.textSecondary).name())
                              .arg(current ? 500 : 400));
    button->setProperty("selected", current);
    options->addWidget(button);
  };
  option(QStringLiteral("全部"), false, QStringLiteral("teacher-review-all-filter"));
  option(QStringLiteral("课表匹配"), true, QStringLiteral("teacher-review-course-filter"));
  options->addStretch(1);
  return filter;
}

QWidget* TeacherReviewsSection::createFeed() {
  auto* feed = new TapSurface;
  feed->setObjectName(QStringLiteral("teacher-review-feed"));
  feed->setFill(tone::of(&AppThemeTokens::surface));
  feed->setBorder(tone::of(&AppThemeTokens::border));
  feed->setRadius(14);
  QVBoxLayout* entries = column(feed, {}, 0);
  bool first = true;
  if (state_->mine() && state_->mine()->review) {
    entries->addWidget(createReviewCard(*state_->mine()->review, true));
    first = false;
  }
  for (const TeacherReview& review : state_->publicItems()) {
    if (!first) entries->addWidget(divider());
    entries->addWidget(createReviewCard(review, false));
    first = false;
  }
  return feed;
}

QWidget* TeacherReviewsSection::createReviewCard(const TeacherReview& review, bool own) {
  auto* card = new TapSurface;
  card->setObjectName(own ? QStringLiteral("teacher-review-mine") : QStringLiteral("teacher-review-") + review.id);
  card->setFill([](const AppThemeTokens&) { return QColor(Qt::transparent); });
  if (own) {
    card->setBorder(tone::of(&AppThemeTokens::primary));
    card->setBorderWidth(2);
    card->setRadius(14);
  }
  QVBoxLayout* lines = column(card, {16, 14, 16, 14}, 8);
  auto* head = new QWidget;
  QHBoxLayout* headRow = row(head, 6);
  headRow->addWidget(own ? text(QStringLiteral("我的评价"), 14, 600, &AppThemeTokens::primary)
                         : text(QStringLiteral("匿名同学"), 14, 600, &AppThemeTokens::textPrimary));
  if (review.courseLinked)
    headRow->addWidget(chip(QStringLiteral("课表匹配"), &AppThemeTokens::successForeground, &AppThemeTokens::successBackground));
  if (review.moderation == TeacherReviewModerationStatus::hidden)
    headRow->addWidget(chip(QStringLiteral("管理员已隐藏"), &AppThemeTokens::warningForeground, &AppThemeTokens::warningBackground));
  headRow->addStretch(1);
  lines->addWidget(head);
  if (!review.courseEvidence.isEmpty()) lines->addWidget(createCourseEvidenceList(review.courseEvidence));
  // The chips flow onto more lines when the card is narrow.
  QList<QWidget*> chipList;
  if (review.styleDimensions.isEmpty())
    chipList.append(chip(QStringLiteral("历史评价"), &AppThemeTokens::textSecondary, &AppThemeTokens::surfaceMuted));
  for (TeacherStyleDimension dimension : kTeacherStyleDimensions) {
    const auto found = review.styleDimensions.constFind(dimension);
    if (found == review.styleDimensions.constEnd()) continue;
    const int choice = *found;
    const QString label = choice >= 1 && choice <= 3 ? teacherStyleChoiceLabels(dimension)[std::size_t(choice - 1)]
                                                     : QStringLiteral("未选择");
    // The accent on its own tint reads in both themes (the info pair is faint on dark).
    chipList.append(chip(label, &AppThemeTokens::primary, nullptr));
  }
  QWidget* chips = directoryWrap(chipList, 6);
  chips->setObjectName(QStringLiteral("teacher-review-chips"));
  lines->addWidget(chips);
  if (!review.comment.isEmpty()) {
    ToneText* comment = text(review.comment, 15, 400, &AppThemeTokens::textPrimary, true);
    comment->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(comment);
  }
  if (review.moderation == TeacherReviewModerationStatus::hidden && !review.hiddenReason.isEmpty())
    lines->addWidget(text(review.hiddenReason, 12, 400, &AppThemeTokens::textTertiary, true));
  auto* foot = new QWidget;
  QHBoxLayout* footRow = row(foot);
  footRow->addWidget(text(formatLongDate(appTextOf(this), campusDateOf(review.updatedAt)), 12, 400,
                          &AppThemeTokens::textTertiary, true), 1);
  if (own) {
    auto* edit = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("编辑"), [this] { openTeacherReviewEditor(); });
    edit->setObjectName(QStringLiteral("teacher-review-mine-edit-action"));
    edit->setEnabled(state_->notSuspended());
    footRow->addWidget(edit);
  }
  lines->addWidget(foot);
  return card;
}

QWidget* TeacherReviewsSection::createEmptyState() {
  auto* empty = new ZotaCard;
  empty->setObjectName(QStringLiteral("teacher-review-empty"));
  auto* content = new QWidget;
  QVBoxLayout* lines = column(content, {}, 10);
  lines->addWidget(new LucideIconView(directoryIcon("message-square"), 28, tone::of(&AppThemeTokens::textTertiary)), 0,
                   Qt::AlignHCenter);
  ToneText* label = text(state_->courseLinkedOnly() ? QStringLiteral("暂无课表匹配评价") : QStringLiteral("暂无同学评价"), 14,
                         500, &AppThemeTokens::textSecondary);
  label->setAlignment(Qt::AlignHCenter);
  lines->addWidget(label);
  switch (teacherReviewEmptyActionFor(state_->courseLinkedOnly(), state_->notSuspended())) {
    case TeacherReviewEmptyAction::showAll: {
      auto* all = new ZotaButton(ZotaButtonStyle::outlined, QStringLiteral("查看全部"),
                                 [state = state_] { state->changeTeacherReviewFilter(false); });
      all->setObjectName(QStringLiteral("teacher-review-empty-action"));
      lines->addWidget(all, 0, Qt::AlignHCenter);
      break;
    }
    case TeacherReviewEmptyAction::review:
      lines->addWidget(createReviewAction(QStringLiteral("teacher-review-empty-action")), 0, Qt::AlignHCenter);
      break;
    case TeacherReviewEmptyAction::none:
      break;
  }
  empty->setChild(content);
  return empty;
}

QWidget* TeacherReviewsSection::createLoadMore() {
  auto* button = new ZotaButton(ZotaButtonStyle::tonal, QStringLiteral("加载更多"),
                                [state = state_] { state->loadMoreTeacherReviews(); });
  button->setObjectName(QStringLiteral("teacher-review-load-more"));
  button->setFixedHeight(48);
  if (state_->isLoadingMore()) {
    button->setEnabled(false);
    auto* spinner = new ProgressSpinner(16, button);
    spinner->setObjectName(QStringLiteral("teacher-review-load-more-spinner"));
    spinner->move(16, 16);
  } else {
    button->setIcon(QIcon(lucideIconPixmap(directoryIcon("chevrons-down"), 16, appThemeTokensOf(this).primary,
                                           LucideWeight::regular, devicePixelRatioF())));
  }
  return button;
}

QWidget* TeacherReviewsSection::createReviewAction(const QString& key) {
  auto* action = new ZotaButton(ZotaButtonStyle::tonal, QStringLiteral("评价"), [this] { openTeacherReviewEditor(); });
  action->setObjectName(key);
  action->setEnabled(state_->notSuspended());
  return action;
}

QCoro::Task<void> TeacherReviewsSection::openTeacherReviewEditor() {
  QPointer<TeacherReviewsSection> self(this);
  const QString account = state_->accountId();
  if (account.isEmpty()) {
    showToast(this, QStringLiteral("登录后可评价"), ZotaToastKind::warning);
    co_return;
  }
  QxAccountService* qx = state_->qx();
  const bool wasBound = qx && qx->isAccountBound(account);
  const bool bound = co_await ensureCommunityAccount(this, account, qx);
  if (!bound || !self) co_return;
  if (!wasBound) {
    co_await state_->loadTeacherReviews();
    if (!self) co_return;
  }
  const std::optional<TeacherReview> existing = state_->mine() ? state_->mine()->review : std::nullopt;
  const QList<CourseEvidence> evidence = state_->evidence();
  auto saved = std::make_shared<std::optional<MyTeacherReview>>();
  auto route = std::make_shared<QPointer<Route>>();
  QPointer<TeacherReviewsSectionState> state(state_);
  const QString key = state_->teacherKey();
  const auto save = [state, account, key, saved, route](QWidget* editor, TeacherReviewInput input) -> QCoro::Task<void> {
    QPointer<QWidget> open(editor);
    if (!state) co_return;
    try {
      MyTeacherReview stored = co_await state->client().saveTeacherReview(account, key, std::move(input));
      if (!open) co_return;
      *saved = std::move(stored);
      if (*route) (*route)->close(QVariant(true));
    } catch (const Error& error) {
      if (open) showToast(open, error.text(), ZotaToastKind::danger);
    }
  };
  Route* shown = showZotaTitledSheet(
      [existing, evidence, save](QWidget*, ZotaAdaptiveModalPresentation presentation) -> QWidget* {
        auto holder = std::make_shared<QPointer<QWidget>>();
        auto* editor = new TeacherReviewEditor(presentation, existing, evidence,
                                               [holder, save](TeacherReviewInput input) { return save(*holder, std::move(input)); });
        *holder = editor;
        return editor;
      },
      this, translateAppText(this, existing ? QStringLiteral("编辑教师评价") : QStringLiteral("发表教师评价")),
      {.maxWidth = 760, .maxHeight = 680, .sheetBorderRadius = 20, .frameKey = QStringLiteral("teacher-review-editor-modal")});
  *route = shown;
  co_await shown->result();
  if (!self || !*saved) co_return;
  // Another account signed in while the sheet saved: its own review comes with the reload, not this one.
  if (state_->accountId() == account && state_->teacherKey() == key) state_->setMine(**saved);
  showToast(this, QStringLiteral("评价已保存"), ZotaToastKind::success);
  co_await state_->loadTeacherReviews();
}

QWidget* TeacherReviewsSection::createReferences(const QList<TeacherReviewReference>& references) {
  auto* block = new ZotaCard;
  block->setObjectName(QStringLiteral("teacher-review-historical-references"));
  auto* content = new QWidget;
  QVBoxLayout* lines = column(content, {}, 8);
  auto* head = new QWidget;
  QHBoxLayout* headRow = row(head, 6);
  headRow->addWidget(new LucideIconView(directoryIcon("history"), 16, tone::of(&AppThemeTokens::primary)));
  headRow->addWidget(text(QStringLiteral("历史选课参考"), 15, 600, &AppThemeTokens::textPrimary), 1);
  lines->addWidget(head);
  lines->addWidget(text(QStringLiteral("历史匿名经验，内容主观且样本有限，仅供选课参考；不计入同学评价评分与数量。"), 12, 400,
                        &AppThemeTokens::textTertiary));
  for (const TeacherReviewReference& reference : references) {
    lines->addWidget(divider());
    auto* header = new QWidget;
    QVBoxLayout* titles = column(header, {}, 2);
    titles->addWidget(text(reference.courseNames.front(), 14, 600, &AppThemeTokens::textPrimary, true));
    QString subtitle = reference.sourceLabel;
    if (reference.curatedAt)
      subtitle += QStringLiteral(" · ") + translateAppText(this, QStringLiteral("整理于 ")) +
                  formatLongDate(appTextOf(this), campusDateOf(*reference.curatedAt));
    titles->addWidget(text(subtitle, 12, 400, &AppThemeTokens::textSecondary, true));
    auto* body = new QWidget;
    QVBoxLayout* bodyLines = column(body, {0, 4, 0, 8}, 6);
    ToneText* summary = text(reference.summary, 14, 400, &AppThemeTokens::textPrimary, true);
    bodyLines->addWidget(summary);
    for (const QString& highlight : reference.highlights) {
      auto* bullet = new QWidget;
      QHBoxLayout* bulletRow = row(bullet, 8);
      auto* dot = new TapSurface;
      dot->setFixedSize(5, 5);
      dot->setRadius(2.5);
      dot->setFill(tone::of(&AppThemeTokens::primary));
      bulletRow->addWidget(dot, 0, Qt::AlignVCenter);
      bulletRow->addWidget(text(highlight, 13, 400, &AppThemeTokens::textSecondary, true), 1);
      bodyLines->addWidget(bullet);
    }
    auto* tile = new ExpandableTile(header, body);
    tile->setObjectName(QStringLiteral("teacher-review-reference-") + reference.id);
    const QString key = QStringLiteral("reference:") + reference.id;
    if (!expanded_.contains(key)) expanded_.write(key, references.size() == 1);
    tile->setStorage(&expanded_, key);
    lines->addWidget(tile);
  }
  block->setChild(content);
  return block;
}

}  // namespace zota

#include "moc_teacher_reviews_section.cpp"
