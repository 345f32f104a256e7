#pragma once

#include <QWidget>

namespace vellumo {

// The dashed frame over the support form while files are dragged over it.
// It takes no mouse or drag events: they reach the form below.
class SupportDropHighlight : public QWidget {
    Q_OBJECT
public:
    explicit SupportDropHighlight(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vellumo
