/*
 * Reads the first sheet with filled rows out of an .xlsx file held in memory.
 * readFirstSheetWithRows() opens the bytes as a ZIP through Archive, follows the relationship
 * parts to the workbook, then loads the shared strings and styles before any sheet, because cells
 * refer to both by index. parseSheet() walks a sheet's XML once and makeCell() turns each raw
 * value into a typed cell. The XML goes through XmlReader, which limits nesting, and the caller's
 * limits on part size, cells, rows and text are checked while reading. Errors travel up as
 * translated messages, not as exceptions, and a failed read returns no rows.
 */
#include "formats/xlsx_reader.h"

#include "utils/import_errors.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <zip.h>

#include <cmath>
#include <memory>
#include <optional>

namespace orlumo {

namespace {

constexpr int kMaxColumns = 16384; // XFD, the last column a workbook can have

using import_errors::inLanguage;

// Shared by three cases: bytes that do not start like a ZIP, a ZIP that will not open, and a ZIP
// without a workbook part.
QString notAWorkbook(const QString &lang)
{
    return inLanguage(lang, "الملف ليس مصنف Excel بصيغة ‎.xlsx",
                      "The file is not an Excel workbook (.xlsx)");
}

// Part and detail are filled in by one arg() call, so a part name that contains "%2" is not itself
// expanded.
QString damaged(const QString &lang, const QString &part, const QString &detail)
{
    return inLanguage(lang, "المصنف تالف: %1 (%2)", "The workbook is damaged: %1 (%2)").arg(part, detail);
}

// Read-only view of the ZIP container; the bytes must outlive it.
class Archive {
public:
    // A failed open leaves _zip null, which isOpen() reports; the library's own error text is
    // dropped because the caller words the message. The 0 passed with the buffer keeps libzip from
    // freeing bytes that belong to the caller. The source passes to the archive only when the open
    // succeeds, so after a failure it is freed here.
    Archive(const QByteArray &bytes, qint64 maxPartBytes, const QString &lang)
        : _maxPartBytes(maxPartBytes), _lang(lang)
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
        if (source) {
            _zip = zip_open_from_source(source, ZIP_RDONLY, &error);
            if (!_zip)
                zip_source_free(source);
        }
        zip_error_fini(&error);
    }
    ~Archive()
    {
        // Discarding closes the archive without trying to write anything back.
        if (_zip)
            zip_discard(_zip);
    }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    bool isOpen() const { return _zip != nullptr; }
    bool has(const QString &name) const { return locate(name) >= 0; }

    // The part's bytes; nothing with error set when it is missing, too large or damaged.
    std::optional<QByteArray> read(const QString &name, QString &error) const
    {
        const zip_int64_t index = locate(name);
        if (index < 0) {
            error = damaged(_lang, name, inLanguage(_lang, "الجزء غير موجود", "part missing"));
            return std::nullopt;
        }
        // A first, cheap refusal from the directory entry, before anything is unpacked. The entry
        // may lack a size, and then the loop below is the only check.
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(_zip, zip_uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
            st.size > zip_uint64_t(_maxPartBytes)) {
            error = tooLarge(name);
            return std::nullopt;
        }
        zip_file_t *file = zip_fopen_index(_zip, zip_uint64_t(index), 0);
        if (!file) {
            error = damaged(_lang, name, QString::fromUtf8(zip_strerror(_zip)));
            return std::nullopt;
        }
        // The size in the directory is the sender's word only: stop at the cap whatever it said.
        QByteArray out;
        char buffer[64 * 1024];
        for (;;) {
            const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
            if (n < 0) {
                error = damaged(_lang, name, QString::fromUtf8(zip_file_strerror(file)));
                zip_fclose(file);
                return std::nullopt;
            }
            if (n == 0)
                break;
            // Checked before appending, so the buffer never grows past the cap; a part of exactly
            // the cap's size is still accepted.
            if (out.size() + n > _maxPartBytes) {
                error = tooLarge(name);
                zip_fclose(file);
                return std::nullopt;
            }
            out.append(buffer, qsizetype(n));
        }
        zip_fclose(file);
        return out;
    }

private:
    // Case is ignored, so a relationship that says "xl/SharedStrings.xml" still finds
    // "xl/sharedStrings.xml". has() and read() both search here and therefore agree on whether a
    // part exists.
    zip_int64_t locate(const QString &name) const
    {
        return _zip ? zip_name_locate(_zip, name.toUtf8().constData(), ZIP_FL_NOCASE) : -1;
    }
    QString tooLarge(const QString &name) const
    {
        return inLanguage(_lang, "جزء من المصنف أكبر من الحد المسموح: %1",
                          "A part of the workbook is larger than allowed: %1")
            .arg(name);
    }

    zip_t *_zip = nullptr;
    qint64 _maxPartBytes;
    QString _lang;
};

// Every part is read through this: a part whose elements nest deeper than any workbook's do is
// refused as it is read, before anything walks that deep (a few kilobytes can nest hundreds of
// thousands of elements).
class XmlReader : public QXmlStreamReader {
public:
    static constexpr int kMaxDepth = 256;
    explicit XmlReader(const QByteArray &bytes) : QXmlStreamReader(bytes) {}

    // Hides the base's readNext, so that every step counts the depth.
    TokenType readNext()
    {
        // The base's readNext() is not virtual: calling it through a base reference would skip the
        // count, so helpers take XmlReader & and not the base type.
        const TokenType token = QXmlStreamReader::readNext();
        if (token == StartElement) {
            if (++_depth > kMaxDepth) {
                // The 257th open element trips this. The raised error makes atEnd() true, so the
                // reading loops stop by themselves, and the flag lets xmlError() tell this case
                // from broken XML.
                _tooDeep = true;
                raiseError(QStringLiteral("elements nested too deeply"));
            }
        } else if (token == EndElement) {
            --_depth;
        }
        return token;
    }
    bool tooDeep() const { return _tooDeep; }

    // The text of the current element and of every element inside it, read step by step (the base's
    // readElementText recurses once per nested element); ends on the element's end.
    QString readTextWithin()
    {
        // The reader already stands on the start of the element, so one level is open. An error
        // also ends the loop and leaves partial text; callers find that out through hasError().
        QString text;
        int depth = 1;
        while (depth > 0 && !atEnd()) {
            switch (readNext()) {
            case StartElement:
                ++depth;
                break;
            case EndElement:
                --depth;
                break;
            case Characters:
            case EntityReference:
                text += QXmlStreamReader::text();
                break;
            default:
                break;
            }
        }
        return text;
    }

private:
    int _depth = 0;
    bool _tooDeep = false;
};

QString xmlError(const QString &lang, const QString &part, const XmlReader &xml)
{
    // Asked first, because excessive depth is reported through raiseError() too and would
    // otherwise read as a damaged file.
    if (xml.tooDeep())
        return inLanguage(lang, "تعذرت قراءة المصنف: العناصر في %1 متداخلة بعمق لا يُقرأ",
                          "The workbook could not be read: the elements of %1 nest too deeply")
            .arg(part);
    return damaged(lang, part, QStringLiteral("%1, line %2").arg(xml.errorString()).arg(xml.lineNumber()));
}

// The relationship id attribute (r:id) of a workbook's sheet element, whatever its prefix.
QString relationshipId(const QXmlStreamAttributes &attributes)
{
    // The namespace test matters: the relationship id is a prefixed attribute, while a plain "id"
    // has no namespace and is passed over. With no match the empty id fails later, when it is
    // looked up among the relationships.
    for (const auto &a : attributes)
        if (a.name() == u"id" && !a.namespaceUri().isEmpty())
            return a.value().toString();
    return {};
}

struct Relationship {
    QString type;
    QString target;
};

// Maps each relationship's Id to its type and target; when an Id is repeated, the later entry
// replaces the earlier. Targets are kept as written, since resolving them needs the folder of the
// part that owns them.
std::optional<QHash<QString, Relationship>> parseRelationships(const QByteArray &bytes, const QString &part,
                                                               const QString &lang, QString &error)
{
    QHash<QString, Relationship> out;
    XmlReader xml(bytes);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"Relationship") {
            const auto a = xml.attributes();
            out.insert(a.value(QLatin1String("Id")).toString(),
                       {a.value(QLatin1String("Type")).toString(), a.value(QLatin1String("Target")).toString()});
        }
    }
    if (xml.hasError()) {
        error = xmlError(lang, part, xml);
        return std::nullopt;
    }
    return out;
}

// A target relative to the folder of the part that names it, or absolute from the package root.
QString resolveTarget(const QString &baseDir, const QString &target)
{
    // ZIP names carry no leading slash, so "/xl/worksheets/sheet1.xml" loses its own. With the
    // base "xl", "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", and cleanPath() folds
    // any "..".
    if (target.startsWith(u'/'))
        return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(baseDir.isEmpty() ? target : baseDir + u'/' + target);
}

// Find the relationship whose type ends with the given name (".../worksheet", ".../styles").
QString targetOfType(const QHash<QString, Relationship> &rels, const QString &baseDir, QStringView typeName)
{
    // Only the end of the type is compared, because the address before it differs between the
    // transitional and strict forms of the format. The slash keeps a longer name that merely ends
    // in the same letters from matching. A hash has no fixed order, so with several of one type
    // any of them may be returned.
    for (const auto &r : rels)
        if (r.type.endsWith(u'/' + typeName.toString()))
            return resolveTarget(baseDir, r.target);
    return {};
}

// Excel writes characters that XML cannot carry as _xHHHH_.
QString decodeEscapes(QString text)
{
    if (!text.contains(QStringLiteral("_x")))
        return text;
    // Matches do not overlap, which makes an escaped underscore work: "_x005F_x000D_" yields "_"
    // for the first seven characters, and the remaining "x000D_" no longer matches, so the text
    // reads "_x000D_".
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    auto it = escape.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += QChar(char16_t(m.capturedView(1).toUInt(nullptr, 16)));
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// Text of the <t> elements inside the current element (a shared string or an
// inline string), leaving out phonetic runs; the reader ends on its end element.
QString readRichText(XmlReader &xml)
{
    // The runs of a formatted string are joined: <r><t>Ab</t></r><r><t>c</t></r> gives "Abc".
    // Escapes are decoded once, on the joined text.
    QString text;
    int phonetic = 0;
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (xml.name() == u"rPh") {
                ++phonetic;
            } else if (xml.name() == u"t") {
                // This call consumes the closing </t> as well, so the level counted on entry is
                // taken back at once. Text inside a phonetic run is still read, to move the reader
                // on, but not added.
                const QString t = xml.readTextWithin();
                --depth;
                if (phonetic == 0)
                    text += t;
            }
        } else if (xml.isEndElement()) {
            --depth;
            if (xml.name() == u"rPh")
                --phonetic;
        }
    }
    return decodeEscapes(text);
}

// Shared strings are trimmed here, once: every cell that uses one then shares its text instead of
// each trim making a copy. Their number and length are capped like cells, since a small file of
// repeated empty <si/> or one long string would otherwise cost memory out of all proportion.
std::optional<QStringList> parseSharedStrings(const QByteArray &bytes, const QString &part,
                                              const XlsxReader::Limits &limits, const QString &lang, QString &error)
{
    QStringList out;
    XmlReader xml(bytes);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"si") {
            // Checked before the string is read, so a list that is too long stops without
            // unpacking one more entry.
            if (out.size() >= limits.maxCells) {
                error = import_errors::tooManyCells(lang, limits.maxCells);
                return std::nullopt;
            }
            QString text = readRichText(xml).trimmed();
            if (text.size() > limits.maxCellChars) {
                error = import_errors::cellTooLong(lang, limits.maxCellChars);
                return std::nullopt;
            }
            // Empty strings are kept as well: cells refer to this list by position, and skipping
            // one would shift every string after it.
            out.append(std::move(text));
        }
    }
    if (xml.hasError()) {
        error = xmlError(lang, part, xml);
        return std::nullopt;
    }
    return out;
}

enum class NumberKind { Plain, Date, Time };

// Used for ids the workbook does not define itself. An id outside these ranges, 0 included, is a
// plain number.
NumberKind kindOfBuiltInFormat(int id)
{
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return NumberKind::Date;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return NumberKind::Time;
    return NumberKind::Plain;
}

// A custom number format shows a date when, outside quoted text, escapes and
// [brackets], it has a year, day or month part; a time when it has hours or seconds only.
NumberKind kindOfFormatCode(const QString &code)
{
    // Collects just the characters that act as format codes. The "d" in "[Red]0" or in 0 "days"
    // would otherwise turn a plain number into a date.
    QString bare;
    bool quoted = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) {
            quoted = c != u'"';
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i; // the next character is literal or padding
        } else if (c == u'[') {
            ++bracket;
        } else if (c == u']') {
            // Held at zero, so a stray closing bracket cannot push the count negative and hide the
            // rest of the code.
            bracket = std::max(0, bracket - 1);
        } else if (bracket == 0) {
            bare.append(c.toLower());
        }
    }
    if (bare.contains(QStringLiteral("general")))
        bare.remove(QStringLiteral("general"));
    // The order decides mixed and ambiguous codes. "yyyy-mm-dd hh:mm" is a date because year and
    // day are asked first; "hh:mm" is a time because hours come before the "m" test; "mmm" alone
    // reaches that last test and is a month.
    if (bare.contains(u'y') || bare.contains(u'd'))
        return NumberKind::Date;
    if (bare.contains(u'h') || bare.contains(u's'))
        return NumberKind::Time;
    if (bare.contains(u'm'))
        return NumberKind::Date;
    return NumberKind::Plain;
}

// Kind of number shown by each cell style (index of cellXfs).
std::optional<QList<NumberKind>> parseStyles(const QByteArray &bytes, const QString &part, const QString &lang,
                                             QString &error)
{
    // Formats and styles are collected first and joined after the loop, so the result does not
    // depend on which of them the part lists first.
    QHash<int, QString> customFormats;
    QList<int> styleFormats;
    XmlReader xml(bytes);
    int inCellXfs = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"numFmt") {
                const auto a = xml.attributes();
                customFormats.insert(a.value(QLatin1String("numFmtId")).toInt(),
                                     a.value(QLatin1String("formatCode")).toString());
            } else if (xml.name() == u"cellXfs") {
                // Other lists in this part hold <xf> elements too. Counting those would shift the
                // positions that a cell's style number points to.
                ++inCellXfs;
            } else if (xml.name() == u"xf" && inCellXfs > 0) {
                styleFormats.append(xml.attributes().value(QLatin1String("numFmtId")).toInt());
            }
        } else if (xml.isEndElement() && xml.name() == u"cellXfs") {
            --inCellXfs;
        }
    }
    if (xml.hasError()) {
        error = xmlError(lang, part, xml);
        return std::nullopt;
    }
    QList<NumberKind> kinds;
    kinds.reserve(styleFormats.size());
    // A format defined in the workbook wins over the built-in meaning of the same id. One entry is
    // added per style, plain ones included, so positions stay aligned.
    for (int id : std::as_const(styleFormats)) {
        const auto custom = customFormats.constFind(id);
        kinds.append(custom != customFormats.constEnd() ? kindOfFormatCode(*custom) : kindOfBuiltInFormat(id));
    }
    return kinds;
}

// Whole days from the workbook's epoch: time of day never moves a date.
std::optional<QDate> dateOfSerial(double serial, bool date1904)
{
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well.
    if (!(serial >= 0 && serial < 2958466)) // up to 9999-12-31
        return std::nullopt;
    const qint64 days = qint64(std::floor(serial));
    if (date1904)
        return QDate(1904, 1, 1).addDays(days);
    // The 1900 system counts a 29 February 1900 that never was; days before it start a day later.
    if (days < 60)
        return QDate(1899, 12, 31).addDays(days);
    // Serials 1 and 59 gave 1 January and 28 February 1900 above; from here 61 is 1 March 1900 and
    // 45000.75 is 15 March 2023. Serial 60, the day that never was, lands on 28 February.
    return QDate(1899, 12, 30).addDays(days);
}

// Holds references, not copies: the shared strings and styles must outlive it and stay unchanged
// while sheets are parsed.
struct SheetContext {
    const QStringList &sharedStrings;
    const QList<NumberKind> &styles;
    bool date1904 = false;
};

// The type attribute picks the branch, and a missing or unknown type is read as a number. The
// style matters only there, since a date or time in a sheet is usually a number whose format shows
// it as one. A cell without a value is returned as constructed.
XlsxCell makeCell(const SheetContext &ctx, QStringView type, int style, const QString &value, bool hasValue,
                  const QString &inlineText)
{
    XlsxCell cell;
    // Comes before the test for a value, because an inline string keeps its text in <is> and has
    // no <v>.
    if (type == u"inlineStr") {
        cell.type = XlsxCell::Type::Text;
        cell.text = inlineText.trimmed();
        return cell;
    }
    if (!hasValue)
        return cell;
    if (type == u"s") {
        bool ok = false;
        const int index = value.trimmed().toInt(&ok);
        // An index that is malformed or past the list leaves the cell as constructed; it does not
        // fail the whole sheet.
        if (ok && index >= 0 && index < ctx.sharedStrings.size()) {
            cell.type = XlsxCell::Type::Text;
            cell.text = ctx.sharedStrings.at(index);
        }
        return cell;
    }
    if (type == u"str") {
        cell.type = XlsxCell::Type::Text;
        cell.text = decodeEscapes(value).trimmed();
        return cell;
    }
    if (type == u"b") {
        cell.type = XlsxCell::Type::Boolean;
        cell.boolean = value.trimmed() == u"1" || value.trimmed().compare(u"true", Qt::CaseInsensitive) == 0;
        return cell;
    }
    if (type == u"e") {
        cell.type = XlsxCell::Type::Error;
        cell.text = value.trimmed();
        return cell;
    }
    if (type == u"d") { // an ISO-8601 date written as text
        QDateTime dt = QDateTime::fromString(value.trimmed(), Qt::ISODateWithMs);
        if (dt.isValid()) {
            cell.type = XlsxCell::Type::Date;
            // A value without a zone keeps the date as written. One with "Z" or an offset is moved
            // to local time first, which can change the day.
            cell.date = dt.timeSpec() == Qt::LocalTime ? dt.date() : dt.toLocalTime().date();
        } else {
            cell.type = XlsxCell::Type::Text;
            cell.text = value;
        }
        return cell;
    }
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    if (!ok) {
        cell.type = XlsxCell::Type::Text;
        cell.text = value;
        return cell;
    }
    cell.type = XlsxCell::Type::Number;
    cell.number = number;
    // A missing style arrives as -1, and a number past the list can come from a workbook without a
    // styles part; both count as plain.
    const NumberKind kind = style >= 0 && style < ctx.styles.size() ? ctx.styles.at(style) : NumberKind::Plain;
    if (kind == NumberKind::Date) {
        // A date-formatted number outside the range of dates, such as -1, stays a number. For real
        // dates the serial is also left in cell.number.
        if (const auto date = dateOfSerial(number, ctx.date1904)) {
            cell.type = XlsxCell::Type::Date;
            cell.date = *date;
        }
    } else if (kind == NumberKind::Time && number >= 0) {
        // The value stays in cell.number as a fraction of a day, so 0.75 stands for 18:00.
        // Negative values remain plain numbers.
        cell.type = XlsxCell::Type::Time;
    }
    return cell;
}

struct SheetRows {
    QList<QList<XlsxCell>> rows;
    QString error;
};

// Builds rows one at a time and checks the limits as it goes. Rows without any cell element are
// dropped, so a position in the result is not the sheet's row number. Rows may differ in length,
// and gaps before a cell are filled with default cells.
SheetRows parseSheet(const QByteArray &bytes, const QString &part, const SheetContext &ctx,
                     const XlsxReader::Limits &limits, const QString &lang, const std::function<void(int)> &progress)
{
    SheetRows out;
    XmlReader xml(bytes);
    QList<XlsxCell> row;
    bool inRow = false;
    bool rowHasCell = false;
    int nextColumn = 0;
    qint64 cells = 0;
    qint64 text = 0; // characters of cell text so far, a shared string counted at each use
    const qint64 total = std::max<qint64>(1, bytes.size());

    // Clears what was read so far, so an error never comes with half a sheet.
    auto fail = [&](const QString &message) {
        out.rows.clear();
        out.error = message;
        return out;
    };

    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"row") {
                inRow = true;
                rowHasCell = false;
                row.clear();
                nextColumn = 0;
            } else if (xml.name() == u"c" && inRow) {
                const auto a = xml.attributes();
                const QStringView reference = a.value(QLatin1String("r"));
                // A cell may leave out its reference and then stands right after the previous one.
                // After a cell at "D5", one without a reference goes to column index 4.
                int column = nextColumn;
                if (!reference.isEmpty()) {
                    column = XlsxReader::columnOfReference(reference);
                    if (column < 0)
                        return fail(damaged(lang, part,
                                            inLanguage(lang, "مرجع خلية غير صالح: %1", "invalid cell reference: %1")
                                                .arg(reference.toString())));
                }
                // Must come before the row is resized: the column number is the file's own, and it
                // decides how much is allocated.
                if (column >= kMaxColumns)
                    return fail(damaged(lang, part,
                                        inLanguage(lang, "عمود خارج حدود المصنف", "column beyond the sheet's edge")));
                const QStringView type = a.value(QLatin1String("t"));
                const int style = a.hasAttribute(QLatin1String("s")) ? a.value(QLatin1String("s")).toInt() : -1;
                QString value;
                QString inlineText;
                bool hasValue = false;
                // Children: <v> value, <is> inline string, <f> formula (its cached value is in <v>).
                int depth = 1;
                // <v> and <is> are consumed up to their end by the helpers, so depth counts just
                // the other children and the cell's own end. Formula text passes by unread.
                while (depth > 0 && !xml.atEnd()) {
                    xml.readNext();
                    if (xml.isStartElement()) {
                        if (xml.name() == u"v") {
                            value = xml.readTextWithin();
                            hasValue = true;
                        } else if (xml.name() == u"is") {
                            inlineText = readRichText(xml);
                        } else {
                            ++depth;
                        }
                    } else if (xml.isEndElement()) {
                        --depth;
                    }
                }
                // Leaves the outer loop with the cell unfinished; the check after that loop
                // reports the error.
                if (xml.hasError())
                    break;
                // Filler cells count towards the limit, since each takes memory: with two cells in
                // the row, a next one in column F (index 5) adds four. A cell that points back
                // into the row adds none and replaces what was there.
                if (column >= row.size()) {
                    cells += column + 1 - row.size();
                    if (cells > limits.maxCells)
                        return fail(import_errors::tooManyCells(lang, limits.maxCells));
                    row.resize(column + 1);
                }
                XlsxCell cell = makeCell(ctx, type, style, value, hasValue, inlineText);
                if (cell.text.size() > limits.maxCellChars)
                    return fail(import_errors::cellTooLong(lang, limits.maxCellChars));
                // Counted per use because a short file can refer to one long shared string from a
                // great many cells, and the text would add up once it is copied out.
                text += cell.text.size();
                if (text > limits.maxTextChars)
                    return fail(import_errors::tooMuchText(lang, limits.maxTextChars));
                row[column] = std::move(cell);
                rowHasCell = true;
                nextColumn = column + 1;
            }
        } else if (xml.isEndElement() && xml.name() == u"row" && inRow) {
            inRow = false;
            // A row whose cells are all blank still counts, as long as it has a cell element.
            if (rowHasCell) {
                if (out.rows.size() >= limits.maxRows)
                    return fail(import_errors::tooManyRows(lang, limits.maxRows));
                out.rows.append(std::move(row));
                row = {};
                // Reported once per 1024 kept rows. The share is an estimate, characters read
                // against bytes in the part, and is capped at 99 so that 100 is left for the real
                // end.
                if (progress && out.rows.size() % 1024 == 0)
                    progress(int(std::min<qint64>(99, xml.characterOffset() * 100 / total)));
            }
        }
    }
    if (xml.hasError())
        return fail(xmlError(lang, part, xml));
    return out;
}

// A part a workbook may leave out (shared strings, styles), found through its
// relationship or at its usual place; nothing but an error stops the reading.
template <typename T, typename Parse>
std::optional<T> readOptionalPart(const Archive &zip, const QHash<QString, Relationship> &rels, const QString &baseDir,
                                  QStringView type, const QString &usualPath, Parse parse, QString &error)
{
    // The usual path is tried only when no relationship names the part. If one does but its target
    // is absent, the part counts as left out.
    QString path = targetOfType(rels, baseDir, type);
    if (path.isEmpty())
        path = usualPath;
    // An absent part gives an empty value, while nullopt is kept for real errors, so the caller
    // can tell the two apart.
    if (!zip.has(path))
        return T{};
    const auto bytes = zip.read(path, error);
    if (!bytes)
        return std::nullopt;
    return parse(*bytes, path, error);
}

} // namespace

// Returns the zero-based column of a reference such as "AB12", or -1 when it is malformed. Letters
// are digits of a base-26 number without a zero: A gives 1, B makes it 1 * 26 + 2 = 28, and the
// result is 27. "XFD" gives 16383, the last column allowed.
int XlsxReader::columnOfReference(QStringView reference)
{
    qint64 column = 0;
    qsizetype i = 0;
    for (; i < reference.size(); ++i) {
        const char16_t c = reference[i].unicode();
        int letter = -1;
        if (c >= u'A' && c <= u'Z')
            letter = c - u'A';
        else if (c >= u'a' && c <= u'z')
            letter = c - u'a';
        else
            break;
        column = column * 26 + letter + 1;
        // Stops a long run of letters before the number can overflow. The value returned is one
        // past the last column, so the caller reports a column beyond the edge and not a bad
        // reference.
        if (column > kMaxColumns * 26ll)
            return int(kMaxColumns); // far past the edge; the caller refuses it
    }
    if (i == 0)
        return -1;
    // The row digits are checked for form but not used: parseSheet() takes rows in the order they
    // appear.
    for (qsizetype j = i; j < reference.size(); ++j)
        if (reference[j] < u'0' || reference[j] > u'9')
            return -1;
    return int(column - 1);
}

// Tries the sheets in workbook order and stops at the first with rows. When all are empty, the
// result has no rows and no error is set. Progress runs 5 after the workbook part, 10 after
// strings and styles, then up to 100.
XlsxReader::Result XlsxReader::readFirstSheetWithRows(const QByteArray &bytes, const Limits &limits,
                                                      const QString &language, const std::function<void(int)> &progress)
{
    Result result;
    auto fail = [&](const QString &message) {
        result.rows.clear();
        result.error = message;
        return result;
    };

    // The old binary workbook is a compound document, not a ZIP.
    static const QByteArray compoundMagic = QByteArray::fromHex("D0CF11E0A1B11AE1");
    if (bytes.startsWith(compoundMagic))
        return fail(inLanguage(language,
                               "صيغة Excel القديمة (.xls) غير مدعومة — احفظ الملف بصيغة .xlsx ثم أعد المحاولة",
                               "The old Excel format (.xls) is not supported — save the file as .xlsx and try again"));
    if (!bytes.startsWith("PK"))
        return fail(notAWorkbook(language));
    Archive zip(bytes, limits.maxPartBytes, language);
    if (!zip.isOpen())
        return fail(notAWorkbook(language));

    QString error;
    QString workbookPath = QStringLiteral("xl/workbook.xml");
    if (zip.has(QStringLiteral("_rels/.rels"))) {
        const auto bytesOfRels = zip.read(QStringLiteral("_rels/.rels"), error);
        if (!bytesOfRels)
            return fail(error);
        const auto rels = parseRelationships(*bytesOfRels, QStringLiteral("_rels/.rels"), language, error);
        if (!rels)
            return fail(error);
        const QString found = targetOfType(*rels, {}, u"officeDocument");
        if (!found.isEmpty())
            workbookPath = found;
    }
    if (!zip.has(workbookPath))
        return fail(notAWorkbook(language));

    // A part's relationships sit in a "_rels" folder beside it: "xl/workbook.xml" leads to
    // "xl/_rels/workbook.xml.rels". Without a slash the base is empty and the part is taken from
    // the package root.
    const qsizetype slash = workbookPath.lastIndexOf(u'/');
    const QString baseDir = slash < 0 ? QString() : workbookPath.left(slash);
    const QString relsPath = (baseDir.isEmpty() ? QString() : baseDir + u'/') + QStringLiteral("_rels/") +
                             workbookPath.mid(slash + 1) + QStringLiteral(".rels");
    // Stays empty when the workbook has no relationship part; the first listed sheet then fails as
    // one without a target.
    QHash<QString, Relationship> rels;
    if (zip.has(relsPath)) {
        const auto relsBytes = zip.read(relsPath, error);
        if (!relsBytes)
            return fail(error);
        auto parsed = parseRelationships(*relsBytes, relsPath, language, error);
        if (!parsed)
            return fail(error);
        rels = std::move(*parsed);
    }

    // Sheets in workbook order, and the date system.
    const auto workbookBytes = zip.read(workbookPath, error);
    if (!workbookBytes)
        return fail(error);
    QStringList sheetIds;
    bool date1904 = false;
    {
        XmlReader xml(*workbookBytes);
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == u"workbookPr") {
                const auto v = xml.attributes().value(QLatin1String("date1904"));
                // Both spellings of an XML boolean are accepted. When the attribute is missing,
                // the 1900 system applies.
                date1904 = v == u"1" || v.compare(u"true", Qt::CaseInsensitive) == 0;
            } else if (xml.name() == u"sheet") {
                sheetIds.append(relationshipId(xml.attributes()));
            }
        }
        if (xml.hasError())
            return fail(xmlError(language, workbookPath, xml));
    }
    if (progress)
        progress(5);

    // Read ahead of the sheets because a cell may hold nothing but an index into this list.
    const auto sharedStrings = readOptionalPart<QStringList>(
        zip, rels, baseDir, u"sharedStrings", QStringLiteral("xl/sharedStrings.xml"),
        [&limits, &language](const QByteArray &b, const QString &part, QString &e) {
            return parseSharedStrings(b, part, limits, language, e);
        },
        error);
    if (!sharedStrings)
        return fail(error);
    const auto styles = readOptionalPart<QList<NumberKind>>(
        zip, rels, baseDir, u"styles", QStringLiteral("xl/styles.xml"),
        [&language](const QByteArray &b, const QString &part, QString &e) { return parseStyles(b, part, language, e); },
        error);
    if (!styles)
        return fail(error);
    if (progress)
        progress(10);

    // Refers into the two optionals above, which live until the function returns.
    const SheetContext ctx{*sharedStrings, *styles, date1904};
    // Sheets are unpacked one by one, so those after the first filled one are never read and
    // cannot cause an error.
    for (const QString &id : std::as_const(sheetIds)) {
        const auto rel = rels.constFind(id);
        if (rel == rels.constEnd())
            return fail(damaged(language, workbookPath,
                                inLanguage(language, "ورقة بلا مرجع: %1", "sheet without a target: %1").arg(id)));
        const QString sheetPath = resolveTarget(baseDir, rel->target);
        const auto sheetBytes = zip.read(sheetPath, error);
        if (!sheetBytes)
            return fail(error);
        auto sheetProgress = [&](int p) {
            // Maps a sheet's 0 to 99 onto 10 to 99: 50 becomes 55. It does not jump back between
            // sheets, because a sheet reports only once it has 1024 rows, and such a sheet ends
            // the search.
            if (progress)
                progress(10 + p * 90 / 100);
        };
        SheetRows sheet = parseSheet(*sheetBytes, sheetPath, ctx, limits, language, sheetProgress);
        if (!sheet.error.isEmpty())
            return fail(sheet.error);
        if (!sheet.rows.isEmpty()) {
            result.rows = std::move(sheet.rows);
            break;
        }
    }
    if (progress)
        progress(100);
    return result;
}

} // namespace orlumo
