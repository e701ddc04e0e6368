/*
 * Supplies the building blocks of the directory's screens: texts, contact chips, link groups,
 * organisation rows, message panels, the teacher photo and the header of a person. Most are
 * functions that return a new widget without a parent, which the caller must put into a layout.
 * The header combines many of them and switches between a stacked and a side-by-side arrangement
 * by its own width. Taps on links go through openDirectoryLink, which picks an in-app page, the
 * system or nothing, and new pages go through pushDirectoryPage. Handlers that need a widget later
 * hold it in a guarded pointer, because pages can close first.
 */
#include "app/campus/directory/screens/directory_person_views.h"

#include "app/base/url_rules.h"
#include "app/campus/directory/screens/directory_view_rules.h"
#include "app/campus/directory/screens/teacher_photo_state.h"
#include "app/schoolweb/screens/official_web_page.h"
#include "app/settings/school_domains.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/base/clock.h"
#include "app/ui/kit/menu_action_item.h"
#include "app/ui/kit/overflow_row.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_card.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/sender_brand/sender_brand.h"
#include "app/ui/sender_brand/sender_brand_mark.h"
#include "app/ui/state/screen_state.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace zota {

namespace {

// Makes a bare widget with a vertical layout. It goes together with columnOf, which relies on that
// layout type.
QWidget* plainColumn(QMargins margins, int spacing) {
  auto* widget = new QWidget;
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(margins);
  layout->setSpacing(spacing);
  return widget;
}

// The cast is unchecked, so pass only widgets made by plainColumn.
QVBoxLayout* columnOf(QWidget* widget) { return static_cast<QVBoxLayout*>(widget->layout()); }

}  // namespace

// With data set, the text comes from a record and is shown untranslated; otherwise it is an
// interface text that goes through translation. Plain text format shows any markup in a record as
// ordinary characters. A maximumLines of 0 sets no limit.
ToneText* createDirectoryText(const QString& text, int pixelSize, int weight, QColor AppThemeTokens::*color, bool data,
                              int maximumLines) {
  // The label starts empty so that format and translation are settled before the text arrives.
  auto* label = new ToneText(QString(), pixelSize, weight, tone::of(color));
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  label->setTranslated(!data);
  label->setSourceText(text);
  if (maximumLines > 0) label->setMaximumLines(maximumLines);
  return label;
}

// An icon name the font table does not know yields a chevron, so a misspelt name shows up as a
// wrong icon and not as an error.
char32_t directoryIcon(const char* name) {
  return lucideCodePoint(QString::fromLatin1(name)).value_or(kLucideChevronRight);
}

// Takes over the page whatever happens: the context's own push function comes first, then the
// navigator found from the widget.
void pushDirectoryPage(QWidget* from, const DirectoryViewContext& context, QWidget* page) {
  if (context.pushPage) {
    context.pushPage(from, page);
    return;
  }
  if (Navigator* navigator = Navigator::of(from)) {
    navigator->pushPage(page);
  } else {
    // Nobody can show the page, and it has no parent that would delete it later.
    delete page;
  }
}

void openDirectoryLink(QWidget* from, const DirectoryViewContext& context, const DirectoryLink& link) {
  // The context can name its own school domain; without one the configured domain decides which
  // links count as official pages.
  const QString domain = context.schoolDomain ? *context.schoolDomain : schoolWebDomain();
  switch (directoryLinkOpening(link.url, domain)) {
    case DirectoryLinkOpening::officialPage: {
      OfficialWebPage::Options options;
      options.title = link.name;
      options.url = link.url.trimmed();
      options.session = context.session;
      options.presentation = OfficialWebPresentation::original;
      // The page opens with the link's name as its title and the context's session, through the
      // same push path as other directory pages.
      pushDirectoryPage(from, context, new OfficialWebPage(std::move(options)));
      return;
    }
    case DirectoryLinkOpening::external:
      try {
        openExternalUrl(link.url, context.openExternal);
      } catch (const Error&) {
        // The system refused it; a directory link has nothing better to offer.
      }
      return;
    case DirectoryLinkOpening::none:
      return;
  }
}

// Turns the number into a phone link and hands it to the context's opener; the two strings are the
// code and text of the error raised on failure.
void dialDirectoryPhone(const DirectoryViewContext& context, const QString& number) {
  const QUrl url = directoryPhoneUrl(number);
  try {
    launchExternally(url, QStringLiteral("external_url_failed"), QStringLiteral("系统无法打开这个链接。"),
                     context.openExternal);
  } catch (const Error&) {
    // Not reported: a desktop without a dialler simply does nothing.
  }
}

// The photo widget only draws; loading and retrying belong to the state object. Each notification
// from it brings the pixmap, cursor and accessible name up to date.
TeacherPhoto::TeacherPhoto(const QString& photoUrl, int size, const DirectoryViewContext& context, QWidget* parent)
    : QWidget(parent), size_(size) {
  setObjectName(QStringLiteral("teacher-photo"));
  setFixedSize(size, size);
  TeacherPhotoState::Options options;
  options.link = photoUrl;
  options.shownSize = size;
  options.load = context.loadPhoto;
  options.lifecycle = context.lifecycle;
  state_ = new TeacherPhotoState(std::move(options), this);
  bindScreenState(this, state_, [this] {
    if (state_->photo()) {
      // The state also notifies when the bytes have not changed, and comparing them first avoids
      // decoding the same picture again.
      if (*state_->photo() != shownBytes_) {
        // New bytes replace the frame once decoded; bytes that do not decode show the placeholder.
        shownBytes_ = *state_->photo();
        QPixmap next;
        next.loadFromData(shownBytes_);
        pixmap_ = next;
      }
    } else if (!state_->isLoading()) {
      // Reached only when there is no photo and nothing is loading. While a load runs without a
      // photo, the earlier picture stays on screen.
      shownBytes_.clear();
      pixmap_ = QPixmap();
    }
    const bool retryable = state_->isRetryable();
    setCursor(retryable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(retryable ? translateAppText(this, QStringLiteral("重试")) : QString());
    update();
  });
  // Started after the binding, so changes made by the start reach the handler above.
  state_->start();
}

// A click asks for another try only while the placeholder shows and the button is released inside
// the photo. The base handler ignores the event, so it still travels on to the parent widget.
void TeacherPhoto::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (pixmap_.isNull() && rect().contains(event->position().toPoint())) state_->retryTeacherPhoto();
}

// The state gets the same link with the new size, so that the widget and its loader agree on how
// large the picture is shown. An equal size returns early and leaves the loader alone.
void TeacherPhoto::setPhotoSize(int size) {
  if (size == size_) return;
  size_ = size;
  setFixedSize(size, size);
  state_->setInputs(state_->link(), size);
  update();
}

void TeacherPhoto::setPhotoUrl(const QString& photoUrl) { state_->setInputs(photoUrl, size_); }

void TeacherPhoto::paintEvent(QPaintEvent*) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF box(0, 0, size_, size_);
  QPainterPath clip;
  // The corner radius follows the size: 18 percent of 48 px is 8.64 px.
  clip.addRoundedRect(box, size_ * 0.18, size_ * 0.18);
  painter.setClipPath(clip);
  if (!pixmap_.isNull()) {
    // Covers the square: the middle of a portrait or landscape picture, never stretched.
    const QSizeF picture = pixmap_.size();
    // The larger ratio is taken so that the picture fills both sides. A 96 x 144 picture in a 48
    // px box gives max(0.5, 0.33) = 0.5, so a 96 x 96 part is taken, starting 24 px from the top.
    const qreal scale = std::max(box.width() / picture.width(), box.height() / picture.height());
    const QSizeF taken(box.width() / scale, box.height() / scale);
    const QRectF source(QPointF((picture.width() - taken.width()) / 2, (picture.height() - taken.height()) / 2), taken);
    painter.drawPixmap(box, pixmap_, source);
    return;
  }
  painter.fillRect(box, tokens.surfaceMuted);
  // The placeholder icon takes 42 percent of the side but at least 12 px: at 48 px it is 20 px
  // wide and sits 14 px from each edge.
  const int glyph = std::max(12, int(size_ * 0.42));
  const QPixmap icon = lucideIconPixmap(directoryIcon("user-round"), glyph, tokens.textTertiary, LucideWeight::regular,
                                        devicePixelRatioF());
  painter.drawPixmap(QPointF((size_ - glyph) / 2.0, (size_ - glyph) / 2.0), icon);
}

// Picks the text the badge is made from: the part before "@" of the first e-mail on the school's
// mail domain, else the short name, else the id. Case is ignored when matching, but the part
// returned keeps its own.
QString organizationBadgeText(const DirectoryOrganization& organization, const QString& mailDomain) {
  // The "@" belongs to the suffix, so addresses on a subdomain or on a domain that merely ends
  // alike do not match.
  const QString suffix = QLatin1Char('@') + mailDomain.toLower();
  for (const QString& email : organization.emails) {
    // An empty domain is ruled out, since the suffix would then be a lone "@".
    if (!mailDomain.isEmpty() && email.toLower().endsWith(suffix)) return email.section(QLatin1Char('@'), 0, 0);
  }
  if (!organization.short_name.isEmpty()) return organization.short_name;
  return organization.id;
}

QWidget* createOrganizationBadge(const DirectoryOrganization& organization, int size) {
  auto* mark = new SenderBrandMark(createSenderBrand(organizationBadgeText(organization, schoolMailDomain())), size);
  mark->setObjectName(QStringLiteral("organization-badge"));
  mark->setFixedSize(size, size);
  return mark;
}

// A chip without onTap is plain information, such as an office, and does not react to clicks.
QWidget* createDirectoryContactChip(const char* icon, const QString& text, std::function<void()> onTap) {
  auto* surface = new TapSurface;
  surface->setObjectName(QStringLiteral("directory-contact-chip"));
  surface->setMinimumHeight(44);
  surface->setRadius(0);
  surface->setFill([](const AppThemeTokens&) { return QColor(Qt::transparent); });
  auto* row = new QHBoxLayout(surface);
  row->setContentsMargins(4, 0, 8, 0);
  row->setSpacing(6);
  row->addWidget(new LucideIconView(directoryIcon(icon), 17, tone::of(&AppThemeTokens::primary)));
  ToneText* label = createDirectoryText(text, 14, 400, &AppThemeTokens::textPrimary, true);
  // Turns off the wrapping that createDirectoryText switches on, so a chip stays on one line and
  // the row around it does the wrapping.
  label->setWordWrap(false);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(label);
  // The test has to come before the connection below, which moves onTap away.
  surface->setTappable(bool(onTap));
  if (onTap) QObject::connect(surface, &TapSurface::tapped, surface, std::move(onTap));
  surface->setAccessibleName(text);
  return surface;
}

// Returns chips without a parent, in the order office, phones, mail when officeFirst is set and
// mail, phones, office otherwise. An empty office adds no chip, while each phone and address given
// adds one, so callers must leave out empty entries.
QList<QWidget*> directoryContactChips(QWidget* owner, const DirectoryViewContext& context, const QString& office,
                                      const QStringList& phones, const QStringList& addresses, bool officeFirst) {
  QList<QWidget*> chips;
  QPointer<QWidget> guard(owner);
  const auto officeChip = [&] {
    if (!office.isEmpty()) chips.append(createDirectoryContactChip("map-pin", office, nullptr));
  };
  const auto mailChips = [&] {
    for (const QString& address : addresses) {
      std::function<void()> tap;
      // Without an e-mail handler the chip is still shown, so the address can be read, but it is
      // disabled below.
      if (context.onEmail) {
        // The action and address are copied into the handler, as both references end with this
        // call. The guard is checked at the click because the action needs a living widget.
        tap = [guard, action = context.onEmail, address] {
          if (guard) action(guard, address);
        };
      }
      QWidget* chip = createDirectoryContactChip("mail", address, std::move(tap));
      chip->setEnabled(bool(context.onEmail));
      chips.append(chip);
    }
  };
  const auto phoneChips = [&] {
    for (const QString& phone : phones) {
      chips.append(createDirectoryContactChip("phone", phone, [context, phone] { dialDirectoryPhone(context, phone); }));
    }
  };
  if (officeFirst) {
    officeChip();
    phoneChips();
    mailChips();
  } else {
    mailChips();
    phoneChips();
    officeChip();
  }
  return chips;
}

// A one-pixel surface whose fill is a theme function and not a fixed colour.
QWidget* createDirectoryDivider() {
  auto* divider = new TapSurface;
  divider->setFixedHeight(1);
  divider->setRadius(0);
  divider->setFill(tone::of(&AppThemeTokens::border));
  divider->setTappable(false);
  return divider;
}

// Lines that wrap follow each other without a gap; the gap given applies between neighbours on one
// line.
QWidget* directoryWrap(const QList<QWidget*>& children, int gap) {
  auto* row = new OverflowRow;
  row->setWrapAllowed(true);
  row->setGap(gap);
  row->setLineGap(0);
  for (QWidget* child : children) row->addChild(child);
  return row;
}

// One row of icon, title and links. A link without a URL appears as a disabled button, so its name
// can still be read.
QWidget* createDirectoryLinkGroup(const QString& title, const char* icon, const QList<DirectoryLink>& links,
                                  std::function<void(const DirectoryLink&)> open) {
  auto* group = new QWidget;
  group->setObjectName(QStringLiteral("directory-link-group"));
  auto* row = new QHBoxLayout(group);
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(8);
  ToneText* label = createDirectoryText(title, 14, 500, &AppThemeTokens::textSecondary, false);
  // One column for the titles of every group, so the links of all rows start at one edge: 80 px holds the
  // Chinese titles; longer English ones take up to 140 and wrap beyond.
  int column = 80;
  // These are the titles that the person header passes in. A group with a new title should be
  // added here too, or its width will not count towards the shared column.
  for (const char* each : {"官方来源", "时间表", "主要任职", "交叉任职", "个人主页"}) {
    column = std::max(column, label->fontMetrics().horizontalAdvance(translateAppText(label, QString::fromUtf8(each))) + 4);
  }
  // If the widest title measures 96 px, the column is 100; if it measures 150, the column stops at
  // 140.
  column = std::min(column, 140);
  label->setFixedWidth(column);
  // Wrapping is switched on only for a title wider than the column, so shorter ones stay on one
  // line.
  label->setWordWrap(label->fontMetrics().horizontalAdvance(label->text()) > column);
  QList<QWidget*> chips;
  for (const DirectoryLink& link : links) {
    auto* chip = new ZotaButton(ZotaButtonStyle::text, link.name);
    chip->setObjectName(QStringLiteral("directory-link"));
    if (!link.url.isEmpty()) {
      chip->setIcon(QIcon(lucideIconPixmap(directoryIcon("external-link"), 14, appThemeTokensOf(chip).primary,
                                           LucideWeight::regular, 2)));
      chip->setOnPressed([open, link] { open(link); });
    } else {
      chip->setEnabled(false);
    }
    chips.append(chip);
  }
  // The icon and the title stand level with the first line of links.
  const int lineHeight = chips.isEmpty() ? label->sizeHint().height() : chips.front()->sizeHint().height();
  auto* iconBox = new QWidget;
  // The box is as high as the first link button, or as the title when there are no links, and the
  // icon is centred inside it.
  iconBox->setFixedSize(18, lineHeight);
  auto* iconLayout = new QVBoxLayout(iconBox);
  iconLayout->setContentsMargins(0, 0, 0, 0);
  iconLayout->addWidget(new LucideIconView(directoryIcon(icon), 18, tone::of(&AppThemeTokens::textSecondary)), 0,
                        Qt::AlignCenter);
  row->addWidget(iconBox, 0, Qt::AlignTop);
  label->setMinimumHeight(lineHeight);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  row->addWidget(label, 0, Qt::AlignTop);
  row->addWidget(directoryWrap(chips, 4), 1, Qt::AlignTop);
  return group;
}

// Shows the items in the record's order with a divider between neighbours and none before the
// first. Title, text and button are each left out when their field is empty.
QWidget* createDirectorySectionView(const DirectorySection& section, std::function<void(const DirectoryLink&)> open) {
  QWidget* view = plainColumn({}, 8);
  view->setObjectName(QStringLiteral("directory-section"));
  bool first = true;
  for (const DirectorySectionItem& item : section.items) {
    if (!first) {
      columnOf(view)->addWidget(createDirectoryDivider());
    }
    first = false;
    QWidget* entry = plainColumn({}, 4);
    if (!item.title.isEmpty()) columnOf(entry)->addWidget(createDirectoryText(item.title, 15, 600, &AppThemeTokens::textPrimary, true));
    if (!item.content.isEmpty()) {
      ToneText* content = createDirectoryText(item.content, 14, 400, &AppThemeTokens::textPrimary, true);
      content->setTextInteractionFlags(Qt::TextSelectableByMouse);
      columnOf(entry)->addWidget(content);
    }
    if (!item.link.isEmpty()) {
      // An item without a title borrows the section's name, so an official page opened from it
      // still has a title.
      const DirectoryLink link{item.title.isEmpty() ? section.name : item.title, item.link};
      auto* button = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("打开"), [open, link] { open(link); });
      button->setObjectName(QStringLiteral("directory-section-open"));
      columnOf(entry)->addWidget(button, 0, Qt::AlignLeft);
    }
    columnOf(view)->addWidget(entry);
  }
  return view;
}

// Returns null when both texts are empty, so callers must test the result before adding it or a
// heading for it.
QWidget* createBilingualTextBlock(const QString& chinese, const QString& english) {
  if (chinese.isEmpty() && english.isEmpty()) return nullptr;
  QWidget* block = plainColumn({}, 8);
  block->setObjectName(QStringLiteral("bilingual-text-block"));
  const auto text = [](const QString& value) {
    // Line height 1.7 through rich text; the record's text escaped, as it stands.
    ToneText* label = createDirectoryText(
        QStringLiteral("<div style=\"line-height:170%\">%1</div>")
            .arg(value.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))),
        14, 400, &AppThemeTokens::textPrimary, true);
    // Has to follow createDirectoryText, which sets plain text format; without this line the
    // layout tags would appear as characters.
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
  };
  if (!chinese.isEmpty()) columnOf(block)->addWidget(text(chinese));
  // The divider separates two languages, so a text in just one of them gets none.
  if (!chinese.isEmpty() && !english.isEmpty()) {
    columnOf(block)->addWidget(createDirectoryDivider());
  }
  if (!english.isEmpty()) columnOf(block)->addWidget(text(english));
  return block;
}

// The selection is fixed when the row is built.
QWidget* createDirectoryOrganizationRow(const DirectoryOrganization& organization, bool selected,
                                        std::function<void()> onTap) {
  auto* surface = new TapSurface;
  surface->setObjectName(QStringLiteral("directory-organization-row-") + organization.id);
  surface->setProperty("selected", selected);
  surface->setMinimumHeight(72);
  surface->setRadius(10);
  surface->setTransitionMilliseconds(200);
  // The fill captures the flag by value. Changing the "selected" property later would not recolour
  // the row; it takes a new row.
  surface->setFill([selected](const AppThemeTokens& tokens) {
    return selected ? selectedTintColor(tokens) : QColor(Qt::transparent);
  });
  auto* row = new QHBoxLayout(surface);
  row->setContentsMargins(12, 10, 8, 10);
  row->setSpacing(12);
  row->addWidget(createOrganizationBadge(organization, 44), 0, Qt::AlignVCenter);
  QWidget* names = plainColumn({}, 2);
  columnOf(names)->addWidget(createDirectoryText(organization.name_cn, 15, 500, &AppThemeTokens::textPrimary, true, 2));
  if (!organization.name_en.isEmpty()) {
    columnOf(names)->addWidget(createDirectoryText(organization.name_en, 12, 400, &AppThemeTokens::textSecondary, true, 2));
  }
  row->addWidget(names, 1);
  row->addWidget(new LucideIconView(kLucideChevronRight, 18, tone::of(&AppThemeTokens::textTertiary)), 0,
                 Qt::AlignVCenter);
  surface->setTappable(true);
  surface->setAccessibleName(organization.name_cn);
  if (onTap) QObject::connect(surface, &TapSurface::tapped, surface, std::move(onTap));
  return surface;
}

namespace {

// The status word and "北京时间" are translated apart; the line is put together again on a language change.
class SyncStatusLabel final : public ToneText {
 public:
  // Automatic translation is off because compose() translates the two parts itself and the
  // finished line is no translatable text.
  explicit SyncStatusLabel(DirectorySyncLine line)
      : ToneText(QString(), 12, 400, tone::of(&AppThemeTokens::textSecondary)), line_(std::move(line)) {
    setTranslated(false);
    compose();
  }

 protected:
  // The base handles the event first, then the line is built again in the new language from the
  // stored parts.
  void changeEvent(QEvent* event) override {
    ToneText::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) compose();
  }

 private:
  // Gives the status word alone when there is no campus time, else the word, the time and "北京时间"
  // in brackets.
  void compose() {
    QString text = translateAppText(this, line_.statusWord);
    if (!line_.campusTime.isEmpty()) {
      text += QLatin1Char(' ') + line_.campusTime + QStringLiteral(" (") +
              translateAppText(this, QStringLiteral("北京时间")) + QLatin1Char(')');
    }
    if (text != sourceText()) setSourceText(text);
  }

  DirectorySyncLine line_;
};

}  // namespace

// Returns null without a status, so the caller must check. The current time is read once here, so
// the line does not follow the clock while it is on screen.
QWidget* createDirectorySyncStatusLine(const std::optional<DirectorySyncStatus>& status) {
  if (!status) return nullptr;
  auto* label = new SyncStatusLabel(directorySyncLine(*status, systemClock().now()));
  label->setObjectName(QStringLiteral("directory-sync-status"));
  label->setContentsMargins(0, 8, 0, 8);
  label->setAccessibleName(label->text());
  return label;
}

namespace {

// Both public message functions end here. The message is an interface text and gets translated;
// the retry button appears only when a handler is given.
QWidget* messagePanel(const QString& message, std::function<void()> retry, bool live) {
  QWidget* panel = plainColumn(QMargins(16, 24, 16, 24), 12);
  panel->setObjectName(live ? QStringLiteral("directory-live-message") : QStringLiteral("directory-message-panel"));
  ToneText* text = createDirectoryText(message, 14, 400, &AppThemeTokens::textSecondary, false);
  text->setAlignment(Qt::AlignCenter);
  columnOf(panel)->addWidget(text);
  if (retry) {
    auto* button = new ZotaButton(ZotaButtonStyle::outlined, QStringLiteral("重试"), std::move(retry));
    button->setObjectName(QStringLiteral("directory-message-retry"));
    columnOf(panel)->addWidget(button, 0, Qt::AlignHCenter);
  }
  // The alert waits for the next turn of the event loop, which gives the caller time to put the
  // panel on screen. The text is the timer's context object, so nothing fires if it is deleted
  // before that.
  if (live) {
    // Qt 6.4 has no announcement event: an alert on the message is what screen readers pick up.
    QTimer::singleShot(0, text, [text] {
      QAccessibleEvent alert(text, QAccessible::Alert);
      QAccessible::updateAccessibility(&alert);
    });
  }
  return panel;
}

}  // namespace

// The quiet form, which sends no alert to screen readers.
QWidget* createDirectoryMessagePanel(const QString& message, std::function<void()> retry) {
  return messagePanel(message, std::move(retry), false);
}

// For messages that appear while the user is on the page: the same panel, announced to screen
// readers.
QWidget* createDirectoryLiveMessage(const QString& message, std::function<void()> retry) {
  return messagePanel(message, std::move(retry), true);
}

QWidget* createDirectoryCard(QWidget* child) {
  auto* card = new ZotaCard(child);
  card->setPadding(QMargins(16, 16, 16, 16));
  card->setBorderRadius(12);
  return card;
}

// The label is translated and the value is shown as given, at 26 px when large and at 16 px
// otherwise.
QWidget* createDirectoryStatTile(const QString& label, const QString& value, bool large) {
  QWidget* tile = plainColumn({}, 4);
  columnOf(tile)->addWidget(createDirectoryText(label, 14, 400, &AppThemeTokens::textSecondary, false));
  columnOf(tile)->addWidget(createDirectoryText(value, large ? 26 : 16, 600, &AppThemeTokens::textPrimary, true));
  return tile;
}

// Gives an empty widget for an empty list, which is why the person header checks the list before
// adding the heading.
QWidget* createDirectoryResponsibilityList(const QStringList& texts) {
  QWidget* list = plainColumn({}, 0);
  list->setObjectName(QStringLiteral("directory-responsibilities"));
  for (const QString& text : texts) {
    ToneText* line = createDirectoryText(text, 14, 400, &AppThemeTokens::textPrimary, true);
    line->setContentsMargins(0, 6, 0, 6);
    columnOf(list)->addWidget(line);
  }
  return list;
}

// Fills the text column from top to bottom and leaves out blocks whose fields are empty, then sets
// up the arrangement that resizeEvent can switch.
DirectoryPersonHeader::DirectoryPersonHeader(const DirectoryPerson& person, const DirectoryViewContext& context,
                                             QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("directory-person-header"));
  photo_ = new TeacherPhoto(person.photo_url, 144, context, this);
  column_ = plainColumn({}, 6);
  QVBoxLayout* column = columnOf(column_);
  ToneText* name = createDirectoryText(directoryDisplayName(person), 22, 600, &AppThemeTokens::textPrimary, true);
  name->setObjectName(QStringLiteral("directory-person-name"));
  column->addWidget(name);
  const QString second = directorySecondName(person);
  if (!second.isEmpty()) column->addWidget(createDirectoryText(second, 15, 400, &AppThemeTokens::textSecondary, true));
  const QString subtitle = directoryPersonSubtitle(person);
  if (!subtitle.isEmpty()) column->addWidget(createDirectoryText(subtitle, 14, 400, &AppThemeTokens::textSecondary, true));
  QStringList phones;
  // An empty number is kept out of the list, as it would otherwise become a chip with no text.
  if (!person.telephone.isEmpty()) phones.append(person.telephone);
  // The last argument puts the mail chips first, then the phone, then the office.
  column->addWidget(directoryWrap(
      directoryContactChips(this, context, person.office, phones, directoryPersonAddresses(person), false)));
  if (!person.unit_names.isEmpty()) {
    column->addWidget(createDirectoryText(person.unit_names.join(QStringLiteral(" · ")), 14, 400,
                                          &AppThemeTokens::textSecondary, true));
  }
  QPointer<QWidget> guard(this);
  // Shared by all link groups below. It copies the context and checks the guard on each click,
  // since the header may be gone by then.
  const auto open = [guard, context](const DirectoryLink& link) {
    if (guard) openDirectoryLink(guard, context, link);
  };
  if (!person.responsibilities.isEmpty()) {
    column->addWidget(createDirectoryText(QStringLiteral("职责"), 15, 600, &AppThemeTokens::textPrimary, false));
    column->addWidget(createDirectoryResponsibilityList(person.responsibilities));
  }
  if (!person.source_urls.isEmpty()) {
    QList<DirectoryLink> sources;
    // A source has only a URL, so its button is labelled with the host name taken from it.
    for (const QString& url : person.source_urls) sources.append({directoryLinkHostName(url), url});
    column->addWidget(createDirectoryLinkGroup(QStringLiteral("官方来源"), "badge-check", sources, open));
  }
  // The divider is drawn only if at least one of the four groups after it will follow.
  if (person.timetable || !person.primary_appointments.isEmpty() || !person.cross_appointments.isEmpty() ||
      !person.profile_links.isEmpty()) {
    column->addWidget(createDirectoryDivider());
    if (person.timetable) column->addWidget(createDirectoryLinkGroup(QStringLiteral("时间表"), "calendar-days", {*person.timetable}, open));
    if (!person.primary_appointments.isEmpty())
      column->addWidget(createDirectoryLinkGroup(QStringLiteral("主要任职"), "briefcase", person.primary_appointments, open));
    if (!person.cross_appointments.isEmpty())
      column->addWidget(createDirectoryLinkGroup(QStringLiteral("交叉任职"), "git-branch", person.cross_appointments, open));
    if (!person.profile_links.isEmpty())
      column->addWidget(createDirectoryLinkGroup(QStringLiteral("个人主页"), "globe", person.profile_links, open));
  }
  // A plain QBoxLayout is used because its direction can be changed later; arrange() casts back to
  // this type.
  auto* layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
  layout->setContentsMargins(0, 8, 0, 8);
  layout->setSpacing(20);
  layout->addWidget(photo_, 0, Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(column_, 1);
  // Starts stacked, so the header has a valid arrangement before its first resize event; this also
  // brings the photo from 144 down to 112 px.
  arrange(false);
}

void DirectoryPersonHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Decided by the header's own width and not the window's, so it also fits a narrow pane in a
  // wide window.
  arrange(width() >= kSideBySideWidth);
}

void DirectoryPersonHeader::arrange(bool sideBySide) {
  // Resizes that stay on one side of the limit stop here. arranged_ lets the very first call
  // through, when sideBySide_ does not yet describe anything on screen.
  if (arranged_ && sideBySide == sideBySide_) return;
  arranged_ = true;
  sideBySide_ = sideBySide;
  auto* layout = static_cast<QBoxLayout*>(this->layout());
  layout->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  // The photo passes the new size on to its loader as well, so crossing the limit also updates the
  // size it loads for.
  photo_->setPhotoSize(sideBySide ? 144 : 112);
}

}  // namespace zota

#include "moc_directory_person_views.cpp"
