// Text from people, files and the server is shown as it is, in labels and in tool tips.
#include "widgets/text_label.h"

#include <QTextDocument>

#include <gtest/gtest.h>

TEST(TextLabel, ShowsMarkupAsTypedInLabelsAndToolTips)
{
    const QString name = QStringLiteral("<b>Bold</b> & <img src=/etc/hostname>");
    orlumo::TextLabel label(name);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), name);

    // A tool tip is rendered as rich text whenever it looks like some; what it renders must be the name.
    orlumo::setPlainToolTip(&label, name);
    QTextDocument rendered;
    rendered.setHtml(label.toolTip());
    EXPECT_EQ(rendered.toPlainText(), name);
    orlumo::setPlainToolTip(&label, QString());
    EXPECT_TRUE(label.toolTip().isEmpty());
}
