/*
 * Builds small spreadsheet files in memory for the import tests. RawWorkbook::bytes() wraps the
 * caller's XML fragments in the parts a workbook needs, links them by relationship ids, and hands
 * them to zipOf(), which packs them through a temporary file. Fragments go in unescaped and
 * unchecked, so a test can also make odd content.
 */
#include "import_fixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

namespace orlumo::test {

QByteArray zipOf(const std::vector<std::pair<QString, QByteArray>> &parts)
{
    // The folder and archive are deleted when this object goes out of scope, so the bytes are read
    // back before returning.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archive.zip"));
    int error = 0;
    zip_t *zip = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return {};
    for (const auto &[name, bytes] : parts) {
        // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so the
        // parts must stay alive and unchanged until then.
        zip_source_t *source = zip_source_buffer(zip, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        zip_file_add(zip, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    }
    if (zip_close(zip) != 0) {
        // A failed zip_close leaves the archive open, so it has to be discarded to free it.
        zip_discard(zip);
        return {};
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray RawWorkbook::bytes() const
{
    const QByteArray ns = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
    const QByteArray rns = R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
    const QByteArray relType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

    QByteArray workbook = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook" + ns + rns + ">";
    if (date1904)
        workbook += "<workbookPr date1904=\"1\"/>";
    // The r:id values here must match the Ids in the relationships below, since that is how a
    // reader finds each sheet's part.
    workbook += "<sheets><sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/>";
    if (!secondSheetData.isEmpty())
        workbook += "<sheet name=\"Two\" sheetId=\"2\" r:id=\"rId2\"/>";
    workbook += "</sheets></workbook>";

    QByteArray rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    rels += "<Relationship Id=\"rId1\" Type=\"" + relType + "worksheet\" Target=\"" + sheetTarget.toUtf8() + "\"/>";
    if (!secondSheetData.isEmpty())
        rels += "<Relationship Id=\"rId2\" Type=\"" + relType + "worksheet\" Target=\"worksheets/sheet2.xml\"/>";
    rels += "<Relationship Id=\"rId3\" Type=\"" + relType + "styles\" Target=\"styles.xml\"/>";
    if (!sharedStrings.isEmpty())
        rels += "<Relationship Id=\"rId4\" Type=\"" + relType + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    rels += "</Relationships>";

    const QByteArray rootRels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                "<Relationship Id=\"rId1\" Type=\"" +
                                relType + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    // A cell's style index counts within cellXfs. The date format 14 sits in cellStyleXfs, so a
    // reader that mixed up the lists would take plain numbers for dates.
    const QByteArray styles = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet" + ns + "><numFmts>" + numFmts +
                              "</numFmts><cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs><cellXfs>" +
                              (cellXfs.isEmpty() ? QByteArray("<xf numFmtId=\"0\"/>") : cellXfs) +
                              "</cellXfs></styleSheet>";
    auto sheet = [&](const QByteArray &data) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet" + ns + "><sheetData>" + data +
               "</sheetData></worksheet>";
    };

    // A target with a leading slash starts at the package root, and ZIP names carry no such slash:
    // "/xl/a.xml" is stored as "xl/a.xml". Other targets are relative to xl/.
    QString sheetPath = sheetTarget.startsWith(u'/') ? sheetTarget.mid(1) : QStringLiteral("xl/") + sheetTarget;
    std::vector<std::pair<QString, QByteArray>> parts = {
        {QStringLiteral("_rels/.rels"), rootRels},
        {QStringLiteral("xl/workbook.xml"), workbook},
        {QStringLiteral("xl/_rels/workbook.xml.rels"), rels},
        {QStringLiteral("xl/styles.xml"), styles},
        {sheetPath, sheet(sheetData)},
    };
    if (!secondSheetData.isEmpty())
        parts.emplace_back(QStringLiteral("xl/worksheets/sheet2.xml"), sheet(secondSheetData));
    if (!sharedStrings.isEmpty())
        parts.emplace_back(QStringLiteral("xl/sharedStrings.xml"),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst" + ns + ">" + sharedStrings + "</sst>");
    return zipOf(parts);
}

// Replaces an existing file. A failed open or a short write gives false.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace orlumo::test
