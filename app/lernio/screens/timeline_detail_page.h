// TimelineDetailPage: one course-platform activity in its own page, rendered from TimelineDetailPageState.
// The frame is an app bar with the title and a refresh button (enabled only while the state is idle), then
// a spinner, the load error with "重试", or the content: a generic activity with an action address fills
// the body with its course-platform page; every other kind is a scrolling list of its view inside the page
// width. While shown it tells the assistant it is the "assignment" screen of its item. UI thread only.
#pragma once

#include "app/lernio/screens/timeline_detail_state.h"
#include "app/schedule/reminders/deadline_reminder_policy.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace zota {

class HtmlContentView;
class KitIconButton;
class ScreenContextRegistration;
class ToneText;
class ZotaAppBar;

namespace plugins {
class FileSelectorService;
}

// A section of the detail views: a full-width block with inner padding and a hairline at its foot.
class DetailSection : public QWidget {
 public:
  explicit DetailSection(int padding = 16, QWidget* parent = nullptr);
  QVBoxLayout* column() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A view's heading, in medium weight.
ToneText* detailHeading(const QString& text, QWidget* parent);
// A field row of the detail views: the label (translated) and ": " in semi-bold, then the value as given.
QLabel* detailFieldRow(const QWidget* context, const QString& label, const QString& value);
// The notes as "• " lines; muted colour unless `plain`. Null when there are none.
QWidget* detailNotes(const QStringList& notes, bool plain);

// The frame the detail screens share: an app bar with the title and a refresh button, then a body that
// stacks a spinner and the error column with "重试" (the screen adds its content pages). Object names are
// `key` followed by "-refresh", "-error" and "-retry".
struct DetailFrame {
  ZotaAppBar* bar;
  KitIconButton* refresh;
  QStackedLayout* body;
  QWidget* spinner;
  QWidget* error;
  ToneText* errorText;
};
DetailFrame buildDetailFrame(QWidget* page, const QString& key, const QString& title, int titleLines,
                             std::function<void()> reload, int errorGap);

class Navigator;
class TimelineDetailPage;

class ReminderSettingsState;

// Pushes the detail page for the item on that navigator (nothing without one); answers the page. With the
// reminder state, an assignment's reminder row follows it instead of reminderPolicy; `picker` chooses the
// files to hand in (none: a pick shows the unreadable-file toast).
TimelineDetailPage* openLernioActivity(Navigator* navigator, SchoolSessionController& controller, LernioActivityItem item,
                                       std::function<DeadlineReminderPolicy()> reminderPolicy = {},
                                       ReminderSettingsState* reminders = nullptr,
                                       plugins::FileSelectorService* picker = nullptr);
// The title of the page a plain course-platform link opens in.
inline constexpr char16_t kLernioLinkPageTitle[] = u"Lernio";

class TimelineDetailPage : public QWidget {
  Q_OBJECT

 public:
  TimelineDetailPage(SchoolSessionController& controller, TimelineDetailPageState::Inputs inputs,
                     plugins::FileSelectorService* picker = nullptr, QWidget* parent = nullptr);
  ~TimelineDetailPage() override;

  TimelineDetailPageState& state() const { return *state_; }
  KitIconButton* refreshButton() const { return refresh_; }
  ZotaAppBar* appBar() const { return bar_; }
  // The content shown now (the embedded page view, or the list of a kind's view); null while loading or
  // on error.
  QWidget* content() const { return content_; }
  HtmlContentView* embeddedPage() const;

  // A course-platform address the page does not load itself (a link of its embedded page or of the
  // description, an attachment), with the title of the page that shows it; none: nothing opens.
  void setLinkOpener(std::function<void(QString url, QString title)> opener) { openLink_ = std::move(opener); }
  // The deadline reminder policy in force for the assignment view's reminder row; none: the default.
  void setReminderPolicySource(std::function<DeadlineReminderPolicy()> source) { reminderPolicy_ = std::move(source); }
  // The settings rows' reminder state, which the assignment view's reminder row then follows.
  void setReminderSettings(ReminderSettingsState* reminders);

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void render();
  void takeRegistration();
  QWidget* buildContent(const LernioActivityDetail& detail);
  QWidget* mediasiteView(const LernioActivityDetail& detail);
  QWidget* unsupportedView(const LernioActivityDetail& detail);

  QPointer<SchoolSessionController> controller_;
  std::unique_ptr<TimelineDetailPageState> state_;
  std::function<void(QString url, QString title)> openLink_;
  std::function<DeadlineReminderPolicy()> reminderPolicy_;
  QPointer<ReminderSettingsState> reminders_;
  std::unique_ptr<ScreenContextRegistration> registration_;
  bool started_ = false;
  ZotaAppBar* bar_;
  KitIconButton* refresh_;
  QStackedLayout* body_;
  QWidget* spinner_;
  QWidget* errorView_;
  ToneText* errorText_;
  QWidget* contentSlot_;
  QWidget* content_ = nullptr;
};

}  // namespace zota
