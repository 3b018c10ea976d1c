/*
 * Unpacks a workbook held in memory into plain lists that a test can compare. The constructor does
 * the work: it copies four parts out of the ZIP archive, closes it, then parses the parts as XML.
 * Styles and shared texts are read before the sheet, whose cells refer to both by number. Problems
 * are gathered in the error text instead of being thrown, and the other methods only read what
 * they are given or what the constructor left.
 */
#include "xlsx_probe.h"

#include <QXmlStreamReader>

#include <zip.h>

namespace orlumo::test {

namespace {

// A part the archive lacks gives empty bytes and a note in error, so the caller can go on and
// collect further notes.
QByteArray entry(zip_t *zip, const char *name, QString &error)
{
    zip_file_t *f = zip_fopen(zip, name, 0);
    if (!f) {
        error += QStringLiteral("no part %1; ").arg(QLatin1String(name));
        return {};
    }
    QByteArray out;
    char buf[65536];
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0)
        out.append(buf, qsizetype(n));
    zip_fclose(f);
    return out;
}

// Cells refer to these texts by position, so an empty si still takes its place in the list. A text
// split into formatted runs has several t elements, which are joined: "Net " and "total" become
// "Net total".
QStringList sharedStrings(const QByteArray &xml)
{
    QStringList out;
    QXmlStreamReader r(xml);
    QString current;
    bool inSi = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == u"si") {
            inSi = true;
            current.clear();
        } else if (r.isStartElement() && r.name() == u"t" && inSi) {
            current += r.readElementText();
        } else if (r.isEndElement() && r.name() == u"si") {
            out.append(current);
            inSi = false;
        }
    }
    return out;
}

} // namespace

XlsxProbe::XlsxProbe(const QByteArray &bytes)
{
    zip_error_t zerr;
    zip_error_init(&zerr);
    // The 0 leaves the buffer with the caller. libzip reads from it directly, so bytes must stay
    // alive until zip_close.
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &zerr);
    zip_t *zip = source ? zip_open_from_source(source, ZIP_RDONLY, &zerr) : nullptr;
    zip_error_fini(&zerr);
    if (!zip) {
        // A failed open leaves the source with the caller; after a successful one the archive owns
        // it and zip_close frees it.
        if (source)
            zip_source_free(source);
        error = QStringLiteral("not a ZIP archive");
        return;
    }
    const QByteArray workbook = entry(zip, "xl/workbook.xml", error);
    const QByteArray sheet = entry(zip, "xl/worksheets/sheet1.xml", error);
    const QByteArray strings = entry(zip, "xl/sharedStrings.xml", error);
    const QByteArray stylesXml = entry(zip, "xl/styles.xml", error);
    zip_close(zip);

    for (QXmlStreamReader r(workbook); !r.atEnd();)
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == u"sheet")
            sheetNames.append(r.attributes().value("name").toString());

    // Fonts, fills and the cell formats over them.
    QList<QPair<bool, QString>> fonts;
    QStringList fills;
    QMap<int, QString> formats; // custom number formats by id
    {
        QXmlStreamReader r(stylesXml);
        // Names such as xf occur in more than one section, while a cell's style number counts only
        // those in cellXfs. Tracking the section keeps the others out of the lists.
        QString section;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement()) {
                const auto n = r.name();
                if (n == u"fonts" || n == u"fills" || n == u"cellXfs" || n == u"cellStyleXfs")
                    section = n.toString();
                else if (n == u"numFmt")
                    formats.insert(r.attributes().value("numFmtId").toInt(),
                                   r.attributes().value("formatCode").toString());
                else if (n == u"font" && section == u"fonts")
                    fonts.append({false, QString()});
                else if (n == u"b" && section == u"fonts" && !fonts.isEmpty())
                    fonts.last().first = true;
                else if (n == u"color" && section == u"fonts" && !fonts.isEmpty())
                    fonts.last().second = r.attributes().value("rgb").toString();
                else if (n == u"fill" && section == u"fills")
                    fills.append(QString());
                else if (n == u"fgColor" && section == u"fills" && !fills.isEmpty())
                    fills.last() = r.attributes().value("rgb").toString();
                else if (n == u"xf" && section == u"cellXfs") {
                    // Fonts, fills and number formats stand before cellXfs in a styles part, so
                    // one pass can resolve the ids here. An id without an entry, such as a
                    // built-in number format, gives the default.
                    const auto a = r.attributes();
                    const auto font = fonts.value(a.value("fontId").toInt());
                    styles.append({font.first,
                                   font.second,
                                   fills.value(a.value("fillId").toInt()),
                                   {},
                                   {},
                                   formats.value(a.value("numFmtId").toInt())});
                } else if (n == u"alignment" && section == u"cellXfs" && !styles.isEmpty()) {
                    styles.last().horizontal = r.attributes().value("horizontal").toString();
                    styles.last().vertical = r.attributes().value("vertical").toString();
                }
            } else if (r.isEndElement() && r.name().toString() == section) {
                section.clear();
            }
        }
    }

    const QStringList shared = sharedStrings(strings);
    QXmlStreamReader r(sheet);
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        const auto n = r.name();
        const auto a = r.attributes();
        if (n == u"sheetView") {
            rightToLeft = a.value("rightToLeft") == u"1";
        } else if (n == u"col") {
            cols.append({a.value("min").toInt(), a.value("max").toInt()});
            colWidths.append(a.value("width").toDouble());
        } else if (n == u"row") {
            // Only stored rows get an entry, so an index into rows is not a sheet row number; a
            // cell's ref gives its real place.
            rows.append(QList<Cell>());
        } else if (n == u"c" && !rows.isEmpty()) {
            Cell c{a.value("r").toString(), a.value("t").toString(), {}, false, a.value("s").toInt()};
            // Reads on to the closing c. A shared cell whose v is 3 takes shared[3], and an index
            // out of range gives an empty text. The atEnd check ends the loop on broken XML.
            while (!(r.isEndElement() && r.name() == u"c") && !r.atEnd()) {
                r.readNext();
                if (r.isStartElement() && r.name() == u"v") {
                    const QString v = r.readElementText();
                    c.text = c.type == u"s" ? shared.value(v.toInt()) : v;
                } else if (r.isStartElement() && r.name() == u"t") {
                    c.text += r.readElementText();
                } else if (r.isStartElement() && r.name() == u"f") {
                    c.formula = true;
                }
            }
            rows.last().append(c);
        }
    }
    if (r.hasError())
        error += r.errorString();
}

// The fraction, which is the time of day, is cut off: 45658.75 gives 1 January 2025. Text that is
// not a number gives an invalid date.
QDate XlsxProbe::dateOf(const Cell &cell)
{
    bool ok = false;
    const double serial = cell.text.toDouble(&ok);
    // Day numbers count from 30 December 1899 in every workbook written with the 1900 date system.
    return ok ? QDate(1899, 12, 30).addDays(qint64(serial)) : QDate();
}

// Gaps are not filled, so a cell the sheet leaves out shifts the later ones of its row to the
// left.
QList<QStringList> XlsxProbe::texts() const
{
    QList<QStringList> out;
    for (const auto &row : rows) {
        QStringList cells;
        for (const Cell &c : row)
            cells.append(c.text);
        out.append(cells);
    }
    return out;
}

} // namespace orlumo::test
