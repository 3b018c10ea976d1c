#pragma once
// A tutorial image: read from the image folder or an https address off the window thread, drawn to
// cover its box or whole inside it; a grey box with a missing-image mark (and a text, when given)
// while it cannot be shown.

#include <QImage>
#include <QWidget>

namespace orlumo {

class TutorialImageView : public QWidget {
    Q_OBJECT
public:
    enum class Fit { cover, contain };
    TutorialImageView(const QString &location, Fit fit, int height, QWidget *parent = nullptr);

    void setMissingText(const QString &text) { _missingText = text; }
    bool isLoaded() const { return !_image.isNull(); }
    // The picture as held (decoded for the box it stands in).
    QSize imageSize() const { return _image.size(); }
    bool hasFailed() const { return _failed; }
    QString location() const { return _location; }
    QSize sizeHint() const override;

signals:
    void finished();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Reads the picture for the box it stands in now (again when the box has grown well past it).
    void loadForSize();
    QSize boxInPixels() const;
    QSize _loadedFor;
    int _loads = 0;

    QString _location;
    Fit _fit;
    int _height;
    QImage _image;
    bool _failed = false;
    QString _missingText;
};

} // namespace orlumo
