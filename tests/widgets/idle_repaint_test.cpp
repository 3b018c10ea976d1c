// A control drawn once stays drawn: nothing it does while painting asks for another paint, so an open
// form leaves the window idle.
#include "widgets/custom_text_field.h"

#include "widget_fixture.h"

#include <QEvent>
#include <QLineEdit>

using namespace orlumo;
using orlumo::test::WidgetTest;

namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The filter only counts: returning false lets the paint go on to the widget as usual.
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

class IdleRepaintTest : public WidgetTest {};

} // namespace

TEST_F(IdleRepaintTest, ATextFieldIsNotPaintedAgainWhileNothingChanges)
{
    const struct {
        const char *what;
        bool focused;
        const char *text;
    } cases[] = {{"empty", false, ""}, {"with text", false, "Ali"}, {"focused", true, "Ali"}};
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0); // no blinking caret
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto *field = new CustomTextField(QStringLiteral("Name"), Icon::Info, false, KeyboardKind::Text, window());
        field->setGeometry(10, 10, 300, 56);
        field->setText(QString::fromLatin1(c.text));
        field->show();
        if (c.focused)
            field->lineEdit()->setFocus();
        // These rounds let the first paints and the focus change happen before the counter exists,
        // so they are not counted.
        for (int i = 0; i < 5; ++i)
            flushDeletes();
        PaintCounter counter;
        // findChildren() leaves out the field itself, which is why it gets the filter separately
        // below.
        for (QWidget *w : field->findChildren<QWidget *>())
            w->installEventFilter(&counter);
        field->installEventFilter(&counter);
        // A widget that asks for an update while painting would be painted again in one of these
        // rounds and raise the count.
        for (int i = 0; i < 10; ++i)
            flushDeletes();
        EXPECT_EQ(counter.paints, 0);
        delete field;
    }
    // The flash time belongs to the whole application, so it is put back for the tests that run
    // after this one.
    QApplication::setCursorFlashTime(flash);
}
