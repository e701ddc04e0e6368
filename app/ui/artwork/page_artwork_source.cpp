/*
 * Keeps the process-wide artwork source and supplies one without pictures while none is installed.
 */
#include "app/ui/artwork/page_artwork_source.h"

#include <QPointer>

namespace zota {
namespace {

class NoPageArtwork final : public PageArtworkSource {
 public:
  std::optional<double> opacity(const QString&) const override { return std::nullopt; }
  // The default ArtworkPicture has a null image and is marked as a fallback.
  ArtworkPicture picture(const QString&) override { return {}; }
  void startArtworkInBackground() override {}
};

QPointer<PageArtworkSource>& installedArtworkSource() {
  // A QPointer does not own the source and turns null when it is destroyed, after which
  // defaultPageArtworkSource hands out the empty one.
  static QPointer<PageArtworkSource> source;
  return source;
}

}  // namespace

PageArtworkSource& defaultPageArtworkSource() {
  if (PageArtworkSource* source = installedArtworkSource()) return *source;
  static NoPageArtwork none;
  return none;
}

void setDefaultPageArtworkSource(PageArtworkSource* source) { installedArtworkSource() = source; }

}  // namespace zota

#include "moc_page_artwork_source.cpp"
