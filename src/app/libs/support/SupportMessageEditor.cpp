/*
 * A plain text edit whose preferred and minimum heights are one constant, its width Qt's own.
 */
#include "app/libs/support/SupportMessageEditor.h"

namespace vellumo {

SupportMessageEditor::SupportMessageEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setMinimumHeight(kMinimumHeight);
}

QSize SupportMessageEditor::sizeHint() const { return {QPlainTextEdit::sizeHint().width(), kMinimumHeight}; }

}  // namespace vellumo
