#pragma once

#include <QAbstractButton>
#include <QString>
#include <functional>

namespace vellumo {

// One icon button of the page-controls bar: a symbol drawn in white on a
// square that lights up under the pointer. The help text is its tool tip.
// Main thread only.
class HUDButton : public QAbstractButton {
    Q_OBJECT
public:
    HUDButton(QString icon, QString help, bool isActive, std::function<void()> action, QWidget* parent = nullptr);
    ~HUDButton() override;

    // The name of the symbol shown (":/icons/<symbol>.svg").
    const QString& symbol() const { return icon_; }
    void setSymbol(const QString& icon);
    const QString& help() const { return help_; }
    // Drawn highlighted (full white) while true.
    bool isActive() const { return isActive_; }
    void setActive(bool active);
    bool isHovered() const { return isHovered_; }

    // The light around the square while hovered (opacity 0: none). The bar
    // draws it, since it reaches past the button's own frame.
    struct Glow {
        qreal opacity = 0;
        qreal radius = 0;
        qreal cornerRadius = 0;
    };
    Glow glow() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // How a button of this kind looks in its present state.
    struct Look {
        int side = 32;
        qreal cornerRadius = 7;
        qreal foregroundOpacity = 0.85;
        qreal fillOpacity = 0;
        qreal glowOpacity = 0;
        qreal glowRadius = 0;
    };
    virtual Look look() const;

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // The whole square takes clicks.
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }

private:
    QString icon_;
    QString help_;
    bool isActive_ = false;
    std::function<void()> action_;
    bool isHovered_ = false;
};

}  // namespace vellumo
