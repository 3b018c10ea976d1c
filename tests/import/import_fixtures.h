#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <initializer_list>

#include <utility>
#include <vector>

namespace orlumo::test {

// A ZIP archive holding the given parts (name, bytes), as raw bytes.
QByteArray zipOf(const std::vector<std::pair<QString, QByteArray>> &parts);

// A workbook written part by part, for what a spreadsheet writer will not make on
// request (inline strings, the 1904 system, error cells, odd references).
struct RawWorkbook {
    QByteArray sheetData;     // the <row> elements of the first sheet
    QByteArray sharedStrings; // the <si> elements, or empty for no shared-strings part
    QByteArray numFmts;       // <numFmt> elements
    QByteArray cellXfs;       // <xf> elements; empty gives one general style
    bool date1904 = false;
    QByteArray secondSheetData; // a second sheet when not empty
    QString sheetTarget = QStringLiteral("worksheets/sheet1.xml");

    QByteArray bytes() const;
};

bool writeFile(const QString &path, const QByteArray &bytes);

// Texts of the tables, written as UTF-8 literals.
inline QString q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

inline QStringList row(std::initializer_list<const char *> cells)
{
    QStringList out;
    for (const char *c : cells)
        out.append(q(c));
    return out;
}

} // namespace orlumo::test
