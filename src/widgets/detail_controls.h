#pragma once
// Small controls of the company details page and the archive: the rounded surface card, a divider in
// the look's border colour, a disc with one letter and a button whose icon and text sit together.

#include <QFrame>
#include <QIcon>
#include <QPushButton>

class QLabel;

namespace orlumo {

// A card on the look's surface with its border, corners of radius.
class SurfaceCard : public QFrame {
    Q_OBJECT
public:
    explicit SurfaceCard(QWidget *parent = nullptr, int radius = 12);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int _radius;
};

// A one-pixel line in the look's border colour.
class ThemedDivider : public QWidget {
    Q_OBJECT
public:
    explicit ThemedDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};

// A filled circle with one white bold letter.
class LetterAvatar : public QWidget {
    Q_OBJECT
public:
    LetterAvatar(const QString &letter, const QColor &color, int size, QWidget *parent = nullptr);
    QString letter() const { return _letter; }
    QColor color() const { return _color; }
    // Another letter and colour in the same circle (a card shown for another record).
    void set(const QString &letter, const QColor &color);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _letter;
    QColor _color;
};

// A button with its icon and text together in the middle (outlined) or at the reading start (flat),
// in color; setText() changes its label.
class IconTextButton : public QPushButton {
    Q_OBJECT
public:
    enum class Style { Outlined, Flat };
    IconTextButton(const QString &name, const QIcon &icon, const QColor &color, Style style, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;

private:
    QLabel *_label;
};

} // namespace orlumo
