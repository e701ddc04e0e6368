#include "app/ui/text/app_enumerations.h"

namespace zota {
namespace {

constexpr std::array<std::string_view, enumValueCount<HomeServiceCard>()> kHomeServiceCardWireNames = {
    "campus_directory", "portal",          "lernio",     "campus_landmarks", "campus_navigation",
    "official_map",     "mis",             "public_directory", "academic_calendar", "grade_report",
    "leave_application", "check_in",      "ecard",      "pelkan",
};

}  // namespace

QString homeServiceCardWireName(HomeServiceCard card) {
  const auto name = kHomeServiceCardWireNames.at(std::size_t(card));
  return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

std::optional<HomeServiceCard> homeServiceCardFromWireName(QStringView wireName) {
  for (std::size_t i = 0; i < kHomeServiceCardWireNames.size(); ++i) {
    const auto candidate = kHomeServiceCardWireNames[i];
    if (wireName == QLatin1String(candidate.data(), qsizetype(candidate.size()))) return HomeServiceCard(i);
  }
  return std::nullopt;
}

}  // namespace zota
