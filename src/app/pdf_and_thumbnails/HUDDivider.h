#pragma once

#include <QWidget>

namespace vellumo {

// The vertical separator between groups of the page-controls bar.
class HUDDivider : public QWidget {
    Q_OBJECT
public:
    explicit HUDDivider(QWidget* parent = nullptr);
    ~HUDDivider() override;

    QSize sizeHint() const override { return {1, 24}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vellumo
