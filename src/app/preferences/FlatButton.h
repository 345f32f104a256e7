#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QRectF>
#include <map>

class QVariantAnimation;

namespace vellumo {

// A flat push button that draws itself: a rounded, bordered fill, an icon
// shown in a colour through the image's alpha, an alternate icon for the on
// look, the title and an optional glow. Every colour exists for the off and
// the on look; changes between the looks are animated. The button tracks the
// mouse itself: a press switches the state, a release inside sends clicked(),
// leaving the button during a press cancels it. A momentary button returns
// to off on release, a toggle button keeps its new state. Disabled, it is
// drawn at half opacity and lets presses through to what lies behind.
// Main thread only.
class FlatButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool momentary READ momentary WRITE setMomentary)
    Q_PROPERTY(double onAnimationDuration READ onAnimationDuration WRITE setOnAnimationDuration)
    Q_PROPERTY(double offAnimationDuration READ offAnimationDuration WRITE setOffAnimationDuration)
    Q_PROPERTY(double glowRadius READ glowRadius WRITE setGlowRadius)
    Q_PROPERTY(float glowOpacity READ glowOpacity WRITE setGlowOpacity)
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius)
    Q_PROPERTY(double borderWidth READ borderWidth WRITE setBorderWidth)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor)
    Q_PROPERTY(QColor activeBorderColor READ activeBorderColor WRITE setActiveBorderColor)
    Q_PROPERTY(QColor buttonColor READ buttonColor WRITE setButtonColor)
    Q_PROPERTY(QColor activeButtonColor READ activeButtonColor WRITE setActiveButtonColor)
    Q_PROPERTY(QColor iconColor READ iconColor WRITE setIconColor)
    Q_PROPERTY(QColor activeIconColor READ activeIconColor WRITE setActiveIconColor)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor)
    Q_PROPERTY(QColor activeTextColor READ activeTextColor WRITE setActiveTextColor)
    Q_PROPERTY(QIcon alternateIcon READ alternateIcon WRITE setAlternateIcon)
    Q_PROPERTY(ImagePosition imagePosition READ imagePosition WRITE setImagePosition)

public:
    // Where the icon stands beside the title.
    enum ImagePosition {
        NoImage = 0,
        ImageOnly = 1,
        ImageLeft = 2,
        ImageRight = 3,
        ImageBelow = 4,
        ImageAbove = 5,
        ImageOverlaps = 6,
    };
    Q_ENUM(ImagePosition)

    // Names of the animated colours.
    static constexpr const char* kFill = "backgroundColor";
    static constexpr const char* kBorder = "borderColor";
    static constexpr const char* kIcon = "icon.backgroundColor";
    static constexpr const char* kAlternateIcon = "alternateIcon.backgroundColor";
    static constexpr const char* kGlow = "shadowColor";

    // Explicit greys, the same on every style.
    static QColor darkGray() { return QColor(0x55, 0x55, 0x55); }
    static QColor gray() { return QColor(0x80, 0x80, 0x80); }

    explicit FlatButton(QWidget* parent = nullptr);
    ~FlatButton() override;

    bool momentary() const { return momentary_; }
    void setMomentary(bool momentary);
    double onAnimationDuration() const { return onAnimationDuration_; }
    void setOnAnimationDuration(double seconds) { onAnimationDuration_ = seconds; }
    double offAnimationDuration() const { return offAnimationDuration_; }
    void setOffAnimationDuration(double seconds) { offAnimationDuration_ = seconds; }
    double glowRadius() const { return glowRadius_; }
    void setGlowRadius(double radius);
    float glowOpacity() const { return glowOpacity_; }
    void setGlowOpacity(float opacity);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color) { setLookColor(borderColor_, color); }
    QColor activeBorderColor() const { return activeBorderColor_; }
    void setActiveBorderColor(const QColor& color) { setLookColor(activeBorderColor_, color); }
    QColor buttonColor() const { return buttonColor_; }
    void setButtonColor(const QColor& color) { setLookColor(buttonColor_, color); }
    QColor activeButtonColor() const { return activeButtonColor_; }
    void setActiveButtonColor(const QColor& color) { setLookColor(activeButtonColor_, color); }
    QColor iconColor() const { return iconColor_; }
    void setIconColor(const QColor& color) { setLookColor(iconColor_, color); }
    QColor activeIconColor() const { return activeIconColor_; }
    void setActiveIconColor(const QColor& color) { setLookColor(activeIconColor_, color); }
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& color) { setLookColor(textColor_, color); }
    QColor activeTextColor() const { return activeTextColor_; }
    void setActiveTextColor(const QColor& color) { setLookColor(activeTextColor_, color); }

    // The icon of the on look (the button's icon is that of the off look).
    QIcon alternateIcon() const { return alternateIcon_; }
    void setAlternateIcon(const QIcon& icon);
    ImagePosition imagePosition() const { return imagePosition_; }
    void setImagePosition(ImagePosition position);
    // The title; setting it lays the button out again.
    void setTitle(const QString& title);

    bool isOn() const { return isChecked(); }
    // Switches the state (and the look) unless it is already so.
    void setOn(bool on);
    // Applies the on or the off look.
    void animateColor(bool on);
    // Ends the animations of the fill, the border and the glow; the icons keep theirs.
    void removeAnimations();

    // Where icon and title stand: origins for a button of `bounds` with an
    // icon and a title of the given sizes. Other positions keep the icon at
    // `iconOrigin`.
    struct Layout {
        QPointF icon;
        QPointF title;
    };
    static Layout layout(QSizeF bounds, QSizeF iconSize, QSizeF titleSize, ImagePosition position,
                         QPointF iconOrigin = {});
    QRectF iconFrame() const { return iconFrame_; }
    QRectF titleFrame() const { return titleFrame_; }

    // The colour a layer is set to (after its animation, the one shown) and
    // the one shown now; the title's colour is set without an animation.
    QColor targetColor(const char* key) const;
    QColor shownColor(const char* key) const;
    QColor titleColor() const { return titleColor_; }
    // Whether a colour animation was added to the key and not removed since;
    // how many were added in all.
    bool hasAnimation(const char* key) const;
    int animationCount() const { return animationCount_; }
    // Whether one of the animations still runs.
    bool isAnimating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;
    bool hitButton(const QPoint& pos) const override;

    void setupTitle();
    void setupImage();
    void positionTitleAndImage();

private:
    struct LayerColor {
        QColor target;
        QColor shown;
        QPointer<QVariantAnimation> animation;
        bool animated = false;
    };

    void setLookColor(QColor& field, const QColor& color);
    void animateLayerColor(const char* key, const QColor& target, double seconds);
    void stopAnimation(const char* key);
    void layoutIfChanged();
    QImage tinted(const QIcon& icon, const QColor& color) const;
    void paintGlow(QPainter& painter, const QColor& color);

    bool mouseDown_ = false;
    bool momentary_ = true;
    double onAnimationDuration_ = 0;
    double offAnimationDuration_ = 0.1;
    double glowRadius_ = 0;
    float glowOpacity_ = 0;
    double cornerRadius_ = 4;
    double borderWidth_ = 1;
    QColor borderColor_ = darkGray();
    QColor activeBorderColor_ = Qt::white;
    QColor buttonColor_ = Qt::white;
    QColor activeButtonColor_ = Qt::white;
    QColor iconColor_ = gray();
    QColor activeIconColor_ = Qt::black;
    QColor textColor_ = gray();
    QColor activeTextColor_ = gray();

    QIcon alternateIcon_;
    ImagePosition imagePosition_ = NoImage;
    QSizeF iconLayerSize_{0, 0};
    QRectF iconFrame_;
    QRectF titleFrame_;
    QColor titleColor_;
    std::map<QString, LayerColor> colors_;
    int animationCount_ = 0;
    // What the last layout was made for.
    QString laidOutTitle_;
    QSize laidOutSize_;
    QSize laidOutIconSize_;
    bool laidOutHasIcon_ = false;
};

}  // namespace vellumo
