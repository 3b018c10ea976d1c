// Names from others shown among other text: overrides they carry neither turn them around nor reorder
// what stands beside them.
#include "utils/shown_name.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QTextLayout>

using namespace orlumo;

namespace {

// Where character at of text is drawn, in a left-to-right line.
qreal xOf(const QString &text, qsizetype at)
{
    QTextLayout layout(text, QFont());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(10000);
    layout.endLayout();
    return line.cursorToX(int(at));
}

TEST(ShownNameTest, ControlsAreDroppedMarksKeptAndTheNameIsolated)
{
    const struct {
        const char16_t *name;
        const char16_t *shown;
    } cases[] = {
        {u"", u""},
        {u"شركة النور", u"\u2068شركة النور\u2069"},
        {u"\u202Efdp.exe", u"\u2068fdp.exe\u2069"},
        {u"a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069", u"\u2068abcdefgh\u2069"},
        {u"\u200Fعلي\u200E 12", u"\u2068\u200Fعلي\u200E 12\u2069"},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf16(c.name);
        EXPECT_EQ(shownName(name), QString::fromUtf16(c.shown)) << name.toStdString();
    }
    EXPECT_EQ(withoutDirectionControls(QString::fromUtf16(u"\u202Efdp.exe")), QStringLiteral("fdp.exe"));
}

// As drawn: the file "\u202Efdp.exe" reads f, d, p from left to right, and the text after it stays after it.
TEST(ShownNameTest, AnOverrideNeitherTurnsTheNameNorWhatFollows)
{
    const QString name = QString::fromUtf16(u"\u202Efdp.exe");
    const QString raw = QStringLiteral("File ") + name + QStringLiteral(" (2 MB)");
    // Obeyed, the override turns the name and runs on into what follows. (Cursor places between two
    // letters of a run, not at its ends, where the runs' edges meet.)
    EXPECT_GT(xOf(raw, 7), xOf(raw, 9));                 // d drawn right of p
    EXPECT_GT(xOf(raw, 7), xOf(raw, raw.indexOf(u'M'))); // "(2 MB)" turned before the name

    const QString shown = QStringLiteral("File ") + shownName(name) + QStringLiteral(" (2 MB)");
    const qsizetype f = shown.indexOf(u'f');
    const qsizetype m = shown.indexOf(u'M');
    EXPECT_LT(xOf(shown, f + 1), xOf(shown, f + 3)); // f, d, p from left to right
    EXPECT_LT(xOf(shown, f + 5), xOf(shown, m));     // the name before "(2 MB)"
    EXPECT_LT(xOf(shown, 1), xOf(shown, f + 1));     // "File" before the name
}

} // namespace
