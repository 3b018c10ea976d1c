#include "widgets/text_label.h"

namespace orlumo {

TextLabel::TextLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

TextLabel::TextLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

void setPlainToolTip(QWidget *widget, const QString &text)
{
    // Escaped inside a rich-text wrapper: escaping alone would show the entities themselves.
    widget->setToolTip(text.isEmpty() ? QString() : QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped()));
}

} // namespace orlumo
