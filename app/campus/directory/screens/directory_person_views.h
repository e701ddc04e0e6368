// The building blocks with which the directory screens show a person, an organisation row and the
// directory's freshness: the person header, link groups, profile sections, bilingual blocks, contact chips,
// the sync line, the message panels, the card and stat tile, the organisation badge and the teacher photo.
// Each is built from its inputs and keeps nothing but the photo's load; fixed texts are source texts,
// shown translated, and follow language and theme changes. UI thread only.
#pragma once

#include "app/campus/directory/public_directory.h"
#include "app/schoolweb/webview/external_url.h"
#include "app/ui/kit/tone_text.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace zota {

class SchoolSessionController;
class TeacherPhotoState;
class AppLifecycleSource;
class TeacherAvatarCache;

// The mail action of the directory screens: opens a message to the address. Empty: mail cannot be written
// from here, and the e-mail chips show disabled.
using DirectoryMailAction = std::function<void(QWidget* context, const QString& address)>;

// What every directory view hands on: the session, the mail action, and how links leave the app.
struct DirectoryViewContext {
  QPointer<SchoolSessionController> session;
  DirectoryMailAction onEmail;
  ExternalUrlOpener openExternal;                       // empty: the system's
  std::optional<QString> schoolDomain;                  // none: the build's school web domain
  std::function<void(QWidget* from, QWidget* page)> pushPage;  // empty: the navigator above `from`
  // The photo loads; empty: the process's photo cache.
  std::function<QCoro::Task<std::optional<QByteArray>>(QString link, bool refresh, int size)> loadPhoto;
  QPointer<AppLifecycleSource> lifecycle;
  // The teacher reviews section of a teacher's page; empty: the page has none.
  std::function<QWidget*(const DirectoryPerson& teacher)> teacherReviews;
};

// Pushes the page above `from` the way the context says.
void pushDirectoryPage(QWidget* from, const DirectoryViewContext& context, QWidget* page);
// An https link of the school's web domain opens as the in-app official page (titled with the link's name);
// another https link goes to the system; anything else does nothing.
void openDirectoryLink(QWidget* from, const DirectoryViewContext& context, const DirectoryLink& link);
// Hands the number's "tel:" link to the system; the outcome is not reported.
void dialDirectoryPhone(const DirectoryViewContext& context, const QString& number);

// A text of the directory's views in the theme's colour; `data` texts (names, addresses, texts of a
// record) are shown as they stand, the others are source texts shown translated.
ToneText* createDirectoryText(const QString& text, int pixelSize, int weight, QColor AppThemeTokens::*color, bool data,
                              int maximumLines = 0);

// The icon of the directory's views by Lucide name.
char32_t directoryIcon(const char* name);

// The staff photo of a person in a square of the given size, a placeholder until it has loaded.
class TeacherPhoto : public QWidget {
  Q_OBJECT

 public:
  TeacherPhoto(const QString& photoUrl, int size, const DirectoryViewContext& context, QWidget* parent = nullptr);
  TeacherPhotoState* state() const { return state_; }
  int photoSize() const { return size_; }
  // Another shown size or link: the photo is loaded again (the old frame stays until the answer).
  void setPhotoSize(int size);
  void setPhotoUrl(const QString& photoUrl);
  QSize sizeHint() const override { return QSize(size_, size_); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int size_;
  TeacherPhotoState* state_;
  QByteArray shownBytes_;
  QPixmap pixmap_;
};

// The organisation's mark: the sender brand of its first school address's local part, else its short name,
// else its id.
QWidget* createOrganizationBadge(const DirectoryOrganization& organization, int size);
QString organizationBadgeText(const DirectoryOrganization& organization, const QString& mailDomain);

// An icon (17 px) and a text, at least 44 px high; tappable only with an action.
QWidget* createDirectoryContactChip(const char* icon, const QString& text, std::function<void()> onTap);
// The chips of a person or contact: each address (mail action), each telephone (dialled), the office.
QList<QWidget*> directoryContactChips(QWidget* owner, const DirectoryViewContext& context, const QString& office,
                                      const QStringList& phones, const QStringList& addresses,
                                      bool officeFirst);
// A 1 px line in the theme's outline colour.
QWidget* createDirectoryDivider();
// A wrapping row of the widgets.
QWidget* directoryWrap(const QList<QWidget*>& children, int gap = 8);

QWidget* createDirectoryLinkGroup(const QString& title, const char* icon, const QList<DirectoryLink>& links,
                                  std::function<void(const DirectoryLink&)> open);
QWidget* createDirectorySectionView(const DirectorySection& section, std::function<void(const DirectoryLink&)> open);
// Null when both texts are empty.
QWidget* createBilingualTextBlock(const QString& chinese, const QString& english);
// The badge, the names and a chevron; highlighted when selected.
QWidget* createDirectoryOrganizationRow(const DirectoryOrganization& organization, bool selected,
                                        std::function<void()> onTap);
// Null without a status.
QWidget* createDirectorySyncStatusLine(const std::optional<DirectorySyncStatus>& status);
QWidget* createDirectoryMessagePanel(const QString& message, std::function<void()> retry);
// The same, announced to assistive technology when shown.
QWidget* createDirectoryLiveMessage(const QString& message, std::function<void()> retry);
QWidget* createDirectoryCard(QWidget* child);
QWidget* createDirectoryStatTile(const QString& label, const QString& value, bool large);
// The responsibilities, one line each.
QWidget* createDirectoryResponsibilityList(const QStringList& texts);

// The header of a person's page: photo beside the column from 560 px, above it below.
class DirectoryPersonHeader : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSideBySideWidth = 560;
  DirectoryPersonHeader(const DirectoryPerson& person, const DirectoryViewContext& context, QWidget* parent = nullptr);
  bool isSideBySide() const { return sideBySide_; }
  TeacherPhoto* photo() const { return photo_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrange(bool sideBySide);
  TeacherPhoto* photo_ = nullptr;
  QWidget* column_ = nullptr;
  bool sideBySide_ = false;
  bool arranged_ = false;
};

}  // namespace zota
