#pragma once

#include <QTimer>
#include <QWidget>

namespace vellumo {

// A large indeterminate progress spinner; it turns only while shown.
class SupportSpinner : public QWidget {
    Q_OBJECT
public:
    explicit SupportSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int step_ = 0;
};

}  // namespace vellumo
