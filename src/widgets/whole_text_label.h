#pragma once

#include "widgets/text_label.h"

#include <QTextLayout>

#include <memory>

namespace orlumo {

// A wrapped label that never cuts its own text, whatever fonts the machine stands in for some letters:
// lines are broken by the letters' advances, but a letter may draw past its advance (an Arabic final
// letter, a serif, a fallback font's glyph), and a label clips what it paints. This one lays its text
// out, draws it aside and sizes itself from the ink it finds: room at the sides for what reaches past
// the line, and a height down to the lowest ink.
class WholeTextLabel : public TextLabel {
    Q_OBJECT
public:
    explicit WholeTextLabel(const QString &text, QWidget *parent = nullptr);
    ~WholeTextLabel() override;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The room kept on each side of the lines at this width (for tests and measuring).
    int sideRoomAt(int width) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Laid;
    // The text laid out for a label of this width (contents margins included).
    const Laid &laidOut(int width) const;

    mutable std::unique_ptr<Laid> _laid; // the last width asked for
};

} // namespace orlumo
