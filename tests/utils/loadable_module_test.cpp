/*
 * Loads three modules by name and checks the table of entries each hands back, then asks for
 * tables that cannot be given and checks the null result and its error text. A null table ends the
 * first test at once, since the lines after it read through the pointer.
 */
#include "formats/pdf_drawing_module.h"
#include "formats/pdf_pages_module.h"
#include "services/notifications/alert_sound.h"
#include "utils/loadable_module.h"

#include <gtest/gtest.h>

namespace orlumo {
namespace {

TEST(LoadableModules, EachGivesItsWholeTable)
{
    QString error;
    const auto *drawing = loadModule<PdfDrawingModule>("pdf_drawing", &error);
    ASSERT_NE(drawing, nullptr) << error.toStdString();
    for (const bool set : {bool(drawing->text), bool(drawing->space), bool(drawing->rule), bool(drawing->box),
                           bool(drawing->chips), bool(drawing->columns), bool(drawing->table),
                           bool(drawing->keepTogether), bool(drawing->render)})
        EXPECT_TRUE(set);
    const auto *pages = loadModule<PdfPagesModule>("pdf_pages", &error);
    ASSERT_NE(pages, nullptr) << error.toStdString();
    EXPECT_TRUE(pages->pageCount && pages->paintPages);
    // Calls an entry through the table, so more than its presence is checked: bytes that are no
    // PDF count as zero pages.
    EXPECT_EQ(pages->pageCount(QByteArray("not a PDF")), 0);
    const auto *sound = loadModule<AlertSoundModule>("alert_sound", &error);
    ASSERT_NE(sound, nullptr) << error.toStdString();
    EXPECT_TRUE(sound->make);
    // Loaded once: the same table again.
    EXPECT_EQ(loadModule<PdfPagesModule>("pdf_pages"), pages);
}

TEST(LoadableModules, AMissingOrMismatchedModuleSaysWhyEveryTime)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        QString error;
        EXPECT_EQ(loadModuleTable("no_such_module", 16, &error), nullptr);
        EXPECT_TRUE(error.contains(QStringLiteral("libno_such_module.so"))) << error.toStdString();
    }
    // A table of another shape than the caller's is never handed out.
    QString error;
    // The name is a real module's, so the size, eight bytes too large, is what must make this
    // fail.
    EXPECT_EQ(loadModuleTable("pdf_pages", sizeof(PdfPagesModule) + 8, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace orlumo
