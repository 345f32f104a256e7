#pragma once

#include <QPlainTextEdit>

namespace vellumo {

// The form's message field. It asks for no more than its least height, so
// the form at its usual size needs no scrolling, and grows into the room
// that is left.
class SupportMessageEditor : public QPlainTextEdit {
public:
    static constexpr int kMinimumHeight = 120;

    explicit SupportMessageEditor(QWidget* parent = nullptr);
    QSize sizeHint() const override;
};

}  // namespace vellumo
