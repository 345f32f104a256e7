#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include <QToolButton>

namespace vellumo {

class SmartThumbnail;

// The hover part of a page row: a small container of three buttons (delete,
// rotate left, rotate right) shown over the row under the pointer. It lies
// over the whole row but takes the pointer only where the container is, so
// clicks and drags elsewhere reach the list. Main thread only.
class SmartThumbnailListCell : public QWidget {
    Q_OBJECT
public:
    explicit SmartThumbnailListCell(QWidget* parent = nullptr);
    ~SmartThumbnailListCell() override;

    // The row's object value, which the buttons act on.
    std::shared_ptr<const SmartThumbnail> objectValue() const { return objectValue_; }
    void setObjectValue(std::shared_ptr<const SmartThumbnail> value) { objectValue_ = std::move(value); }

    QWidget* actionViewContainer() const { return actionViewContainer_; }
    QToolButton* removeButton() const { return removeButton_; }
    QToolButton* rotateLeftButton() const { return rotateLeftButton_; }
    QToolButton* rotateRightButton() const { return rotateRightButton_; }

    // Places the cell over a row (its rectangle in the list's viewport) with
    // the buttons over the bottom of the row's thumbnail.
    void placeOverRow(const QRect& rowRect, const QRect& thumbnailRect);
    void showOverlay();
    void hideOverlay();
    bool isOverlayShown() const;

    void doRemovePage(QObject* sender);
    void doRotateLeft(QObject* sender);
    void doRotateRight(QObject* sender);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void perform(int action);
    void updateMask();

    QPointer<QWidget> actionViewContainer_;
    QPointer<QToolButton> removeButton_;
    QPointer<QToolButton> rotateLeftButton_;
    QPointer<QToolButton> rotateRightButton_;
    std::shared_ptr<const SmartThumbnail> objectValue_;
};

}  // namespace vellumo
