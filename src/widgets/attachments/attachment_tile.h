#pragma once

#include "kovra/value.h"

#include <QImage>
#include <QWidget>

#include <functional>

class QToolButton;

namespace orlumo {

class Clock;

// One attachment entry as a tile: a picture of the file when it is an image that can be read, its
// file-type icon otherwise, and its name.
//  - Editor: 100 x 100, a 70 x 50 thumbnail of the file at `path`, two lines of name and a red
//    removal badge on the top-right corner.
//  - Details: 120 x 120, a 116 x 90 preview of the local copy (else of the server copy), one line of
//    name in a caption band; a click opens the file, a long press or a right click offers options.
class AttachmentTile : public QWidget {
    Q_OBJECT
public:
    enum class Variant { Editor, Details };
    AttachmentTile(Variant variant, kovra::Value::Map entry, QWidget *parent = nullptr);

    const kovra::Value::Map &entry() const { return _entry; }
    QString displayName() const;
    bool isImage() const { return _image; }
    // True once a preview image has been decoded; false while loading and when it fell back to the icon.
    bool hasPreview() const { return !_preview.isNull(); }
    bool isPreviewSettled() const { return _settled; }
    QSize sizeHint() const override;

    // The time a press must be held to count as a long press.
    static constexpr qint64 kLongPressMs = 500;

signals:
    void clicked();
    void longPressed();
    void removeRequested();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QRectF boxRect() const;
    QRectF pictureRect() const;
    void loadPreview();

    Variant _variant;
    kovra::Value::Map _entry;
    bool _image;
    bool _settled = false;
    QImage _preview;
    qint64 _pressedAt = -1;
    QToolButton *_badge = nullptr;
};

} // namespace orlumo
