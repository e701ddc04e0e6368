// How the settings page groups its rows: one rounded card per group, at most 760 px wide and centred.
#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace zota {

inline constexpr int kSettingsGroupMaxWidth = 760;

// The rows in one rounded group box, clipped to its corners (object name `key` when given).
QWidget* makeSettingsGroupCard(const QList<QWidget*>& rows, const QString& key = {});
// The card limited to 760 px and centred in a row of its own.
QWidget* centeredSettingsGroup(QWidget* card);

}  // namespace zota
