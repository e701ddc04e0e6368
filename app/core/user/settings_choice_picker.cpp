#include "app/core/user/settings_choice_picker.h"

#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/titled_modal_body.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/translated_text.h"

#include <QVBoxLayout>

namespace zota {

Route* showSettingsChoicePicker(QWidget* context, const SettingsChoicePicker& picker) {
  ZotaAdaptiveModalOptions options;
  options.semanticTitle = translateAppText(context, picker.title);
  options.sheetBackgroundColor = QColor(Qt::transparent);
  options.maxWidth = 420;
  options.maxHeight = picker.maxHeight;
  options.frameKey = picker.frameKey;
  return showZotaAdaptiveModal(
      [picker](QWidget*, ZotaAdaptiveModalPresentation presentation) -> QWidget* {
        auto* list = new QWidget;
        auto* column = new QVBoxLayout(list);
        // In the dialog the last row would cover the surface's rounded bottom corners.
        column->setContentsMargins(0, 0, 0, presentation == ZotaAdaptiveModalPresentation::dialog ? 12 : 0);
        column->setSpacing(0);
        for (const SettingsChoice& choice : picker.choices) {
          auto* tile = new ChoiceOptionTile(picker.keyPrefix + QString::number(choice.value), choice.value,
                                            choice.value == picker.selected, choice.label);
          QObject::connect(tile, &ChoiceOptionTile::chosen, tile, [tile](const QVariant& value) {
            if (Route* route = Route::of(tile)) route->close(value);
          });
          column->addWidget(tile);
        }
        TitledModalBodyOptions body;
        body.presentation = presentation;
        body.title = picker.title;
        body.titleStyle = qMakePair(qreal(17), 500);
        body.body = list;
        body.bodyPadding = QMargins();
        return new TitledModalBody(std::move(body));
      },
      context, options);
}

}  // namespace zota
