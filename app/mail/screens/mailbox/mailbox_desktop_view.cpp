/*
 * Builds the wide mailbox: a toolbar on top and, in a row below it, the folder pane, the list
 * column and the reading pane, with a search scope panel floating over the page. The constructor
 * creates the lasting widgets and wires taps to the page or its state; render() then brings them
 * in line with that state and can be repeated at will. A tap changes nothing on screen by itself:
 * it calls the state, and a later render shows the result. Notices and reading content are rebuilt
 * when a remembered signature string changes, so repeated renders leave them alone. A compose page
 * handed to setComposePane() covers the reading pane without destroying the message beneath.
 */
#include "app/mail/screens/mailbox/mailbox_desktop_view.h"

#include "app/base/enum_text.h"
#include "app/mail/radar/mail_radar_controller.h"
#include "app/mail/screens/mailbox/mail_message_list.h"
#include "app/mail/screens/mailbox/mail_search_scope_panel.h"
#include "app/mail/screens/mailbox/mailbox_menus.h"
#include "app/mail/screens/mailbox/mailbox_page.h"
#include "app/mail/screens/mailbox/mailbox_page_state.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/kit/zota_reveal_search_field.h"
#include "app/ui/notices/icon_notice.h"
#include "app/ui/notices/status_badge.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/mail/screens/reader/mail_reading_pane.h"
#include "app/mail/screens/reader/mail_reader_values.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zota {
namespace {

// One toolbar button: the key becomes its object name, the icon its starting glyph. The order in
// the table below is a contract, because the constructor connects the buttons by index and
// renderToolbar() picks labels, icons and enabled states by the same index.
struct ToolbarButtonSpec {
  const char* key;
  char32_t icon;
};
// fetch, compose, delete-or-restore, reply, reply all, forward.
constexpr ToolbarButtonSpec kToolbarButtons[] = {
    {"mail-desktop-fetch", 0xE145},         {"mail-desktop-compose", 0xE172}, {"mail-desktop-delete-or-restore", 0xE18E},
    {"mail-desktop-reply", 0xE22A},         {"mail-desktop-reply-all", 0xE22B}, {"mail-desktop-forward", 0xE229},
};

// renderToolbar() both measures the labels with this font and sets it on the buttons, so the
// choice between icons and labels rests on the widths that are really drawn.
QFont toolbarLabelFont(const QFont& base) {
  QFont font = base;
  font.setPixelSize(14);
  font.setWeight(QFont::Medium);
  return font;
}

// A folder pane line: icon, label and the bold count after it.
class MailFolderPaneEntry : public TapSurface {
 public:
  // The label is kept as source text and translated when it is used, in setLook() and at each
  // paint.
  MailFolderPaneEntry(const QString& key, const QString& label, char32_t icon, QWidget* parent)
      : TapSurface(parent), label_(label), icon_(icon) {
    setObjectName(QStringLiteral("mail-desktop-folder-") + key);
    setMinimumHeight(31);  // 30.8 on desktop platforms
    setTappable(true);
    setRadius(8);
  }
  // Called on each render, so an unchanged look returns early. A missing count and a count of 0
  // differ: without one nothing is drawn after the label, while 0 is painted and gets its own tool
  // tip.
  void setLook(bool selected, std::optional<qint64> count) {
    // The first look sets the fill too: an entry without a count must not keep the surface's own fill.
    if (looked_ && selected == selected_ && count == count_) return;
    looked_ = true;
    selected_ = selected;
    count_ = count;
    // The pane counts every message; the narrow menu's badge only the unread ones: each says which it is.
    setToolTip(count ? translateAppText(this, QString::number(*count) + QStringLiteral(" 封")) : QString());
    // Reads the tool tip back, so it must follow the line that sets it. With a count of 12 the
    // name is the translated label, a space and the translated "12 封"; without a count it is the
    // label alone.
    setAccessibleName(translateAppText(this, label_) + (count ? QLatin1Char(' ') + toolTip() : QString()));
    // The fill is given as a function of the theme tokens, not as a fixed colour. It captures the
    // selection by value, so each new look has to set a new function.
    setFill([selected](const AppThemeTokens& t) { return selected ? selectedTintColor(t) : QColor(Qt::transparent); });
    update();
  }
  bool isSelected() const { return selected_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    // The surface paints first, so that its fill lies under the icon and the text drawn here.
    TapSurface::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppThemeTokens t = appThemeTokensOf(this);
    paintLucideIcon(painter, QRectF(10, (height() - 16) / 2.0, 16, 16), icon_, selected_ ? t.primary : t.textSecondary);
    QFont font = this->font();
    font.setPixelSize(14);
    font.setWeight(selected_ ? QFont::DemiBold : QFont::Normal);
    const QString label = translateAppText(this, label_);
    QString count = count_ ? QString::number(*count_) : QString();
    QFont countFont = font;
    countFont.setWeight(QFont::Bold);
    countFont.setPixelSize(12);
    // Includes the 6 px gap between label and count, and is 0 without a count, which gives the
    // label the whole room.
    const qreal countWidth = count.isEmpty() ? 0 : QFontMetricsF(countFont).horizontalAdvance(count) + 6;
    // 34 is the icon's left edge at 10, its 16 px and a gap of 8; the other 8 stays free on the
    // right. An entry 200 wide with digits 20 wide has a countWidth of 26 and leaves the label 200
    // - 34 - 8 - 26 = 132.
    const qreal room = width() - 34 - 8 - countWidth;
    const QString shown = QFontMetricsF(font).elidedText(label, Qt::ElideRight, room);
    painter.setFont(font);
    painter.setPen(selected_ ? t.primary : t.textPrimary);
    painter.drawText(QRectF(34, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    if (!count.isEmpty()) {
      painter.setFont(countFont);
      painter.setPen(selected_ ? t.primary : t.textTertiary);
      // The count follows the label's drawn end instead of sitting at the right edge, so the
      // elided text is measured, not the full one. When the label fills a room of 132, digits 20
      // wide start at 34 + 132 + 6 = 172 and end at 192, 8 short of a width of 200.
      painter.drawText(QRectF(34 + QFontMetricsF(font).horizontalAdvance(shown) + 6, 0, countWidth, height()),
                       Qt::AlignVCenter | Qt::AlignLeft, count);
    }
  }

 private:
  QString label_;
  char32_t icon_;
  bool selected_ = false;
  bool looked_ = false;
  std::optional<qint64> count_;
};

}  // namespace

// The handlers keep the raw address of the page's state, so that object has to stay in place for
// as long as these widgets can send signals. Most texts, colours and widths are left to render();
// until it has run, the toolbar buttons have neither icon nor label.
MailboxDesktopView::MailboxDesktopView(MailboxPage* page, QWidget* parent) : QWidget(parent), page_(page) {
  setObjectName(QStringLiteral("mail-desktop-workspace"));
  MailboxPageState* state = &page_->state();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Toolbar.
  toolbar_ = new QWidget(this);
  toolbar_->setObjectName(QStringLiteral("mail-desktop-toolbar"));
  toolbar_->setFixedHeight(kMailToolbarHeight);
  auto* bar = new QHBoxLayout(toolbar_);
  bar->setContentsMargins(8, 0, 8, 0);
  bar->setSpacing(0);
  buttonArea_ = new QWidget(toolbar_);
  auto* buttons = new QHBoxLayout(buttonArea_);
  buttons->setContentsMargins(0, 0, 4, 0);
  buttons->setSpacing(0);
  for (const ToolbarButtonSpec& spec : kToolbarButtons) {
    auto* button = new QToolButton(buttonArea_);
    button->setObjectName(QString::fromLatin1(spec.key));
    // Kept on the button so that renderToolbar() can draw the icon again in the current theme
    // colour.
    button->setProperty("iconCode", uint(spec.icon));
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    button->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(button);
    buttons_ << button;
  }
  buttons->addStretch();
  connect(buttons_[0], &QToolButton::clicked, this, [state] { state->reloadFolder(); });
  connect(buttons_[1], &QToolButton::clicked, this, [this] { page_->openCompose(); });
  connect(buttons_[2], &QToolButton::clicked, this, [state] { state->deleteOrRestorePaneMessage(); });
  // Reply, reply all and forward act on the message loaded in the reading pane.
  const auto answer = [state](bool replyAll, bool forward) {
    // Read at the click, not when the handler is connected, so it is the message loaded at that
    // moment. While the message is still loading there is no detail and the click does nothing.
    const std::optional<MailMessageDetail> detail = state->paneDetail();
    if (!detail) return;
    // The first argument is the message to reply to and the third the one to forward; the unused
    // one stays empty. answer(true, false) thus passes the detail, true and no forward.
    if (forward)
      state->composeReplyOrForward(std::nullopt, false, detail);
    else
      state->composeReplyOrForward(detail, replyAll, std::nullopt);
  };
  connect(buttons_[3], &QToolButton::clicked, this, [answer] { answer(false, false); });
  connect(buttons_[4], &QToolButton::clicked, this, [answer] { answer(true, false); });
  connect(buttons_[5], &QToolButton::clicked, this, [answer] { answer(false, true); });
  bar->addWidget(buttonArea_);
  search_ = page_->makeSearchField(QStringLiteral("搜索邮件"), toolbar_);
  search_->setFixedWidth(kMailSearchFieldWidth);
  bar->addWidget(search_);
  bar->addStretch();
  column->addWidget(toolbar_);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  column->addLayout(row, 1);

  // Folder pane.
  folderPane_ = new QWidget(this);
  folderPane_->setObjectName(QStringLiteral("mail-desktop-folder-pane"));
  auto* pane = new QVBoxLayout(folderPane_);
  pane->setContentsMargins(8, 6, 8, 8);
  pane->setSpacing(2);
  account_ = new QLabel(folderPane_);
  account_->setObjectName(QStringLiteral("mail-desktop-account"));
  // The account address is data, so it is shown literally; automatic detection could take some of
  // its characters for markup.
  account_->setTextFormat(Qt::PlainText);
  account_->setContentsMargins(10, 4, 4, 8);
  pane->addWidget(account_);
  for (const MailFolderChoice& choice : mailFolderChoices()) {
    auto* entry = new MailFolderPaneEntry(choice.key, choice.label, choice.icon, folderPane_);
    // Copied, because the handler runs long after the loop variable is gone.
    const QString name = choice.key;
    // The handler reads list_ through this when it is tapped. The list is created further down, so
    // capturing its pointer here would store a value that is not set yet.
    connect(entry, &TapSurface::tapped, this, [this, state, name] {
      if (name == u"starred") {
        // A tap on the starred list already on show does nothing. The radar test comes first
        // because the collection may still be starred behind the radar view, and the tap must then
        // lead back to the list.
        if (state->radarView() || state->collection() != MailCollection::starred) state->selectFolderOrCollection(name);
        return;
      }
      // A name that is no folder falls back to the inbox. renderFolderPane() uses the same
      // fallback, so the entry that lights up is the one whose folder was selected.
      const MailFolder folder = enumFromValueName<MailFolder>(name).value_or(MailFolder::inbox);
      // Worked out before selectMailFolder(), which changes the very values compared here. A
      // repeated tap on the folder on show still calls the state but keeps the scroll position;
      // the list serves as the timer's context, so the call is dropped if the list is destroyed
      // first.
      const bool shown =
          !state->radarView() && state->collection() == MailCollection::folder && state->folder() == folder;
      state->selectMailFolder(folder);
      // The new folder starts at its top, after the frame that shows it.
      if (!shown) QTimer::singleShot(0, list_, [list = list_] { list->scrollToTop(); });
    });
    pane->addWidget(entry);
    // Stored as plain widgets, since the entry class is local to this source file;
    // renderFolderPane() casts them back. Nothing but entries of that class may be added here.
    folderEntries_ << qMakePair(choice.key, static_cast<QWidget*>(entry));
  }
  // Kept out of folderEntries_: its selection and visibility follow the radar state, not a folder
  // or collection, and it never shows a count.
  auto* radar = new MailFolderPaneEntry(QStringLiteral("radar"), QStringLiteral("邮件雷达"), 0xE497 /* radar */, folderPane_);
  connect(radar, &TapSurface::tapped, this, [state] { state->showRadarView(); });
  pane->addWidget(radar);
  radarEntry_ = radar;
  pane->addStretch();
  row->addWidget(folderPane_);

  // List column.
  listColumn_ = new QWidget(this);
  listColumn_->setObjectName(QStringLiteral("mail-desktop-list-column"));
  auto* list = new QVBoxLayout(listColumn_);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  auto* status = new QWidget(listColumn_);
  status->setObjectName(QStringLiteral("mail-desktop-status"));
  status->setFixedHeight(kMailStatusHeaderHeight);
  auto* statusRow = new QHBoxLayout(status);
  statusRow->setContentsMargins(14, 0, 6, 0);
  statusRow->setSpacing(0);
  statusTitle_ = new QLabel(status);
  statusTitle_->setObjectName(QStringLiteral("mail-desktop-status-title"));
  statusRow->addWidget(statusTitle_, 1, Qt::AlignVCenter);
  // The entries come from a function that reads the unread filter and the sort order when it is
  // called, so they are not frozen at the values of construction time.
  resultMenu_ = new ZotaMenuButton([state] { return mailFilterMenuEntries(state->unreadOnly(), state->sortOrder()); }, status);
  resultMenu_->setObjectName(QStringLiteral("mail-desktop-result-menu"));
  // The label and its chevron as children: the tool button's own text sits low beside an icon.
  auto* menuRow = new QHBoxLayout(resultMenu_);
  menuRow->setContentsMargins(6, 0, 4, 0);
  menuRow->setSpacing(2);
  resultLabel_ = new QLabel(resultMenu_);
  // Lets clicks on the label reach the menu button beneath it; the chevron needs the same.
  resultLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  menuRow->addWidget(resultLabel_);
  auto* chevron = new LucideIconView(0xE06D, 14, [](const AppThemeTokens& tokens) { return tokens.primary; }, resultMenu_);
  chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
  menuRow->addWidget(chevron);
  resultMenu_->setFixedHeight(28);
  connect(resultMenu_, &ZotaMenuButton::selected, this,
          [state](const QVariant& value) { state->applyFilterAndSortChoice(value.toString()); });
  statusRow->addWidget(resultMenu_, 0, Qt::AlignVCenter);
  list->addWidget(status);

  // Page 0 is the full-height state and page 1 the list with its bar and badge. renderBody()
  // selects the list by its number, so the order of the two addWidget() calls matters.
  body_ = new QStackedWidget(listColumn_);
  fullStateHolder_ = page_->makeRefreshableState(QStringLiteral("mail-refreshable-state"), [state] { return state->reloadFolder(); });
  body_->addWidget(fullStateHolder_);
  auto* listPage = new QWidget(body_);
  auto* listPageLayout = new QVBoxLayout(listPage);
  listPageLayout->setContentsMargins(0, 0, 0, 0);
  listPageLayout->setSpacing(0);
  bar_ = new LoadingBar(listPage, 1);
  bar_->setObjectName(QStringLiteral("mail-desktop-loading-bar"));
  listPageLayout->addWidget(bar_);
  badgeHolder_ = new QWidget(listPage);
  auto* badgeLayout = new QHBoxLayout(badgeHolder_);
  badgeLayout->setContentsMargins(10, 6, 10, 6);
  listPageLayout->addWidget(badgeHolder_);
  badgeHolder_->hide();
  listStack_ = new QStackedWidget(listPage);
  list_ = new MailMessageList(MailMessageList::Kind::desktop, page_->photos(), page_->listCallbacks(false), listStack_);
  // The stack holds what the wrapping returns, which need not be list_ itself. That is why
  // renderBody() selects the rows by index 0 and not by the list widget.
  listStack_->addWidget(page_->wrapInPullToRefresh(list_, [state] { return state->reloadCurrentView(); }));
  emptyHolder_ = page_->makeRefreshableState(QStringLiteral("mail-desktop-empty-list"),
                                             [state] { return state->reloadCurrentView(); }, 32);
  listStack_->addWidget(emptyHolder_);
  listPageLayout->addWidget(listStack_, 1);
  body_->addWidget(listPage);
  list->addWidget(body_, 1);
  row->addWidget(listColumn_);
  row->addWidget(makeMailDivider(this, true));

  // Reading pane.
  readingPane_ = new QWidget(this);
  readingPane_->setObjectName(QStringLiteral("mail-reading-pane"));
  auto* reading = new QVBoxLayout(readingPane_);
  auto* placeholder = new TranslatedText(QStringLiteral("选择一封邮件"), readingPane_);
  placeholder->setObjectName(QStringLiteral("mail-reading-placeholder"));
  placeholder->setAlignment(Qt::AlignCenter);
  reading->addWidget(placeholder);
  // Remembered while the layout still has its normal margins, because setComposePane() sets them
  // to zero for a compose page and restores these afterwards.
  readingMargins_ = reading->contentsMargins();
  // The one stretching column: the folder pane and the list get fixed widths in render(), so the
  // reading pane takes what is left.
  row->addWidget(readingPane_, 1);

  // A child of the page, not of the toolbar, which would clip it at its own height. No layout
  // manages it, so placeScopes() has to position it by hand.
  scopes_ = page_->makeScopePanel(true, page_);
  scopes_->hide();
}

// The order matters in two places. The folder pane gets its width before renderFolderPane()
// shortens the address to fit it, and placeScopes() comes last because it depends on the search
// field as the toolbar step leaves it.
void MailboxDesktopView::render(const MailboxLayout& layout) {
  const AppThemeTokens t = appThemeTokensOf(this);
  // The rules match by object name, so the names set in the constructor must stay in step with
  // them. %1 is the background, %2 the surface and %3 the border colour.
  setStyleSheet(QStringLiteral("#mail-desktop-workspace { background: %1; } #mail-desktop-folder-pane { background: %2; }"
                               " #mail-desktop-list-column { background: %1; } #mail-reading-pane { background: %2; }"
                               " QWidget[mailDivider=\"true\"] { background: %3; }"
                               " #mail-desktop-toolbar { background: %2; border-bottom: 1px solid %3; }"
                               " #mail-desktop-status { background: %1; border-bottom: 1px solid %3; }")
                    .arg(t.background.name(), t.surface.name(), t.border.name()));
  if (auto* placeholder = readingPane_->findChild<QLabel*>(QStringLiteral("mail-reading-placeholder"))) {
    QFont font = placeholder->font();
    font.setPixelSize(15);
    placeholder->setFont(font);
    placeholder->setStyleSheet(QStringLiteral("color: %1;").arg(t.textTertiary.name()));
  }
  folderPane_->setVisible(layout.folderPane);
  folderPane_->setFixedWidth(qRound(layout.folderPaneWidth));
  listColumn_->setFixedWidth(qRound(layout.listWidth));
  renderToolbar(layout);
  renderFolderPane();
  renderStatus();
  renderBody();
  renderReadingPane();
  placeScopes();
}

// The signature joins the message key with its stage: "|loading" turns into "|detail" or "|error:"
// plus the text when the answer arrives, and the content is rebuilt at that point. Without a
// message it is empty. A detail wins over an error, the same precedence as in the branches below.
void MailboxDesktopView::renderReadingPane() {
  MailboxPageState& state = page_->state();
  const std::optional<MailMessageSummary>& message = state.paneMessage();
  QString signature;
  if (message) {
    signature = mailMessageKey(*message) + (state.paneDetail() ? QStringLiteral("|detail")
                                            : state.paneError() ? QStringLiteral("|error:") + *state.paneError()
                                                                : QStringLiteral("|loading"));
  }
  if (signature == readingSignature_) {
    // Running downloads are not part of the signature, so an unchanged message still needs its
    // attachments brought up to date.
    showPaneAttachments();
    return;
  }
  readingSignature_ = signature;
  if (readingContent_) {
    // Hidden at once but deleted later: the old content may hold the very button whose click is
    // being handled, such as the retry button, and must outlive that handler.
    readingContent_->hide();
    readingContent_->deleteLater();
    readingContent_ = nullptr;
  }
  auto* placeholder = readingPane_->findChild<QLabel*>(QStringLiteral("mail-reading-placeholder"));
  // The hint to choose a message has a place only when there is neither a message nor a compose
  // page.
  if (placeholder) placeholder->setVisible(!message && !composePane_);
  if (!message) return;
  MailboxPageState* owner = &state;
  if (const std::optional<MailMessageDetail>& detail = state.paneDetail()) {
    // The actions each capture this copy, so the reader's buttons act on the message it displays
    // even if the state has moved on by then.
    const MailMessageDetail shown = *detail;
    MailReaderActions actions;
    actions.onReply = [owner, shown] { owner->composeReplyOrForward(shown, false, std::nullopt); };
    actions.onReplyAll = [owner, shown] { owner->composeReplyOrForward(shown, true, std::nullopt); };
    actions.onForward = [owner, shown] { owner->composeReplyOrForward(std::nullopt, false, shown); };
    actions.onAskAssistant = [owner, shown] { owner->askAssistantAboutMail(shown); };
    actions.onTranslate = [this] { page_->state().showTranslationUnavailable(); };
    actions.onOpenLink = page_->readerLook().openExternally;
    const QString dateText = shown.date ? mailDetailDateText(shown.date, mailDateFormat(appTextOf(this), true)) : QString();
    readingContent_ = new MailReadingPane(shown, dateText, actions, page_->readerLook().makeSenderAvatar, readingPane_);
    showPaneAttachments();
  } else if (state.paneError()) {
    // Copied for the retry button, which opens the same message again whatever the state holds at
    // the time of the click.
    const MailMessageSummary row = *message;
    auto* failure = new QWidget(readingPane_);
    failure->setObjectName(QStringLiteral("mail-reading-failure"));
    auto* column = new QVBoxLayout(failure);
    column->addStretch(1);
    auto* text = new TranslatedText(*state.paneError(), failure);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* retry = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("重试"), [owner, row] { owner->openMessage(row); },
                                 failure);
    retry->setObjectName(QStringLiteral("mail-reading-retry"));
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    readingContent_ = failure;
  } else {
    readingContent_ = new LoadingStateView(QStringLiteral("正在加载邮件"), readingPane_);
    readingContent_->setObjectName(QStringLiteral("mail-reading-loading"));
  }
  readingPane_->layout()->addWidget(readingContent_);
  // A message that arrives while a compose page is open is built hidden; setComposePane() reveals
  // it when the compose page goes.
  readingContent_->setVisible(!composePane_);
}

// The cast gives null for the loading view, the failure view and empty content, so callers need
// not check which of them is on show.
void MailboxDesktopView::showPaneAttachments() {
  auto* pane = qobject_cast<MailReadingPane*>(readingContent_);
  if (!pane) return;
  MailboxPageState* state = &page_->state();
  pane->showAttachments(state->paneDownloadingPartIds(),
                        [state](MailAttachmentInfo attachment) { state->openPaneAttachment(attachment); });
}

// A null pane ends composing: margins, placeholder and message content come back as they were. The
// old page is only forgotten here, not deleted, so its removal is up to the caller.
void MailboxDesktopView::setComposePane(QWidget* pane) {
  composePane_ = pane;
  // The compose page runs edge to edge.
  readingPane_->layout()->setContentsMargins(pane ? QMargins() : readingMargins_);
  // Adding the page to the layout makes the reading pane its parent, so a repeated call with the
  // same page does not insert it twice.
  if (pane && pane->parentWidget() != readingPane_) {
    readingPane_->layout()->addWidget(pane);
    pane->show();
  }
  auto* placeholder = readingPane_->findChild<QLabel*>(QStringLiteral("mail-reading-placeholder"));
  if (placeholder) placeholder->setVisible(!pane && !page_->state().paneMessage());
  if (readingContent_) readingContent_->setVisible(!pane);
}

void MailboxDesktopView::renderToolbar(const MailboxLayout& layout) {
  const MailboxPageState& state = page_->state();
  const AppThemeTokens t = appThemeTokensOf(this);
  // The third button restores when the trash folder is listed, and also when the open message
  // itself lies in the trash although another view, such as the starred mails, is on show.
  const bool trash = (state.collection() == MailCollection::folder && state.folder() == MailFolder::trash) ||
                     (state.paneMessage() && state.paneMessage()->folder == MailFolder::trash);
  const QStringList labels = {QStringLiteral("收取"), QStringLiteral("新建邮件"),
                              trash ? QStringLiteral("恢复") : QStringLiteral("删除"), QStringLiteral("回复"),
                              QStringLiteral("回复全部"), QStringLiteral("转发")};
  // The 8 is the toolbar's left margin. With a leftWidth of 600 the buttons get 592 and end at
  // 600, where the search field starts. A leftWidth under 8 gives 0 instead of a negative width.
  const qreal area = std::max<qreal>(0, layout.leftWidth - 8);
  buttonArea_->setFixedWidth(qRound(area));
  const QFont font = toolbarLabelFont(this->font());
  QList<qreal> widths;
  // Measured after translation, since the same label differs in width from language to language.
  for (const QString& label : labels) widths << QFontMetricsF(font).horizontalAdvance(translateAppText(this, label));
  // One answer for all six buttons: either each shows its label or none does.
  iconOnly_ = mailToolbarIconOnly(width(), area, widths);
  for (qsizetype i = 0; i < buttons_.size(); ++i) {
    QToolButton* button = buttons_[i];
    const QString label = translateAppText(this, labels[i]);
    const char32_t icon = i == 2 && trash ? char32_t(0xE2CD) : char32_t(button->property("iconCode").toUInt());
    button->setIcon(lucideIcon(icon, t.textSecondary));
    button->setText(label);
    button->setToolTip(label);
    button->setFont(font);
    button->setToolButtonStyle(iconOnly_ ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    if (iconOnly_) {
      button->setFixedWidth(44);
    } else {
      // Both limits are set again because setFixedWidth(44) fixed the minimum and the maximum;
      // without releasing the maximum, a button would stay 44 wide after the window grows.
      button->setMinimumWidth(40);
      button->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    button->setMinimumHeight(38);
    // The app's 48 px touch minimum does not apply: an icon-only button is exactly 44 wide, a labelled one at
    // least 40 (the sheet's sizes are of the content box).
    const QString size = iconOnly_ ? QStringLiteral("padding: 0px; min-width: 44px; max-width: 44px;")
                                   : QStringLiteral("padding: 0px 6px; min-width: 28px;");
    // The sheet's widths exclude padding: a labelled button's 28 plus 6 on either side makes the
    // 40 set as its minimum above.
    button->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; border-radius: 8px; min-height: 38px; %4 }"
                                         " QToolButton:hover { background: %2; } QToolButton:disabled { color: %3; }")
                              .arg(t.textPrimary.name(), t.surfaceMuted.name(), t.textTertiary.name(), size));
  }
  // Fetch runs while no folder load runs; the others need the message open in the reading pane.
  buttons_[0]->setEnabled(!state.loading());
  buttons_[1]->setEnabled(page_->canCompose());
  // Deleting needs just the summary, so it is possible while the message text is still loading,
  // but not during a bulk action.
  buttons_[2]->setEnabled(state.paneMessage().has_value() && !state.bulkBusy());
  // Replying and forwarding need the loaded detail, so these three buttons stay disabled while the
  // message loads or after it failed.
  const bool answerable = state.paneDetail() && page_->canCompose();
  for (qsizetype i = 3; i < buttons_.size(); ++i) buttons_[i]->setEnabled(answerable);
  page_->syncSearchField(search_);
  search_->setBusy(state.searching());
}

void MailboxDesktopView::renderFolderPane() {
  const MailboxPageState& state = page_->state();
  const AppThemeTokens t = appThemeTokensOf(this);
  // The address comes from the credentials, else from the loaded page; if both lack one, the label
  // falls back to a general mailbox title.
  QString address = state.credentials() ? state.credentials()->address : QString();
  if (address.isEmpty() && state.page()) address = state.page()->accountAddress;
  account_->setToolTip(address);
  QFont font = account_->font();
  font.setPixelSize(13);
  font.setWeight(QFont::DemiBold);
  account_->setFont(font);
  account_->setStyleSheet(QStringLiteral("color: %1;").arg(t.textSecondary.name()));
  const QString shown = address.isEmpty() ? translateAppText(this, QStringLiteral("邮箱")) : address;
  // 30 is the pane's side margins of 8 and 8 plus the label's own 10 and 4. A pane 200 wide leaves
  // 170 for the text; a very narrow one still gets 40. The tool tip keeps the full address.
  account_->setText(QFontMetrics(font).elidedText(shown, Qt::ElideRight, std::max(40, folderPane_->width() - 30)));
  for (const auto& [key, widget] : folderEntries_) {
    auto* entry = static_cast<MailFolderPaneEntry*>(widget);
    std::optional<qint64> count;
    bool selected = false;
    if (key == u"starred") {
      selected = !state.radarView() && state.collection() == MailCollection::starred;
    } else {
      const MailFolder folder = enumFromValueName<MailFolder>(key).value_or(MailFolder::inbox);
      selected = !state.radarView() && state.collection() == MailCollection::folder && state.folder() == folder;
      // The folder's reported status is preferred. Otherwise the loaded page supplies the number,
      // but only if it belongs to this folder: during a switch the page may still be the previous
      // folder's, and its total would appear on the wrong entry.
      if (state.folderStatus().contains(folder))
        count = state.folderStatus().value(folder).messageCount;
      else if (state.folder() == folder && state.page() && state.page()->folder == folder)
        count = state.page()->totalCount;
    }
    entry->setLook(selected, count);
  }
  radarEntry_->setVisible(state.isRadarAvailableForList());
  static_cast<MailFolderPaneEntry*>(radarEntry_)->setLook(state.radarView(), std::nullopt);
}

void MailboxDesktopView::renderStatus() {
  const MailboxPageState& state = page_->state();
  const AppThemeTokens t = appThemeTokensOf(this);
  const QList<MailMessageSummary>& items = page_->visibleItems();
  const QString title = state.radarView()                                ? QStringLiteral("邮件雷达")
                        : state.collection() == MailCollection::starred ? QStringLiteral("星标邮件")
                                                                        : mailboxCollectionTitle(enumValueName(state.folder()));
  // Only a plain folder listing takes its number from the page's total, which also covers messages
  // not loaded yet. A folder of 230 with 50 rows loaded shows (230); a search with 3 visible hits
  // shows (3).
  const bool folderListing = !state.radarView() && state.collection() == MailCollection::folder && !state.searchResults();
  qint64 count = items.size();
  if (folderListing && state.page()) count = state.page()->totalCount;
  // A folder still loading its first page has no count yet: "(0)" would claim it empty.
  const bool counting = !(folderListing && !state.page() && state.loading());
  statusTitle_->setText(translateAppText(this, title) +
                        (counting ? QStringLiteral(" (") + QString::number(count) + u')' : QString()));
  QFont font = statusTitle_->font();
  font.setPixelSize(14);
  font.setWeight(QFont::DemiBold);
  statusTitle_->setFont(font);
  statusTitle_->setStyleSheet(QStringLiteral("color: %1;").arg(t.textPrimary.name()));
  resultLabel_->setText(translateAppText(this, state.unreadOnly() ? QStringLiteral("未读") : QStringLiteral("全部")));
  resultLabel_->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(t.primary.name()));
  // Margins of 6 and 4, the gap of 2 and the 14 px chevron take 26, which leaves 2 to spare: a
  // label 30 wide gives 58. The label's text and font size must be set first, since its size hint
  // depends on them.
  resultMenu_->setFixedWidth(resultLabel_->sizeHint().width() + 28);
  resultMenu_->setToolTip(translateAppText(this, QStringLiteral("筛选与排序")));
  resultMenu_->setStyleSheet(QStringLiteral("QToolButton { border: none; min-height: 28px; max-height: 28px; }"));
}

// Chooses between two layouts. A folder with neither page nor search results fills the column with
// one notice; in all other cases the list page is shown, where an error appears as a badge above
// the rows so that loaded mail stays readable.
void MailboxDesktopView::renderBody() {
  const MailboxPageState& state = page_->state();
  const QList<MailMessageSummary>& items = page_->visibleItems();
  const bool folderCollection = state.collection() == MailCollection::folder;
  // Null outside the radar view and possibly inside it too, so each use below checks the pointer.
  const std::shared_ptr<MailRadarController> radar = state.radarView() ? state.radarController() : nullptr;
  if (!state.radarView() && folderCollection && !state.page() && !state.searchResults()) {
    QString signature;
    IconNotice* notice = nullptr;
    if (state.loading()) {
      signature = QStringLiteral("loading");
    } else if (state.listError()) {
      signature = QStringLiteral("error:") + *state.listError();
    } else {
      signature = QStringLiteral("empty");
    }
    // The signature names the case and, for an error, its text. While it stays the same the notice
    // is kept, so a loading view is not replaced by a fresh one on each render.
    if (signature != fullStateSignature_ || !fullState_) {
      if (state.loading())
        notice = new LoadingStateView(QStringLiteral("正在加载邮件"));
      else if (state.listError())
        notice = new StatusMessageView(QStringLiteral("加载失败"),
                                       translateAppText(this, *state.listError()) + u'\n' +
                                           translateAppText(this, QStringLiteral("下拉即可重新读取邮箱。")));
      else
        notice = new EmptyStateView(QStringLiteral("暂无邮件"), QStringLiteral("下拉即可重新读取邮箱。"));
      page_->setRefreshableContent(fullStateHolder_, notice);
      fullState_ = notice;
      fullStateSignature_ = signature;
    }
    body_->setCurrentWidget(fullStateHolder_);
    return;
  }
  body_->setCurrentIndex(1);
  const bool busy = state.radarView() ? radar && radar->isRefreshRunning()
                                      : state.loading() || state.searching() || state.starredLoading();
  // The bar runs above existing rows only; without rows it stays off even while a load is running.
  bar_->setLoading(!items.isEmpty() && busy);
  const std::optional<QString> errorText = state.radarView() ? (radar ? radar->statusText() : std::nullopt) : state.listError();
  if (errorText) {
    // Created at the first error and reused from then on: later errors replace its text, and the
    // holder is hidden when there is none.
    if (!badge_) {
      badge_ = new StatusBadge(*errorText, ZotaStatusKind::warning, 0xE193 /* triangle-alert */, badgeHolder_);
      badge_->setObjectName(QStringLiteral("mail-list-error-badge"));
      static_cast<QHBoxLayout*>(badgeHolder_->layout())->addWidget(badge_);
      static_cast<QHBoxLayout*>(badgeHolder_->layout())->addStretch();
    }
    badge_->labelText()->setSourceText(*errorText);
    badgeHolder_->show();
  } else {
    badgeHolder_->hide();
  }
  // While a search runs, the list is told that there are no further rows, even if the page has
  // more.
  const bool hasMore = page_->hasMore() && !state.searching();
  MailMessageListLook look = page_->listLook();
  // The row of the reading pane's message stands out; the one being opened shows its spinner.
  if (state.paneMessage()) look.highlightedKey = mailMessageKey(*state.paneMessage());
  look.openingUid = state.openingUid();
  if (radar) look.radarItems = radarItemsByKey(radar->radarItemsInLookback());
  // Also called with no items, so that rows of an earlier view do not linger in the hidden list.
  list_->setRows(items, hasMore, look);
  if (!items.isEmpty()) {
    listStack_->setCurrentIndex(0);
    return;
  }
  listStack_->setCurrentWidget(emptyHolder_);
  // Each part stands for something that changes the wording: a search within the unread filter
  // gives "empty:searchunread". The search word itself is left out, because the notice does not
  // show it.
  QString signature = busy ? QStringLiteral("busy")
                           : QStringLiteral("empty:") + (state.searchText().isEmpty() ? QString() : QStringLiteral("search")) +
                                 (state.unreadOnly() ? QStringLiteral("unread") : QString()) +
                                 (state.radarView() ? QStringLiteral("radar") : QString());
  if (signature != emptySignature_) {
    IconNotice* notice = nullptr;
    if (!busy) {
      // The first match wins, so a search without hits suggests another keyword even when the
      // unread filter is on too.
      const QString message = !state.searchText().isEmpty() ? QStringLiteral("换个关键词试试。")
                              : state.unreadOnly()           ? QStringLiteral("当前没有未读邮件。")
                              : state.radarView()            ? QString()
                                                             : QStringLiteral("该文件夹没有邮件。");
      notice = new EmptyStateView(state.radarView() ? QStringLiteral("暂无雷达邮件") : QStringLiteral("没有匹配的邮件"),
                                  message);
    }
    // While busy the notice is null: the list is not called empty before the answer has arrived.
    page_->setRefreshableContent(emptyHolder_, notice);
    empty_ = notice;
    emptySignature_ = signature;
  }
}

// Shows the panel under the search field during an active search in a folder, and hides it for the
// radar, the starred mails or a hidden toolbar field. It can be called at any time, as it works
// out everything anew.
void MailboxDesktopView::placeScopes() {
  const MailboxPageState& state = page_->state();
  const bool show = page_->isSearchActive() && !state.radarView() && state.collection() == MailCollection::folder && isVisible() &&
                    search_->isVisible();
  if (!show) {
    scopes_->hide();
    return;
  }
  scopes_->render(state.searchScope(), state.senderAddress(), state.recipientAddress());
  // The bottom of a QRect is its last row, so 1 more reaches the first row below the field and 4
  // is the gap. A field from 6 with height 36 ends at 41 and the panel starts at 46. The point is
  // mapped to the page, the panel's parent.
  const QPoint at = search_->mapTo(page_, search_->fieldRect().bottomLeft() + QPoint(0, 4 + 1));
  // Set before adjustSize(), which respects it: a page 600 high limits the panel to 544, and max()
  // keeps the limit from going negative on a tiny page.
  scopes_->setMaximumHeight(std::max(0, page_->height() - 56));
  scopes_->adjustSize();
  scopes_->move(at);
  scopes_->show();
  // Siblings inside the page could otherwise cover the panel.
  scopes_->raise();
}

// The panel belongs to the page and sits in none of this view's layouts, so it would stay behind
// when the view changes size; moveEvent() does the same for a change of position.
void MailboxDesktopView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeScopes();
}

void MailboxDesktopView::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  placeScopes();
}

}  // namespace zota

#include "moc_mailbox_desktop_view.cpp"
