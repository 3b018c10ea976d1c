#pragma once

#include <QByteArray>
#include <QColor>
#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace orlumo::test {

// A produced workbook read back part by part (libzip + XML), as a spreadsheet program sees it.
struct XlsxProbe {
    struct Cell {
        QString ref;
        QString type; // the cell's t attribute: "s" for a shared text, "inlineStr", "" for a number
        QString text; // the text, the stored value for others
        bool formula = false;
        int style = 0;
    };
    struct Style {
        bool bold = false;
        QString fontColour; // ARGB as stored, empty for the default
        QString fill;       // ARGB of a solid fill, empty for none
        QString horizontal;
        QString vertical;
        QString numberFormat; // the custom format code of the cell, empty for the general one
    };

    explicit XlsxProbe(const QByteArray &bytes);

    QString error;               // empty when every part was read
    QStringList sheetNames;      // of the workbook, in order
    bool rightToLeft = false;    // of the first sheet's view
    QList<QList<Cell>> rows;     // of the first sheet
    QList<QPair<int, int>> cols; // column ranges with a width
    QList<double> colWidths;
    QList<Style> styles; // by cell style index

    QList<QStringList> texts() const;
    // A date cell's stored day number as the date it shows.
    static QDate dateOf(const Cell &cell);
    Style styleOf(const Cell &cell) const { return styles.value(cell.style); }
};

} // namespace orlumo::test
