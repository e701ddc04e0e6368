// The course-platform avatar: the picture's preparation (sizes, orientation, refusals), the crop square's
// arithmetic and dialog, the upload's answers, and the settings row against the fake course platform over
// real HTTPS (the closed-site note, a failed then good load, a missing or broken picture, a whole update).
// Screenshots of the row and the dialog go to the build folder.
#include "app/lernio/screens/lernio_avatar_update_row.h"

#include "app/lernio/client/moodle_api_exception.h"
#include "app/lernio/client/moodle_client.h"
#include "app/lernio/course_data/lernio_avatar_update.h"
#include "app/lernio/screens/avatar_crop_dialog.h"
#include "app/lernio/screens/avatar_image_preparation.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/notices/toast.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "testing/avatar_test_images.h"
#include "testing/school_session_fixture.h"
#include "testing/scripted_file_selector.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QSlider>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;
using testing::waitUntil;
using testing::campus::CampusJson;
using testing::campus::CoursePlatformFault;

QString writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes) {
  const QString path = folder.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

// A picture with a red corner at its top left, a blue one at its top right.
QImage markedPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(0xe0, 0xe0, 0xe0));
  QPainter painter(&image);
  const int mark = qMax(4, qMin(width, height) / 8);
  painter.fillRect(0, 0, mark, mark, Qt::red);
  painter.fillRect(width - mark, 0, mark, mark, Qt::blue);
  return image;
}

bool near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) < 48 && std::abs(a.green() - b.green()) < 48 && std::abs(a.blue() - b.blue()) < 48;
}

TEST(AvatarImagePreparationTest, SizesAfterTheBound) {
  QTemporaryDir folder;
  struct Case {
    QSize picked;
    QSize prepared;
  };
  const Case cases[] = {
      {{4000, 3000}, {2048, 1536}},
      {{1500, 4000}, {768, 2048}},
      {{2048, 2048}, {2048, 2048}},
      {{3000, 3000}, {2048, 2048}},
      {{640, 480}, {640, 480}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(boundedAvatarSize(c.picked), c.prepared) << c.picked.width() << "x" << c.picked.height();
    const QString path = writeFile(folder, QStringLiteral("%1x%2.jpg").arg(c.picked.width()).arg(c.picked.height()),
                                   testing::encodedImage(markedPicture(c.picked.width(), c.picked.height()), "JPEG"));
    EXPECT_EQ(prepareAvatarImage(path).size(), c.prepared) << c.picked.width() << "x" << c.picked.height();
  }
}

TEST(AvatarImagePreparationTest, TheExifOrientationTurnsThePixels) {
  QTemporaryDir folder;
  const QImage source = markedPicture(400, 200);
  // 6: turned a quarter clockwise (the red corner goes to the top right); 8: anticlockwise (bottom left).
  const QImage six = prepareAvatarImage(writeFile(folder, QStringLiteral("six.jpg"), testing::jpegWithOrientation(source, 6)));
  ASSERT_EQ(six.size(), QSize(200, 400));
  EXPECT_TRUE(near(six.pixelColor(195, 5), Qt::red)) << six.pixelColor(195, 5).name().toStdString();
  EXPECT_TRUE(near(six.pixelColor(195, 395), Qt::blue));
  const QImage eight = prepareAvatarImage(writeFile(folder, QStringLiteral("eight.jpg"), testing::jpegWithOrientation(source, 8)));
  ASSERT_EQ(eight.size(), QSize(200, 400));
  EXPECT_TRUE(near(eight.pixelColor(5, 395), Qt::red)) << eight.pixelColor(5, 395).name().toStdString();
  EXPECT_TRUE(near(eight.pixelColor(5, 5), Qt::blue));
}

TEST(AvatarImagePreparationTest, RefusedFiles) {
  QTemporaryDir folder;
  const QByteArray png = testing::encodedImage(markedPicture(64, 64), "PNG");
  QByteArray big = testing::encodedImage(markedPicture(64, 64), "JPEG");
  big.append(QByteArray(25 * 1024 * 1024 - big.size(), '\0'));
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"a PNG whose header claims 8000 x 6000", testing::pngClaimingSize(8000, 6000)},
      {"a corrupt PNG", png.left(png.size() / 2) + QByteArray(64, 'x')},
      {"a 25 MiB file", big},
      {"no picture at all", QByteArray("%PDF-1.7\n")},
      {"an empty file", QByteArray()},
  };
  for (const Case& c : cases) {
    const QString path = writeFile(folder, QString::fromLatin1(c.what).replace(u' ', u'_'), c.bytes);
    EXPECT_THROW(prepareAvatarImage(path), FormatError) << c.what;
  }
  EXPECT_THROW(prepareAvatarImage(folder.filePath(QStringLiteral("gone.jpg"))), FormatError);
  // Refused by its header: no decoder would have finished this file.
  const QString claimed = writeFile(folder, QStringLiteral("claimed.png"), testing::pngClaimingSize(8000, 6000));
  QImageReader reader(claimed);
  EXPECT_EQ(reader.size(), QSize(8000, 6000));
  QElapsedTimer timer;
  timer.start();
  EXPECT_THROW(prepareAvatarImage(claimed), FormatError);
  EXPECT_LT(timer.elapsed(), 200);
  // Just under the pixel limit by its header, the decode runs (and fails on the missing pixels).
  EXPECT_THROW(prepareAvatarImage(writeFile(folder, QStringLiteral("under.png"), testing::pngClaimingSize(8000, 5000))),
               FormatError);
}

TEST(AvatarCropGeometryTest, SquareSideZoomAndEdges) {
  EXPECT_EQ(avatarCropViewport(120), 180);
  EXPECT_EQ(avatarCropViewport(280), 280);
  EXPECT_EQ(avatarCropViewport(1200), 360);
  const AvatarCropGeometry geometry{QSize(2048, 1536), 280};
  EXPECT_DOUBLE_EQ(geometry.coverScale(), 280.0 / 1536);
  const QPointF centred = geometry.centredOffset();
  EXPECT_NEAR(centred.x(), (280 - 2048 * 280.0 / 1536) / 2, 1e-9);
  EXPECT_EQ(centred.y(), 0);
  EXPECT_EQ(geometry.cropRect(1, centred), QRect(256, 0, 1536, 1536));
  EXPECT_EQ(geometry.cropRect(4, QPointF(0, 0)).width(), 384);
  // Dragged past the edges: the image edge stops at the square's edge.
  const qreal s = geometry.coverScale();
  EXPECT_EQ(geometry.clampOffset(QPointF(50, 50), s), QPointF(0, 0));
  const QPointF farOut = geometry.clampOffset(QPointF(-5000, -5000), s);
  EXPECT_NEAR(farOut.x(), 280 - 2048 * s, 1e-9);
  EXPECT_NEAR(farOut.y(), 0, 1e-9);
  EXPECT_EQ(geometry.cropRect(1, farOut), QRect(512, 0, 1536, 1536));
  const QPointF zoomed = geometry.clampOffset(QPointF(-5000, -5000), s * 4);
  EXPECT_EQ(geometry.cropRect(4, zoomed), QRect(2048 - 384, 1536 - 384, 384, 384));
}

class LernioAvatarTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    preferences = std::make_unique<PreferencesStore>(folder.filePath(QStringLiteral("preferences.json")));
  }
  void TearDown() override {
    delete navigator;
    AppTextScope::instance()->setApplicationAppText(AppText::chinese());
    applyApplicationTheme(lightThemeData());
    SchoolSessionFixture::TearDown();
  }
  void openNavigator(int width = 1280) {
    navigator = new Navigator();
    navigator->resize(width, 760);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    row = new LernioAvatarUpdate(*controller, {&picker, preferences.get(), nullptr, nullptr}, page);
    column->addWidget(row);
    column->addStretch(1);
    navigator->pushPage(page);
    navigator->show();
    settle();
  }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      QApplication::processEvents();
      flushPostFrameCallbacks();
    }
  }
  void pause(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
    settle();
  }
  bool visible(const char* name) const {
    auto* child = row->findChild<QWidget*>(QString::fromLatin1(name));
    return child && child->isVisibleTo(row);
  }
  QString shownToastText() const {
    const std::shared_ptr<ToastHandle> handle = activeToastOf(Overlay::rootOf(navigator));
    return handle && handle->entry && !handle->removed ? handle->entry->message() : QString();
  }
  AvatarCropDialog* cropDialog() const { return navigator->findChild<AvatarCropDialog*>(QStringLiteral("avatar-crop-dialog")); }
  QString uploadError(const QByteArray& jpeg) {
    try {
      runTask(updateLernioAvatar(*controller, jpeg), std::chrono::seconds(20));
    } catch (const MoodleApiException& error) {
      return error.text();
    }
    return QString();
  }
  QByteArray smallJpeg() const { return testing::encodedImage(markedPicture(512, 512), "JPEG"); }

  QTemporaryDir folder;
  std::unique_ptr<PreferencesStore> preferences;
  testing::ScriptedFileSelector picker;
  Navigator* navigator = nullptr;
  LernioAvatarUpdate* row = nullptr;
};

TEST_F(LernioAvatarTest, TheUploadReadsTheAnswerLoosely) {
  signIn();
  ASSERT_TRUE(hasLernioFunctions(*controller));
  EXPECT_EQ(uploadError(QByteArray()), QStringLiteral("头像图片过大"));
  EXPECT_EQ(uploadError(QByteArray(kAvatarJpegLimit + 1, 'j')), QStringLiteral("头像图片过大"));
  EXPECT_EQ(platform.requestCount(QStringLiteral("core_files_get_unused_draft_itemid")), 0);

  struct Case {
    const char* what;
    CampusJson answer;  // null: a Moodle exception
    QString error;      // empty: accepted
  };
  const Case cases[] = {
      {"success true", CampusJson{{"success", true}, {"warnings", CampusJson::array()}}, QString()},
      {"success \"1\"", CampusJson{{"success", "1"}, {"warnings", CampusJson::array()}}, QString()},
      {"no warnings member", CampusJson{{"success", 1}}, QString()},
      {"success false", CampusJson{{"success", false}, {"warnings", CampusJson::array()}}, QStringLiteral("Lernio未接受头像更新")},
      {"success \"0\"", CampusJson{{"success", "0"}}, QStringLiteral("Lernio未接受头像更新")},
      {"one warning", CampusJson{{"success", true}, {"warnings", CampusJson::array({{{"item", "user"}, {"warningcode", "1"}, {"message", "x"}}})}},
       QStringLiteral("头像更新未被Lernio完整接受")},
      {"an exception", nullptr, QStringLiteral("Sorry, but you do not currently have permissions to do that.")},
  };
  for (const Case& c : cases) {
    platform.setHandler(QStringLiteral("core_user_update_picture"), [&c](const testing::campus::FormFieldList& fields) -> CampusJson {
      EXPECT_TRUE(fields.contains({QStringLiteral("delete"), QStringLiteral("0")}));
      EXPECT_TRUE(fields.contains({QStringLiteral("userid"), QStringLiteral("0")}));
      if (c.answer.is_null()) {
        throw testing::campus::FakeCoursePlatformError{"required_capability_exception", "nopermissions",
                                                       "Sorry, but you do not currently have permissions to do that."};
      }
      return c.answer;
    });
    EXPECT_EQ(uploadError(smallJpeg()), c.error) << c.what;
    EXPECT_FALSE(isLernioAvatarUpdateRunning(*controller)) << c.what;
  }
  platform.setHandler(QStringLiteral("core_user_update_picture"), nullptr);

  // The fake keeps the picture: the profile now reads the uploaded bytes.
  const QByteArray jpeg = smallJpeg();
  EXPECT_EQ(uploadError(jpeg), QString());
  const LernioProfile profile = runTask(fetchLernioProfile(*controller));
  ASSERT_TRUE(profile.picture);
  EXPECT_EQ(*profile.picture, jpeg);

  // One upload per controller: a second one started while the first runs fails at once.
  QCoro::Task<void> first = updateLernioAvatar(*controller, jpeg);
  EXPECT_TRUE(isLernioAvatarUpdateRunning(*controller));
  EXPECT_EQ(uploadError(jpeg), QStringLiteral("头像正在更新"));
  runTask(std::move(first), std::chrono::seconds(20));
  EXPECT_FALSE(isLernioAvatarUpdateRunning(*controller));

  // The session changing under an upload drops its result.
  QCoro::Task<void> moved = updateLernioAvatar(*controller, jpeg);
  controller->moveGeneration();
  try {
    runTask(std::move(moved), std::chrono::seconds(20));
    ADD_FAILURE() << "an upload across a session change succeeded";
  } catch (const MoodleApiException& error) {
    EXPECT_EQ(error.text(), QStringLiteral("登录状态已变化，请重试。"));
  }
}

// An upload the site takes and never answers ends at the wait after sending; the next try then runs.
TEST_F(LernioAvatarTest, AStuckUploadEndsAtItsTimeLimitAndFreesTheNextTry) {
  headAfterSendLimit = std::chrono::milliseconds(600);
  controller = makeController();
  signIn();
  platform.faults().add(QStringLiteral("POST /webservice/upload.php"), testing::campus::CoursePlatformFault::hang());
  const QByteArray jpeg = smallJpeg();
  EXPECT_EQ(uploadError(jpeg), QStringLiteral("文件上传请求超时，请稍后重试。"));
  EXPECT_FALSE(isLernioAvatarUpdateRunning(*controller));
  EXPECT_EQ(uploadError(jpeg), QString());
  EXPECT_EQ(platform.requestCount(QStringLiteral("core_user_update_picture")), 1);
}

TEST_F(LernioAvatarTest, WithoutUploadsTheRowShowsTheNoteAndATapOnlyToasts) {
  platform.setSiteMember(QStringLiteral("uploadfiles"), 0);
  signIn();
  openNavigator();
  EXPECT_FALSE(hasLernioFunctions(*controller));
  ASSERT_TRUE(waitUntil([&] { return row->profile().has_value(); }));
  settle();
  EXPECT_TRUE(visible("lernio-avatar-closed"));
  runTask(row->pickAndUpdateAvatar());
  EXPECT_EQ(shownToastText(), QStringLiteral("学校当前未开放头像修改"));
  EXPECT_EQ(picker.openCalls, 0);
  EXPECT_FALSE(row->isBusy());
}

TEST_F(LernioAvatarTest, AFailedLoadShowsTheRetryButtonUntilALoadSucceeds) {
  signIn();
  platform.faults().add(QStringLiteral("core_webservice_get_site_info"), CoursePlatformFault::of(CoursePlatformFault::Kind::scalar), 4);
  openNavigator();
  ASSERT_TRUE(waitUntil([&] { return row->loadError().has_value(); }, std::chrono::seconds(20)));
  settle();
  EXPECT_TRUE(visible("lernio-avatar-retry"));
  EXPECT_FALSE(row->profile());
  // Before any load the subtitle is the login's name.
  EXPECT_FALSE(controller->loginResult()->displayName.isEmpty());
  platform.faults().clear();
  row->findChild<ZotaButton*>(QStringLiteral("lernio-avatar-retry"))->click();
  ASSERT_TRUE(waitUntil([&] { return row->profile().has_value(); }, std::chrono::seconds(20)));
  settle();
  EXPECT_FALSE(row->loadError());
  EXPECT_FALSE(visible("lernio-avatar-retry"));
  EXPECT_TRUE(row->showsLoadedPicture());
  EXPECT_FALSE(visible("lernio-avatar-public"));
}

TEST_F(LernioAvatarTest, NoPictureOrOneThatIsNotAnImageShowsThePublicAvatar) {
  struct Case {
    const char* what;
    std::function<void(testing::TestSessionController&)> arrange;
  };
  const Case cases[] = {
      {"no userpictureurl", [](testing::TestSessionController& session) {
         // delete=1 takes the picture away.
         runTask(moodle_calls::callObject(session.moodleClient(), QStringLiteral("core_user_update_picture"),
                                          Json{{"draftitemid", 0}, {"delete", 1}, {"userid", 0}},
                                          session.loginResult()->token));
       }},
      {"a picture that is text", [this](testing::TestSessionController&) {
         platform.putCourseFile(QStringLiteral("/pluginfile.php/5/user/icon/boost/f1"), QByteArray("not a picture"), "image/png");
       }},
  };
  signIn();
  for (const Case& c : cases) {
    c.arrange(*controller);
    openNavigator();
    ASSERT_TRUE(waitUntil([&] { return row->profile().has_value(); }, std::chrono::seconds(20))) << c.what;
    settle();
    EXPECT_FALSE(row->showsLoadedPicture()) << c.what;
    EXPECT_TRUE(visible("lernio-avatar-public")) << c.what;
    EXPECT_FALSE(visible("lernio-avatar-picture")) << c.what;
    ASSERT_TRUE(waitUntil([&] { return row->publicAvatar()->seed().has_value(); })) << c.what;
    delete navigator;
    navigator = nullptr;
  }
}

TEST_F(LernioAvatarTest, APickedPhotoIsCroppedUploadedAndShownAfterTheReload) {
  signIn();
  openNavigator();
  ASSERT_TRUE(waitUntil([&] { return row->profile().has_value(); }, std::chrono::seconds(20)));
  const QImage before = row->findChild<LernioAvatarPicture*>()->picture();

  // Cancelled pick, then a closed dialog: nothing sent, nothing said.
  picker.nextOpenPaths.reset();
  runTask(row->pickAndUpdateAvatar());
  EXPECT_FALSE(row->isBusy());
  EXPECT_EQ(shownToastText(), QString());
  picker.nextOpenPaths = QStringList{writeFile(folder, QStringLiteral("photo.jpg"),
                                               testing::jpegWithOrientation(markedPicture(4000, 3000), 6))};
  QCoro::Task<void> closing = row->pickAndUpdateAvatar();
  EXPECT_TRUE(row->isBusy());
  ASSERT_TRUE(waitUntil([&] { return cropDialog() != nullptr; }, std::chrono::seconds(20)));
  settle();
  // Turned by its orientation, then bounded: 3000 x 4000 → 1536 x 2048.
  EXPECT_EQ(cropDialog()->square()->geometry().imageSize, QSize(1536, 2048));
  pause(std::chrono::milliseconds(400));  // the modal takes taps once it is in
  cropDialog()->findChild<QAbstractButton*>(QStringLiteral("avatar-crop-close"))->click();
  runTask(std::move(closing), std::chrono::seconds(20));
  EXPECT_FALSE(row->isBusy());
  EXPECT_EQ(shownToastText(), QString());
  EXPECT_EQ(platform.requestCount(QStringLiteral("core_user_update_picture")), 0);

  QCoro::Task<void> updating = row->pickAndUpdateAvatar();
  ASSERT_TRUE(waitUntil([&] { return cropDialog() != nullptr; }, std::chrono::seconds(20)));
  settle();
  pause(std::chrono::milliseconds(400));
  AvatarCropDialog* dialog = cropDialog();
  dialog->slider()->setValue(300);  // zoom 4
  EXPECT_DOUBLE_EQ(dialog->square()->scale(), 4);
  const QRect cut = dialog->square()->geometry().cropRect(4, dialog->square()->offset());
  EXPECT_EQ(cut.width(), qRound(dialog->square()->geometry().viewport / (dialog->square()->geometry().coverScale() * 4)));
  dialog->findChild<ZotaButton*>(QStringLiteral("avatar-crop-use"))->click();
  runTask(std::move(updating), std::chrono::seconds(30));
  EXPECT_FALSE(row->isBusy());
  EXPECT_EQ(shownToastText(), QStringLiteral("Lernio头像已更新"));
  EXPECT_EQ(platform.requestCount(QStringLiteral("core_user_update_picture")), 1);
  ASSERT_TRUE(row->showsLoadedPicture());
  const QImage after = row->findChild<LernioAvatarPicture*>()->picture();
  EXPECT_EQ(after.size(), QSize(512, 512));
  EXPECT_NE(after, before);
}

TEST_F(LernioAvatarTest, TheCropDialogZoomsAboutTheCentreAndCutsFromTheFullPicture) {
  signIn();
  openNavigator();
  const QImage image = markedPicture(2048, 1536);
  QCoro::Task<std::optional<QByteArray>> showing = AvatarCropDialog::show(row, image);
  ASSERT_TRUE(waitUntil([&] { return cropDialog() != nullptr; }));
  settle();
  AvatarCropSquare* square = cropDialog()->square();
  const qreal viewport = square->geometry().viewport;
  EXPECT_GE(viewport, 180);
  EXPECT_LE(viewport, 360);
  // The image point under the centre stays there while the slider zooms.
  auto centrePoint = [&] { return (QPointF(viewport / 2, viewport / 2) - square->offset()) / (square->geometry().coverScale() * square->scale()); };
  const QPointF centre = centrePoint();
  cropDialog()->slider()->setValue(100);
  EXPECT_DOUBLE_EQ(square->scale(), 2);
  EXPECT_NEAR((centrePoint() - centre).manhattanLength(), 0, 1e-6);
  // A drag far down to the right stops at the top left corner.
  square->beginGesture(QPointF(10, 10));
  square->updateGesture(1, QPointF(5000, 5000));
  EXPECT_EQ(square->offset(), QPointF(0, 0));
  cropDialog()->use();
  const std::optional<QByteArray> bytes = runTask(std::move(showing));
  ASSERT_TRUE(bytes);
  const QImage cut = QImage::fromData(*bytes, "JPEG");
  EXPECT_EQ(cut.size(), QSize(512, 512));
  EXPECT_TRUE(near(cut.pixelColor(10, 10), Qt::red)) << cut.pixelColor(10, 10).name().toStdString();
  // Narrow and wide windows: the square is 180 and 360 px, a new side resetting the zoom.
  AvatarCropSquare alone(image, image);
  alone.layOutFor(280);
  alone.setZoom(3);
  alone.layOutFor(100);
  EXPECT_EQ(alone.geometry().viewport, 180);
  EXPECT_EQ(alone.scale(), 1);
  EXPECT_EQ(alone.offset(), alone.geometry().centredOffset());
  alone.layOutFor(900);
  EXPECT_EQ(alone.geometry().viewport, 360);
}

TEST_F(LernioAvatarTest, Screenshots) {
  const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(shots);
  signIn();
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    const char* theme = dark ? "dark" : "light";
    for (const int width : {1280, 600}) {
      // The picture, the public avatar with the note, and the failed load.
      platform.setSiteMember(QStringLiteral("uploadfiles"), 1);
      platform.faults().clear();
      openNavigator(width);
      ASSERT_TRUE(waitUntil([&] { return row->profile().has_value(); }, std::chrono::seconds(20)));
      settle();
      navigator->grab().save(shots + QStringLiteral("/lernio_avatar_row_picture_%1_%2.png").arg(theme).arg(width));

      QCoro::Task<std::optional<QByteArray>> showing = AvatarCropDialog::show(row, testing::landscapePicture(2048, 1536));
      ASSERT_TRUE(waitUntil([&] { return cropDialog() != nullptr; }));
      settle();
      pause(std::chrono::milliseconds(400));
      navigator->grab().save(shots + QStringLiteral("/lernio_avatar_crop_%1_%2.png").arg(theme).arg(width));
      cropDialog()->findChild<QAbstractButton*>(QStringLiteral("avatar-crop-close"))->click();
      EXPECT_FALSE(runTask(std::move(showing)));
      delete navigator;
      navigator = nullptr;

      platform.setSiteMember(QStringLiteral("uploadfiles"), 0);
      signIn();
      platform.faults().add(QStringLiteral("core_webservice_get_site_info"), CoursePlatformFault::of(CoursePlatformFault::Kind::scalar), 4);
      openNavigator(width);
      ASSERT_TRUE(waitUntil([&] { return row->loadError().has_value(); }, std::chrono::seconds(20)));
      ASSERT_TRUE(waitUntil([&] { return row->publicAvatar()->seed().has_value(); }));
      settle();
      navigator->grab().save(shots + QStringLiteral("/lernio_avatar_row_note_error_%1_%2.png").arg(theme).arg(width));
      delete navigator;
      navigator = nullptr;
      platform.setSiteMember(QStringLiteral("uploadfiles"), 1);
      platform.faults().clear();
      signIn();
    }
  }
}

}  // namespace
}  // namespace zota
