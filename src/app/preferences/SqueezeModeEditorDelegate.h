#pragma once

#include <QStyledItemDelegate>

namespace vellumo {

// Editors of the squeeze-mode table: the numbers are typed into spin boxes
// that keep them in the ranges a squeeze can use.
class SqueezeModeEditorDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace vellumo
