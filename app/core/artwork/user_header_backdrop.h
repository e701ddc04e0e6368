// The artwork layer behind the header of the user tab's page: the "user" slot at full opacity.
#pragma once

#include "app/core/artwork/page_backdrop_service.h"
#include "app/ui/artwork/page_backdrop.h"

namespace zota {

class UserHeaderBackdrop : public PageBackdrop {
 public:
  explicit UserHeaderBackdrop(Qt::Alignment alignment, QWidget* parent = nullptr)
      : PageBackdrop(QStringLiteral("user"), alignment, 1.0, PageBackdropService::instance(), parent) {}
  UserHeaderBackdrop(Qt::Alignment alignment, PageBackdropService& service, QWidget* parent = nullptr)
      : PageBackdrop(QStringLiteral("user"), alignment, 1.0, service, parent) {}
};

}  // namespace zota
