#pragma once

#include <QString>

class QAction;
class QMenu;
class QWidget;

namespace platform {

// Replaces the texts of a widget tree by their translations, in place
// (see localize(const QString&)): window titles, tool tips, button, label and
// group titles, line-edit placeholders (and their text), combo-box items,
// tab titles and tips, table and tree headers, toolbars, menus and actions,
// walking down to every child. Image-only buttons keep their (empty) titles.
// Each object is localised once per call, even when reached twice. Texts are
// looked up in the default table unless one is named. Main thread only.
void localize(QWidget* widget, const QString& table = {});
void localize(QMenu* menu, const QString& table = {});
void localize(QAction* action, const QString& table = {});

}  // namespace platform
