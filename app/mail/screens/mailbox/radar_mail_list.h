// RadarMailList: the narrow mailbox page's list in the radar view: the mails the radar analysed, with
// their priority and category tags, over the radar controller it is handed.
//
// It keeps no data of its own and renders again whenever its controller notifies; a new controller moves
// the subscription. A first load without items shows a spinner alone; otherwise a 1 px line runs while the
// controller is busy (or loading) with rows listed, the controller's error text stands above the list in
// the danger colour, and an empty list says "暂无雷达邮件" only while nothing runs. Pulling reloads the items,
// then forces a refresh; a failure of either is one warning toast. A tap outside selection mode opens the
// item through the handler, a failure being a warning toast. Nothing is told to the page once the list is
// gone. UI thread only.
#pragma once

#include "app/mail/screens/mailbox/mail_message_list.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>

class QStackedWidget;

namespace zota {

class LoadingBar;
class MailRadarController;
class PullToRefreshArea;
class TranslatedText;

struct RadarMailListInputs {
  MailAvatarPhotos* photos = nullptr;
  // The rows' time label, selection tap, long press and swipe actions (the mail list's own).
  MailMessageListCallbacks callbacks;
  std::function<bool(const MailRadarItem&)> filter;
  std::function<QCoro::Task<void>(MailRadarItem)> open;
  std::function<void(const QString&)> warn;  // a warning toast
};

class RadarMailList : public QWidget {
  Q_OBJECT

 public:
  explicit RadarMailList(RadarMailListInputs inputs, QWidget* parent = nullptr);
  ~RadarMailList() override;

  void setController(std::shared_ptr<MailRadarController> controller);
  const std::shared_ptr<MailRadarController>& controller() const { return controller_; }
  // The page's selection and busy look; renders.
  void render(const MailMessageListLook& look);

  // The listed items, in order (what the rows show).
  const QList<MailRadarItem>& listedItems() const { return listed_; }
  bool showsSpinnerAlone() const;
  bool showsEmptyText() const;
  MailMessageList* list() const { return list_; }
  LoadingBar* loadingBar() const { return bar_; }
  TranslatedText* errorText() const { return error_; }
  // The pull's work: reload, then a forced refresh.
  QCoro::Task<void> refresh();

 private:
  void renderNow();
  QCoro::Task<void> openItem(MailRadarItem item);

  RadarMailListInputs inputs_;
  std::shared_ptr<MailRadarController> controller_;
  QMetaObject::Connection controllerConnection_;
  MailMessageListLook look_;
  QList<MailRadarItem> listed_;
  QStackedWidget* stack_;
  QWidget* spinnerPage_;
  LoadingBar* bar_;
  TranslatedText* error_;
  QStackedWidget* listStack_;
  MailMessageList* list_;
  QWidget* emptyPage_;
  TranslatedText* emptyText_;
};

}  // namespace zota
