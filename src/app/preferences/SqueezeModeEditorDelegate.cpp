/*
 * Chooses the cell editor by column: a spin box with the kit's limits for dpi and quality, the
 * standard Qt editor for the rest. The limits are the constants that SqueezeMode clamps with, so a
 * number accepted here is not changed afterwards.
 */
#include "app/preferences/SqueezeModeEditorDelegate.h"

#include <QSpinBox>

#include "app/preferences/SqueezeModesModel.h"
#include "kits/vellumokit/squeeze/ZedodAZASqueezeMode.h"

namespace vellumo {

QWidget* SqueezeModeEditorDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                                 const QModelIndex& index) const {
    using vellumokit::ZedodAZASqueezeMode;
    if (index.column() == SqueezeModesModel::dpi || index.column() == SqueezeModesModel::quality) {
        auto* spin = new QSpinBox(parent);
        // The cell already draws a border around the editor.
        spin->setFrame(false);
        if (index.column() == SqueezeModesModel::dpi) {
            spin->setRange(ZedodAZASqueezeMode::kMinDpi, ZedodAZASqueezeMode::kMaxDpi);
        } else {
            spin->setRange(ZedodAZASqueezeMode::kMinQuality, ZedodAZASqueezeMode::kMaxQuality);
        }
        return spin;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
}

}  // namespace vellumo
