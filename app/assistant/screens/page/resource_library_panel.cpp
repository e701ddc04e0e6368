#include "app/assistant/screens/page/resource_library_panel.h"

#include "app/assistant/resources/assistant_resource_library.h"
#include "app/assistant/screens/assistant_chat_cards.h"
#include "app/assistant/screens/assistant_page_state.h"
#include "app/assistant/screens/assistant_page_theme.h"
#include "app/assistant/screens/page/assistant_panel_body.h"
#include "app/base/errors.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace zota {

ResourceLibraryPanel::ResourceLibraryPanel(AssistantResourceLibrary* library, AssistantPageState* state, bool pickMode,
                                           ZotaAdaptiveModalPresentation presentation, QWidget* parent)
    : QWidget(parent), library_(library), state_(state), pickMode_(pickMode) {
  setObjectName(QStringLiteral("assistant-resource-library-panel"));
  count_ = new QLabel;
  count_->setObjectName(QStringLiteral("assistant-resource-library-count"));
  count_->setStyleSheet(QStringLiteral("color: %1;").arg(assistantCssColor(appThemeTokensOf(parent ? parent : this).textTertiary)));
  body_ = new QWidget;
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  bodyLayout_->setSpacing(0);

  TitledModalBodyOptions options;
  options.presentation = presentation;
  options.title = QStringLiteral("资源库");
  options.trailing = count_;
  options.body = body_;
  options.bodyPadding = QMargins(4, 4, 4, 8);
  layOutAssistantPanel(this, options, 680, 0.68);

  if (library_) connect(library_, &AssistantResourceLibrary::changed, this, &ResourceLibraryPanel::rebuild);
  rebuild();
}

QString ResourceLibraryPanel::countText() const { return count_->text(); }

void ResourceLibraryPanel::rebuild() {
  const QList<AssistantResource> resources = library_ ? library_->resources() : QList<AssistantResource>{};
  count_->setText(translateAppText(this, QString::number(resources.size()) + QStringLiteral(" 项")));
  while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (library_ && library_->isLoading()) {
    auto* spinner = new CenteredSpinner(body_);
    spinner->setObjectName(QStringLiteral("assistant-resource-library-loading"));
    bodyLayout_->addWidget(spinner, 1);
    return;
  }
  if (resources.isEmpty()) {
    bodyLayout_->addWidget(new ResourceLibraryEmptyView(library_ ? library_->error() : std::nullopt, body_), 1);
    return;
  }
  const AssistantPanelList made = makeAssistantPanelList(body_, QStringLiteral("assistant-resource-library-list"));
  QWidget* list = made.list;
  QVBoxLayout* column = made.column;
  const AppThemeTokens tokens = appThemeTokensOf(this);
  for (qsizetype i = 0; i < resources.size(); ++i) {
    if (i > 0) {
      auto* divider = new QFrame(list);
      divider->setFixedHeight(1);
      divider->setStyleSheet(QStringLiteral("background: %1; margin-left: 68px;").arg(assistantCssColor(tokens.border)));
      column->addWidget(divider);
    }
    QWidget* tile = buildResourceLibraryTile(resources[i], list);
    tile->setObjectName(QStringLiteral("assistant-resource-") + QString::number(i));
    column->addWidget(tile);
  }
  column->addStretch(1);
  bodyLayout_->addWidget(made.scroll, 1);
}

QWidget* ResourceLibraryPanel::buildResourceLibraryTile(const AssistantResource& resource, QWidget* parent) {
  auto* tile = new ResourceLibraryTile(resource, pickMode_, parent);
  if (pickMode_) {
    connect(tile, &ResourceLibraryTile::tapped, this, [this, resource] { pickResourceFromPanel(resource); });
    connect(tile, &ResourceLibraryTile::addRequested, this, [this, resource] { pickResourceFromPanel(resource); });
    return tile;
  }
  const auto preview = [this, resource] {
    if (state_) startDetached(state_->openLibraryResource(resource));
  };
  connect(tile, &ResourceLibraryTile::tapped, this, preview);
  connect(tile, &ResourceLibraryTile::openRequested, this, preview);
  connect(tile, &ResourceLibraryTile::deleteRequested, this, [this, resource] {
    if (state_) startDetached(state_->confirmDeleteResource(resource));
  });
  return tile;
}

void ResourceLibraryPanel::pickResourceFromPanel(const AssistantResource& resource) {
  if (!pickMode_) return;
  if (onPicked) {
    onPicked(resource);
    return;
  }
  if (Route* route = Route::of(this)) route->close(true);
}

QCoro::Task<std::optional<AssistantResource>> openResourceLibrary(QWidget* context, AssistantResourceLibrary* library,
                                                                  AssistantPageState* state, bool pickMode) {
  ZotaAdaptiveModalOptions options;
  options.frameKey = QStringLiteral("assistant-resource-library-modal");
  options.semanticTitle = translateAppText(context, QStringLiteral("资源库"));
  options.maxWidth = 760;
  options.maxHeight = 680;
  // The panel is gone by the time the route completes: it leaves its pick here.
  auto picked = std::make_shared<std::optional<AssistantResource>>();
  const QPointer<AssistantResourceLibrary> source(library);
  const QPointer<AssistantPageState> page(state);
  Route* route = nullptr;
  try {
    route = showZotaAdaptiveModal(
        [source, page, pickMode, picked](QWidget* modalContext, ZotaAdaptiveModalPresentation presentation) -> QWidget* {
          auto* panel = new ResourceLibraryPanel(source, page, pickMode, presentation, modalContext);
          panel->onPicked = [panel, picked](const AssistantResource& resource) {
            *picked = resource;
            if (Route* own = Route::of(panel)) own->close(true);
          };
          return panel;
        },
        context, options);
  } catch (const StateError&) {
    co_return std::nullopt;  // no navigator above the context
  }
  QCoro::Task<QVariant> waiting = route->result();
  const QVariant result = co_await std::move(waiting);
  if (!pickMode || !result.isValid()) co_return std::nullopt;
  co_return *picked;
}

}  // namespace zota

#include "moc_resource_library_panel.cpp"
