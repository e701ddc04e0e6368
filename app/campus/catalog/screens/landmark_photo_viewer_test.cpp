#include "app/campus/catalog/screens/landmark_photo_viewer.h"

#include "app/campus/catalog/screens/catalog_screens_test_support.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/notices/toast.h"

#include <QApplication>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::waitUntil;

LandmarkPhoto photoWith(QString id, QString source = {}, QString author = {}, QString license = {}, QString url = {}) {
  LandmarkPhoto photo;
  photo.id = std::move(id);
  photo.source = std::move(source);
  photo.author = std::move(author);
  photo.license = std::move(license);
  photo.sourceUrl = std::move(url);
  return photo;
}

QList<LandmarkPhoto> numberedPhotos(int count) {
  QList<LandmarkPhoto> photos;
  for (int index = 0; index < count; ++index) photos << photoWith(QStringLiteral("p%1").arg(index));
  return photos;
}

TEST(LandmarkPhotoViewerRules, TheInitialIndexIsThePhotoOfTheIdWithinTheListAndAThousand) {
  const QList<LandmarkPhoto> three = numberedPhotos(3);
  const QList<LandmarkPhoto> many = numberedPhotos(1500);
  const struct {
    const char* name;
    const QList<LandmarkPhoto>* photos;
    std::optional<QString> id;
    int expected;
  } cases[] = {
      {"none", &three, std::nullopt, 0},
      {"an unknown id", &three, QStringLiteral("elsewhere"), 0},
      {"the last", &three, QStringLiteral("p2"), 2},
      {"beyond a thousand", &many, QStringLiteral("p1400"), 1000},
      {"within a thousand", &many, QStringLiteral("p999"), 999},
  };
  for (const auto& item : cases) EXPECT_EQ(initialPhotoIndex(*item.photos, item.id), item.expected) << item.name;
  EXPECT_EQ(initialPhotoIndex({}, QStringLiteral("p0")), 0);
}

TEST(LandmarkPhotoViewerRules, CreditsJoinWhatIsThere) {
  EXPECT_EQ(landmarkPhotoCredits(photoWith("a", "校园摄影社", "王同学", "CC BY 4.0")), QStringLiteral("校园摄影社 · 王同学 · CC BY 4.0"));
  EXPECT_EQ(landmarkPhotoCredits(photoWith("a", {}, "王同学")), QStringLiteral("王同学"));
  EXPECT_EQ(landmarkPhotoCredits(photoWith("a", " ", {}, {})), QString());
}

TEST(LandmarkPhotoViewerRules, OnlyHttpsSourcesWithAHostAndNoUserInfoOpen) {
  const struct {
    QString url;
    bool opens;
  } cases[] = {
      {"https://www.zota.edu.cn/library/", true},
      {"http://www.zota.edu.cn/library/", false},
      {"https://user:secret@www.zota.edu.cn/", false},
      {"", false},
      {"https:///no-host", false},
      {"javascript:alert(1)", false},
  };
  for (const auto& item : cases) EXPECT_EQ(openableSourceUrl(item.url).has_value(), item.opens) << item.url.toStdString();
}

class LandmarkPhotoViewerTest : public ::testing::Test, public testing::CatalogScreensFixture {
 protected:
  std::unique_ptr<LandmarkPhotoViewer> openViewer(QList<LandmarkPhoto> photos, int width,
                                                  std::optional<QString> first = std::nullopt) {
    LandmarkPhotoViewer::Options options;
    options.service = service;
    options.photos = std::move(photos);
    options.title = QStringLiteral("中心图书馆");
    options.defaultLanguage = QStringLiteral("zh-Hans");
    options.initialPhotoId = std::move(first);
    options.opener = [this](const QUrl& url) {
      opened << url.toString();
      return openerAnswers;
    };
    auto viewer = std::make_unique<LandmarkPhotoViewer>(std::move(options));
    viewer->resize(width, 700);
    viewer->show();
    QApplication::processEvents();
    return viewer;
  }

  void SetUp() override {
    service = loadedService();
    library = service->catalog()->landmarkById(QStringLiteral("central-library"))->photos;
  }

  static QString counterOf(const LandmarkPhotoViewer& viewer) {
    return viewer.findChild<ToneText*>(QStringLiteral("landmark-photo-counter"))->sourceText();
  }

  CampusCatalogService* service = nullptr;
  QList<LandmarkPhoto> library;
  QStringList opened;
  bool openerAnswers = true;
};

TEST_F(LandmarkPhotoViewerTest, ArrowsAndKeysPageThroughThePhotosWithTheCounter) {
  ASSERT_EQ(library.size(), 5);
  auto viewer = openViewer(library, 1280, library[1].id);
  EXPECT_EQ(viewer->index(), 1);
  EXPECT_EQ(counterOf(*viewer), QStringLiteral("2 / 5"));
  auto* previous = viewer->findChild<KitIconButton*>(QStringLiteral("landmark-photo-previous"));
  auto* next = viewer->findChild<KitIconButton*>(QStringLiteral("landmark-photo-next"));
  ASSERT_TRUE(previous->isVisible() && next->isVisible());
  previous->click();
  EXPECT_EQ(viewer->index(), 0);
  EXPECT_FALSE(previous->isEnabled());
  QTest::keyClick(viewer.get(), Qt::Key_Right);
  QTest::keyClick(viewer.get(), Qt::Key_Right);
  EXPECT_EQ(counterOf(*viewer), QStringLiteral("3 / 5"));
  viewer->showPhoto(4);
  EXPECT_FALSE(next->isEnabled());
  QTest::keyClick(viewer.get(), Qt::Key_Right);
  EXPECT_EQ(viewer->index(), 4);

  viewer->resize(600, 700);
  QApplication::processEvents();
  EXPECT_FALSE(previous->isVisible());
  EXPECT_FALSE(next->isVisible());
  EXPECT_EQ(counterOf(*viewer), QStringLiteral("5 / 5"));
  // A sideways drag of an unzoomed photo goes to the previous one.
  emit viewer->pageAt(4)->swiped(-1);
  EXPECT_EQ(viewer->index(), 3);
}

TEST_F(LandmarkPhotoViewerTest, CreditsAndNotesFollowThePhotoAndTheSourceOpensOnlyWhenAllowed) {
  auto viewer = openViewer(library, 1280);
  auto* panel = viewer->findChild<QWidget*>(QStringLiteral("landmark-photo-bottom-panel"));
  auto* credits = viewer->findChild<ZotaButton*>(QStringLiteral("landmark-photo-source"));
  auto* note = viewer->findChild<ToneText*>(QStringLiteral("landmark-photo-note"));
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(credits->labelSource(), QStringLiteral("ZOTA 校园摄影社 · 演示数据 · CC BY 4.0"));
  EXPECT_TRUE(credits->isEnabled());
  EXPECT_EQ(note->sourceText(), QStringLiteral("中心图书馆南立面，2026 年秋。"));
  EXPECT_LE(panel->height(), viewer->height() / 4);
  credits->click();
  EXPECT_EQ(opened, QStringList{QStringLiteral("https://www.zota.edu.cn/library/")});

  viewer->showNext();  // no credits, no note: no panel
  EXPECT_FALSE(panel->isVisible());
  viewer->showNext();  // the author alone
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(credits->labelSource(), QStringLiteral("演示数据"));
  EXPECT_FALSE(credits->isEnabled());  // no source URL
  EXPECT_FALSE(note->isVisible());
  EXPECT_EQ(viewer->openPhotoSource(), LandmarkPhotoViewer::SourceOpening::ignored);

  viewer->showPhoto(0);
  openerAnswers = false;
  EXPECT_EQ(viewer->openPhotoSource(), LandmarkPhotoViewer::SourceOpening::failed);
}

TEST_F(LandmarkPhotoViewerTest, ACorruptPhotoOffersRetryAndOnePhotoReadsOneOfOne) {
  auto viewer = openViewer(library, 1280, library[4].id);
  LandmarkPhotoImage* image = viewer->pageAt(4)->image();
  ASSERT_TRUE(waitUntil([&] { return image->state() == LandmarkPhotoState::failed; }));
  EXPECT_TRUE(image->retryButton()->isVisible());
  EXPECT_EQ(image->options().fit, LandmarkPhotoFit::contain);
  EXPECT_TRUE(image->options().full);
  EXPECT_EQ(image->options().label, QStringLiteral("中心图书馆 5/5"));

  auto single = openViewer({library[0]}, 1280);
  EXPECT_EQ(counterOf(*single), QStringLiteral("1 / 1"));
  EXPECT_FALSE(single->findChild<KitIconButton*>(QStringLiteral("landmark-photo-previous"))->isEnabled());
  EXPECT_FALSE(single->findChild<KitIconButton*>(QStringLiteral("landmark-photo-next"))->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return single->pageAt(0)->image()->state() == LandmarkPhotoState::shown; }));
}

TEST_F(LandmarkPhotoViewerTest, AThousandAndMorePhotosKeepOnlyTheShownPagesAndTheirNeighbours) {
  QList<LandmarkPhoto> many;
  for (int index = 0; index < 1500; ++index) many << library[index % 4];
  auto viewer = openViewer(many, 1280, QString());
  EXPECT_EQ(counterOf(*viewer), QStringLiteral("1 / 1500"));
  EXPECT_EQ(viewer->madePageCount(), 2);
  viewer->showPhoto(1200);
  EXPECT_EQ(viewer->madePageCount(), 3);
  EXPECT_EQ(counterOf(*viewer), QStringLiteral("1201 / 1500"));
  viewer->showPhoto(5000);
  EXPECT_EQ(viewer->index(), 1499);
  EXPECT_EQ(viewer->madePageCount(), 2);
}

TEST(LandmarkPhotoZoom, ZoomStaysWithinOneToFourAndKeepsThePointUnderThePointer) {
  auto* image = new LandmarkPhotoImage({});
  LandmarkPhotoZoomArea area(image);
  area.resize(400, 300);
  area.zoomAt(2, QPointF(100, 100));
  EXPECT_DOUBLE_EQ(area.zoom(), 2);
  EXPECT_EQ(image->geometry(), QRect(-100, -100, 800, 600));
  area.zoomAt(9, QPointF(0, 0));
  EXPECT_DOUBLE_EQ(area.zoom(), 4);
  area.zoomAt(0.1, QPointF(0, 0));
  EXPECT_DOUBLE_EQ(area.zoom(), 1);
  EXPECT_EQ(image->geometry(), QRect(0, 0, 400, 300));
}

}  // namespace
}  // namespace zota
