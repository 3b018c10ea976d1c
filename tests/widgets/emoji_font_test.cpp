// The screens' texts carry emoji and symbols; each must come from a font that has it, through the
// application's font and the system's fallback, or it shows as an empty box.
#include "utils/app_theme.h"

#include <QApplication>
#include <QGlyphRun>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

// The glyphs that text draws in font: index 0 is a font's "missing" box.
QList<quint32> glyphsOf(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QList<quint32> glyphs;
    for (const QGlyphRun &run : layout.glyphRuns())
        glyphs += run.glyphIndexes();
    return glyphs;
}

} // namespace

TEST(EmojiFont, EveryEmojiOfTheScreensDrawsFromAFontThatHasIt)
{
    // Those of the team, backup, company, settings and status texts.
    const char *const shown[] = {"❌", "⚠", "✅",    "✉", "👥", "👤", "👁", "🏢", "🛡", "⌛", "⏳", "🔒", "🔐", "🔄", "📁",
                                 "📤", "📱", "🗑", "✔", "✓", "✎", "✖",    "✕", "➤",    "➕", "✚", "☁", "☺", "⚙", "♪",
                                 "♫", "★", "☰",    "📊", "📦", "📎", "🤖", "🔧", "🔍",    "📋", "💾", "💻", "ℹ"};
    const QFont font = orlumo::AppTheme::lightTheme().font(QApplication::font());
    for (const char *emoji : shown) {
        const QList<quint32> glyphs = glyphsOf(QString::fromUtf8(emoji), font);
        EXPECT_FALSE(glyphs.isEmpty()) << emoji;
        EXPECT_FALSE(glyphs.contains(0u)) << emoji << " draws as an empty box";
    }
}
