/*
 * Draws a flat on/off button whose look fades between two sets of colours. The checked state of
 * the base class is the on/off state: the mouse handlers change it through setOn, checkStateSet
 * passes it to animateColor, and that gives the entries in colors_ new targets. An entry holds the
 * colour to reach and the colour shown now; animations move the shown one and paintEvent reads it.
 * Positions are worked out apart from the colours, in positionTitleAndImage, and layoutIfChanged
 * brings them up to date before drawing.
 */
#include "app/preferences/FlatButton.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace vellumo {
namespace {

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
double nearest(double value) { return static_cast<double>(std::lround(value)); }

// Three box passes over the alpha channel come close to a Gaussian blur.
QImage blurredAlpha(const QImage& source, int radius) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = image.width();
    const int height = image.height();
    // The reach of the box to either side of a pixel: radius 10 gives 5, so a window of 11 pixels.
    // It is at least 1, so a small radius still blurs.
    const int box = std::max(1, radius / 2);
    std::vector<int> line;
    auto pass = [&](bool horizontal) {
        const int count = horizontal ? width : height;
        const int lines = horizontal ? height : width;
        line.assign(static_cast<std::size_t>(count), 0);
        for (int l = 0; l < lines; ++l) {
            auto pixel = [&](int i) -> QRgb& {
                const int x = horizontal ? i : l;
                const int y = horizontal ? l : i;
                return reinterpret_cast<QRgb*>(image.scanLine(y))[x];
            };
            // The alphas are copied first because the loop below overwrites the pixels it would
            // otherwise still have to read.
            for (int i = 0; i < count; ++i) line[static_cast<std::size_t>(i)] = qAlpha(pixel(i));
            int sum = 0;
            // The window around pixel 0. Indexes outside the line are clamped, so the edge pixel
            // counts once for each place that lies beyond it.
            for (int i = -box; i <= box; ++i) sum += line[static_cast<std::size_t>(std::clamp(i, 0, count - 1))];
            for (int i = 0; i < count; ++i) {
                const int alpha = sum / (2 * box + 1);
                // Only the alpha matters to the caller, which puts its own colour in afterwards;
                // black is valid premultiplied data at any alpha.
                pixel(i) = qRgba(0, 0, 0, alpha);
                // Slides the window by one instead of summing it again. With box 1 at i = 0 it
                // covers -1 to 1; adding index 2 and dropping index -1 (clamped to 0) leaves 0 to
                // 2 for the next pixel.
                sum += line[static_cast<std::size_t>(std::clamp(i + box + 1, 0, count - 1))];
                sum -= line[static_cast<std::size_t>(std::clamp(i - box, 0, count - 1))];
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(true);
        pass(false);
    }
    return image;
}

}  // namespace

FlatButton::FlatButton(QWidget* parent) : QAbstractButton(parent) {
    // The state is the on/off look; clicks are tracked here, not by the base.
    setCheckable(true);
    setAttribute(Qt::WA_Hover, false);
    setMouseTracking(false);
    // The off look from the start, shown at once.
    const std::pair<const char*, QColor> initial[] = {
        {kFill, buttonColor_}, {kBorder, borderColor_}, {kIcon, iconColor_},
        {kAlternateIcon, QColor(Qt::transparent)}, {kGlow, QColor(Qt::transparent)}};
    // Target and shown colour start out equal, so the first animateColor has a defined colour to
    // fade from and skips the layers that do not change.
    for (const auto& [key, color] : initial) colors_[key] = LayerColor{color, color, nullptr, false};
    titleColor_ = textColor_;
    setupTitle();
    setupImage();
}

FlatButton::~FlatButton() = default;

void FlatButton::setMomentary(bool momentary) {
    momentary_ = momentary;
    animateColor(isOn());
}

// The look is applied again because animateColor sets a glow target only while radius and opacity
// are both above zero: a button that is already on gets its glow here.
void FlatButton::setGlowRadius(double radius) {
    glowRadius_ = radius;
    animateColor(isOn());
}

void FlatButton::setGlowOpacity(float opacity) {
    glowOpacity_ = opacity;
    animateColor(isOn());
}

void FlatButton::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    update();
}

void FlatButton::setBorderWidth(double width) {
    borderWidth_ = width;
    update();
}

// Writes through the reference before the look is applied, since animateColor reads the colour
// members. A change to a colour of the state not in use leaves the targets as they are, so nothing
// fades.
void FlatButton::setLookColor(QColor& field, const QColor& color) {
    field = color;
    animateColor(isOn());
}

void FlatButton::setAlternateIcon(const QIcon& icon) {
    alternateIcon_ = icon;
    setupImage();
}

void FlatButton::setImagePosition(ImagePosition position) {
    imagePosition_ = position;
    positionTitleAndImage();
}

void FlatButton::setTitle(const QString& title) {
    setText(title);
    setupTitle();
}

void FlatButton::setOn(bool on) {
    if (isChecked() == on) return;
    // The base calls checkStateSet(), which applies the look.
    setChecked(on);
}

void FlatButton::checkStateSet() {
    QAbstractButton::checkStateSet();
    animateColor(isChecked());
}

// Mouse clicks do not come this way, because the mouse handlers below replace those of the base
// and change the state themselves.
void FlatButton::nextCheckState() {
    // A keyboard click: a momentary button ends where it started.
    if (!momentary_) setOn(!isOn());
}

// Sets the targets for one state. Fill, border and glow first jump to the end of a fade still
// under way; the title changes colour at once, without a fade.
void FlatButton::animateColor(bool on) {
    removeAnimations();
    const double seconds = on ? onAnimationDuration_ : offAnimationDuration_;
    animateLayerColor(kFill, on ? activeButtonColor_ : buttonColor_, seconds);
    animateLayerColor(kBorder, on ? activeBorderColor_ : borderColor_, seconds);
    titleColor_ = on ? activeTextColor_ : textColor_;
    // With an alternate icon the two icons cross-fade, one going transparent as the other appears.
    // Without one the single icon changes its colour.
    if (!alternateIcon_.isNull()) {
        animateLayerColor(kIcon, on ? QColor(Qt::transparent) : iconColor_, seconds);
        animateLayerColor(kAlternateIcon, on ? activeIconColor_ : QColor(Qt::transparent), seconds);
    } else {
        animateLayerColor(kIcon, on ? activeIconColor_ : iconColor_, seconds);
    }
    if (glowRadius_ > 0 && glowOpacity_ > 0) {
        animateLayerColor(kGlow, on ? activeIconColor_ : QColor(Qt::transparent), seconds);
    }
    update();
}

void FlatButton::animateLayerColor(const char* key, const QColor& target, double seconds) {
    LayerColor& layer = colors_[key];
    // Same target: a fade already heading there is left to run.
    if (layer.target == target) return;
    // The start is the old target, not the colour on screen. A fade from grey to blue that is
    // reversed half-way therefore starts from full blue.
    const QColor from = layer.target;
    stopAnimation(key);
    layer.target = target;
    layer.animated = true;
    // Counts changes of target, including those with no duration that are applied at once.
    ++animationCount_;
    const int milliseconds = static_cast<int>(std::lround(seconds * 1000));
    if (milliseconds <= 0) {
        layer.shown = target;
        return;
    }
    layer.shown = from;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(from);
    animation->setEndValue(target);
    animation->setDuration(milliseconds);
    const QString name = QString::fromLatin1(key);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, name](const QVariant& value) {
        colors_[name].shown = value.value<QColor>();
        update();
    });
    // Runs when the fade reaches its end, not when stopAnimation cuts it short. The animation
    // object stays in the layer until the next stopAnimation.
    connect(animation, &QVariantAnimation::finished, this, [this, name, target] {
        colors_[name].shown = target;
        update();
    });
    layer.animation = animation;
    animation->start();
}

// Ends a fade by jumping to its target, so the shown colour is not left between two values. The
// animated flag is not touched here.
void FlatButton::stopAnimation(const char* key) {
    LayerColor& layer = colors_[key];
    if (layer.animation) {
        layer.animation->stop();
        delete layer.animation.data();
    }
    layer.animation = nullptr;
    layer.shown = layer.target;
}

void FlatButton::removeAnimations() {
    // The button's own layer and the container with the glow; the icons keep
    // their animations.
    for (const char* key : {kFill, kBorder, kGlow}) {
        stopAnimation(key);
        // animateLayerColor sets the flag again only when the target changes, so for these layers
        // it tells whether the last animateColor gave them a new colour.
        colors_[key].animated = false;
    }
}

// Uses find because operator[] would insert an entry; an unknown key gives an invalid colour.
QColor FlatButton::targetColor(const char* key) const {
    auto it = colors_.find(key);
    return it == colors_.end() ? QColor() : it->second.target;
}

QColor FlatButton::shownColor(const char* key) const {
    auto it = colors_.find(key);
    return it == colors_.end() ? QColor() : it->second.shown;
}

// Stays true after the fade has ended; isAnimating tells whether one is running now.
bool FlatButton::hasAnimation(const char* key) const {
    auto it = colors_.find(key);
    return it != colors_.end() && it->second.animated;
}

bool FlatButton::isAnimating() const {
    return std::any_of(colors_.begin(), colors_.end(), [](const auto& entry) {
        return entry.second.animation && entry.second.animation->state() == QAbstractAnimation::Running;
    });
}

void FlatButton::setupTitle() {
    positionTitleAndImage();
}

void FlatButton::setupImage() {
    // Without an icon the icon frame keeps its last size.
    if (icon().isNull()) {
        laidOutHasIcon_ = false;
        positionTitleAndImage();
        return;
    }
    iconLayerSize_ = QSizeF(iconSize());
    laidOutIconSize_ = iconSize();
    laidOutHasIcon_ = true;
    positionTitleAndImage();
}

// Icon and title origins for one arrangement. The free space is split into three gaps, but only
// the icon uses its gap; the title keeps a fixed margin. For ImageLeft with bounds 200x40, icon
// 18x18 and title 100x16, gapX is (200 - 118) / 3, rounded to 27: the icon goes to (27, 11) and
// the title to (94, 12).
FlatButton::Layout FlatButton::layout(QSizeF bounds, QSizeF iconSize, QSizeF titleSize, ImagePosition position,
                                      QPointF iconOrigin) {
    const double w = bounds.width(), h = bounds.height();
    const double iw = iconSize.width(), ih = iconSize.height();
    const double tw = titleSize.width(), th = titleSize.height();
    const double gapX = nearest((w - (iw + tw)) / 3);
    const double gapY = nearest((h - (ih + th)) / 3);
    switch (position) {
    case ImageLeft:
        return {{gapX, nearest((h - ih) / 2)}, {w - tw - 6, nearest((h - th) / 2)}};
    case ImageRight:
        return {{w - iw - gapX, nearest((h - ih) / 2)}, {2, nearest((h - th) / 2)}};
    case ImageBelow:
        return {{nearest((w - iw) / 2), h - gapY - ih}, {nearest((w - tw) / 2), 2}};
    case ImageAbove:
        return {{nearest((w - iw) / 2), gapY}, {nearest((w - tw) / 2), h - th - 2}};
    default:
        // Other positions centre the title and leave the icon where it was.
        return {iconOrigin, {nearest((w - tw) / 2), nearest((h - th) / 2)}};
    }
}

void FlatButton::positionTitleAndImage() {
    const QSizeF titleSize = QFontMetricsF(font()).size(Qt::TextSingleLine, text());
    const Layout placed = layout(QSizeF(size()), iconLayerSize_, titleSize, imagePosition_, iconFrame_.topLeft());
    iconFrame_ = QRectF(placed.icon, iconLayerSize_);
    titleFrame_ = QRectF(placed.title, titleSize);
    // Text and size are recorded so that layoutIfChanged can tell when this placement is out of
    // date.
    laidOutTitle_ = text();
    laidOutSize_ = size();
    update();
}

void FlatButton::layoutIfChanged() {
    // The base's text and icon setters are not virtual: their changes are
    // picked up before drawing.
    const bool hasIcon = !icon().isNull();
    // setupImage also places the title, so one branch is enough. Both calls record what they laid
    // out, so the update() they ask for during a paint finds nothing changed the next time.
    if (hasIcon != laidOutHasIcon_ || (hasIcon && iconSize() != laidOutIconSize_)) {
        setupImage();
    } else if (text() != laidOutTitle_ || size() != laidOutSize_) {
        positionTitleAndImage();
    }
}

void FlatButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    positionTitleAndImage();
}

void FlatButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        setupTitle();
    } else if (event->type() == QEvent::EnabledChange) {
        // Disabled: drawn at half opacity, presses reach what lies behind.
        setAttribute(Qt::WA_TransparentForMouseEvents, !isEnabled());
        // Drops a press under way: its release then emits no click.
        mouseDown_ = false;
        update();
    }
}

bool FlatButton::hitButton(const QPoint& pos) const { return rect().contains(pos); }

// The state flips on the press, not on the release, so the new look starts at once. Other buttons
// are ignored, which lets the event go on to the parent.
void FlatButton::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    mouseDown_ = true;
    setOn(!isOn());
}

void FlatButton::mouseMoveEvent(QMouseEvent* event) {
    // A grabbed mouse hears of no enter or leave: leaving the bounds during
    // a press is the exit, which cancels the press.
    event->accept();
    if (mouseDown_ && !rect().contains(event->position().toPoint())) {
        setOn(!isOn());
        // Coming back into the bounds does not resume the press, and its release emits nothing.
        mouseDown_ = false;
    }
}

void FlatButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!mouseDown_ || event->button() != Qt::LeftButton) return;
    mouseDown_ = false;
    // A momentary button flips back before the signal, so one that was off emits clicked(false),
    // while a plain one that was off emits clicked(true). The signal comes last, so slots see the
    // final state.
    if (momentary_) setOn(!isOn());
    emit clicked(isOn());
}

QImage FlatButton::tinted(const QIcon& icon, const QColor& color) const {
    const qreal ratio = devicePixelRatioF();
    // Device pixels: an 18x18 icon at ratio 2 is painted into a 36x36 image.
    const QSize pixels = (iconLayerSize_ * ratio).toSize();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (pixels.isEmpty()) return image;
    QPainter painter(&image);
    painter.drawPixmap(QRect(QPoint(), pixels), icon.pixmap(iconLayerSize_.toSize(), ratio));
    // The colour shows through the image's alpha.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    // Set after painting, because a painter opened on an image with a ratio would scale the pixel
    // coordinates used above a second time.
    image.setDevicePixelRatio(ratio);
    return image;
}

void FlatButton::paintGlow(QPainter& painter, const QColor& color) {
    const int radius = static_cast<int>(std::ceil(glowRadius_));
    // Room for the blur to spread on each side: a 100x40 button with radius 10 gets a 120x60 mask.
    const QRect area = rect().adjusted(-radius, -radius, radius, radius);
    QImage mask(area.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter maskPainter(&mask);
        // From here the frames can be used in the button's own coordinates.
        maskPainter.translate(radius, radius);
        if (!icon().isNull()) maskPainter.drawImage(iconFrame_, tinted(icon(), Qt::black));
        if (!alternateIcon_.isNull()) maskPainter.drawImage(iconFrame_, tinted(alternateIcon_, Qt::black));
        maskPainter.setFont(font());
        maskPainter.setPen(Qt::black);
        maskPainter.drawText(titleFrame_, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text());
    }
    QImage glow = blurredAlpha(mask, radius);
    {
        QPainter glowPainter(&glow);
        // Keeps the blurred alpha and replaces the black with the glow colour.
        glowPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        glowPainter.fillRect(glow.rect(), color);
    }
    painter.save();
    // Multiplied with the opacity already set: a disabled button at 0.5 with a glow opacity of 0.8
    // draws its glow at 0.4.
    painter.setOpacity(painter.opacity() * std::clamp(static_cast<double>(glowOpacity_), 0.0, 1.0));
    painter.drawImage(area.topLeft(), glow);
    painter.restore();
}

void FlatButton::paintEvent(QPaintEvent*) {
    // Comes first, since the frames used below may be out of date after a change of text or icon.
    layoutIfChanged();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.5);

    // A stroke is centred on its path, so half the border width keeps its outer edge inside the
    // widget: a border of 2 moves the path in by 1.
    const double inset = borderWidth_ / 2;
    const QRectF body = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath shape;
    shape.addRoundedRect(body, cornerRadius_, cornerRadius_);
    painter.fillPath(shape, shownColor(kFill));
    if (borderWidth_ > 0) {
        QPen pen(shownColor(kBorder), borderWidth_);
        painter.strokePath(shape, pen);
    }

    const QColor glow = shownColor(kGlow);
    // Drawn after the body and before icons and title, so it lies behind them. A fully transparent
    // glow skips the costly blur.
    if (glowRadius_ > 0 && glowOpacity_ > 0 && glow.alpha() > 0) paintGlow(painter, glow);

    if (!icon().isNull()) painter.drawImage(iconFrame_, tinted(icon(), shownColor(kIcon)));
    if (!alternateIcon_.isNull()) painter.drawImage(iconFrame_, tinted(alternateIcon_, shownColor(kAlternateIcon)));
    painter.setFont(font());
    painter.setPen(titleColor_);
    painter.drawText(titleFrame_, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text());
}

// Title and icon plus fixed margins. A 100x16 title with an 18x18 icon asks for 154x32 side by
// side and 124x52 stacked.
QSize FlatButton::sizeHint() const {
    const QSizeF title = QFontMetricsF(font()).size(Qt::TextSingleLine, text());
    const QSizeF image = icon().isNull() ? QSizeF() : QSizeF(iconSize());
    const bool stacked = imagePosition_ == ImageAbove || imagePosition_ == ImageBelow;
    const double width = stacked ? std::max(title.width(), image.width()) + 24 : title.width() + image.width() + 36;
    const double height = stacked ? title.height() + image.height() + 18 : std::max(title.height(), image.height()) + 14;
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

QSize FlatButton::minimumSizeHint() const { return sizeHint(); }

}  // namespace vellumo
