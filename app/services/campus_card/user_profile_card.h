// The user tab's identity card: the student's name, major and school mail address with the university's
// brand mark, and the student photo in front of the name once the portal has given one. The user tab builds the inputs from the session on every build and hands them in with
// setInputs; it places the card in a UserIdentityPanel (wide windows) or over a UserTabBackground
// (narrow windows).
//
// Surface: with the platform's high-contrast setting on, the theme's card colour with its border;
// otherwise frosted glass — the pixels of the backdrop widget behind the card blurred with sigma 6, a
// diagonal gradient and a thin white border. Qt Widgets has no backdrop filter, so the card renders the
// backdrop widget's area under itself into an image and blurs that, again whenever the backdrop repaints
// or the card moves or resizes. Decoration changes animate over 200 ms unless animations are disabled.
// UI thread only.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QSvgRenderer;
class QVariantAnimation;

namespace zota {

class ProgressSpinner;
class SchoolSessionController;
struct TimetableSnapshot;

// What the card shows, as taken from the session.
struct UserProfileInputs {
  std::optional<QString> courseDisplayName;   // the course platform login's display name; none signed out
  std::optional<QString> userId;              // trimmed; none when there is none
  std::optional<QString> profileDisplayName;  // the portal profile's display name; none before it arrives
  QString major;                              // see userProfileMajorText
  bool busy = false;                          // the school profile is being read
  QByteArray photo;                           // the portal's student photo; empty while there is none

  friend bool operator==(const UserProfileInputs&, const UserProfileInputs&) = default;
};

// The profile's department name, trimmed; when blank the timetable programme, trimmed; else empty.
QString userProfileMajorText(const QString& departmentName, const QString& timetableProgramme);
// The inputs from the session controller and the timetable snapshot (when there is one).
UserProfileInputs userProfileInputsOf(const SchoolSessionController& controller, const TimetableSnapshot* timetable);

// The profile's display name, else the course platform's, else "学生" (each trimmed).
QString profileCardName(const UserProfileInputs& inputs);
// The user id up to its first "@", lower-cased, + "@" + the mail domain; "--" when that part is empty.
QString profileCardMailAddress(const std::optional<QString>& userId, const QString& mailDomain);
// The same with the school's student mail domain.
QString profileCardMailAddress(const std::optional<QString>& userId);
// The major text, or "--" when empty.
QString profileCardMajor(const UserProfileInputs& inputs);
// "学生身份，" + name + "，专业 " + major + "，邮箱 " + mail (the source text; translated when shown).
QString profileCardAccessibleText(const QString& name, const QString& major, const QString& mail);

// A label and its value: side by side (a label column of 40 px in the English UI, 30 px otherwise, a
// 12 px gap) when the row is at least 280 px wide and 14 px text at the text scale stays at 20 px or
// less; else the label above the value with a 2 px gap. The label is translated, the value shown as is.
class ProfileFieldRow : public QWidget {
  Q_OBJECT

 public:
  ProfileFieldRow(const QString& label, const QString& value, QWidget* parent = nullptr);

  void setValue(const QString& value);
  QString value() const;
  QString label() const { return label_; }
  // The platform's text scale (1 = the nominal sizes); the desktop has none and keeps 1.
  void setTextScale(qreal scale);
  bool isHorizontal() const;
  QLabel* labelView() const { return labelView_; }
  QLabel* valueView() const { return valueView_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void restyle();
  void place();
  int labelColumnWidth() const;
  bool horizontalAt(int width) const;

  QString label_;
  qreal textScale_ = 1;
  QLabel* labelView_;
  QLabel* valueView_;
};

class UserProfileCard : public QWidget {
  Q_OBJECT

 public:
  static constexpr int maxWidth = 424;
  static constexpr int minHeight = 112;
  static constexpr int padding = 18;
  static constexpr qreal radius = 20;
  static constexpr qreal blurSigma = 6;

  // assetsFolder: where "user/user_logo.svg" is found (empty: the app's assets folder).
  explicit UserProfileCard(QString assetsFolder = QString(), QWidget* parent = nullptr);
  ~UserProfileCard() override;

  void setInputs(const UserProfileInputs& inputs);
  const UserProfileInputs& inputs() const { return inputs_; }
  // The widget whose pixels the glass blurs (the artwork under the card); none: no blur layer.
  void setBackdropSource(QWidget* source);
  QWidget* backdropSource() const { return backdropSource_; }

  // The surface in force: glass unless high contrast is on.
  bool isFrostedGlass() const { return glass_; }
  // The blurred backdrop of the last paint (null when there was none).
  const QImage& blurredBackdrop() const { return blurred_; }
  QString shownName() const;
  QString shownMajor() const;
  QString shownMail() const;
  bool isSpinnerShown() const;
  // The decoded student photo now shown (null: none, the name starts at the card's edge).
  QImage shownPhoto() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Decoration {
    qreal glass = 0;  // 1: the blur layer at full strength
    QColor top, bottom, border;
    qreal borderWidth = 1;
  };
  void render();
  Decoration targetDecoration() const;
  void retargetDecoration();
  void refreshBackdrop();
  void markBackdropDirty();

  QString assetsFolder_;
  UserProfileInputs inputs_;
  QLabel* name_;
  QWidget* photo_;
  ProgressSpinner* spinner_;
  QWidget* brandMark_;
  QWidget* brandLogo_;
  ProfileFieldRow* major_;
  ProfileFieldRow* mail_;
  QPointer<QWidget> backdropSource_;
  QList<QPointer<QWidget>> watched_;
  bool glass_ = true;
  bool backdropDirty_ = true;
  bool grabbing_ = false;
  QImage blurred_;
  QImage lastGrab_;
  QImage lastBlur_;
  QPoint lastOrigin_;
  Decoration from_, to_;
  qreal progress_ = 1;
  QVariantAnimation* animation_;
};

}  // namespace zota
