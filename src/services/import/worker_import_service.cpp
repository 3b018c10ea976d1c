/*
 * Turns a list of workers, from a CSV or workbook file or from pasted text, into worker entries.
 * Both routes give the same WorkerImportData: headers, rows of text and a mapping from field to
 * column. parseFile reads on the work pool and guesses the mapping from words in the header row,
 * while parsePastedText cuts free text into one block per iqama number and fills a fixed set of
 * columns. buildWorkers then takes rows and mapping, reads the dates through _parseDate and leaves
 * out nameless, repeated and already known workers.
 */
#include "services/import/worker_import_service.h"

#include "formats/csv_reader.h"
#include "formats/xlsx_reader.h"
#include "utils/app_context.h"
#include "utils/hijri_calendar.h"
#include "utils/import_errors.h"
#include "utils/logging.h"
#include "utils/text.h"
#include "utils/work_pool.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPromise>
#include <QRegularExpression>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <charconv>
#include <cmath>

namespace orlumo {

namespace {

// Ignored-date words
const QStringList &ignoredDateWords()
{
    // parsePastedText tests these before the expiry words and drops the date on a hit, so a birth
    // or issue date does not end up as an expiry.
    static const QStringList words = {
        QStringLiteral("ميلاد"),   QStringLiteral("الميلاد"), QStringLiteral("إصدار"),    QStringLiteral("اصدار"),
        QStringLiteral("الإصدار"), QStringLiteral("الاصدار"), QStringLiteral("دخول"),     QStringLiteral("الدخول"),
        QStringLiteral("مغادرة"),  QStringLiteral("التحاق"),  QStringLiteral("الالتحاق"), QStringLiteral("التعيين"),
        QStringLiteral("birth"),   QStringLiteral("issue"),   QStringLiteral("entry"),    QStringLiteral("joined"),
        QStringLiteral("hire"),
    };
    return words;
}

// Contract words
const QStringList &contractWords()
{
    static const QStringList words = {
        QStringLiteral("عقد"),
        QStringLiteral("contract"),
    };
    return words;
}

// Permit words
const QStringList &permitWords()
{
    static const QStringList words = {
        QStringLiteral("رخصة"),
        QStringLiteral("رخصه"),
        QStringLiteral("permit"),
        QStringLiteral("license"),
    };
    return words;
}

// Passport words
const QStringList &passportWords()
{
    static const QStringList words = {
        QStringLiteral("جواز"),
        QStringLiteral("passport"),
    };
    return words;
}

// Expiry words
const QStringList &expiryWords()
{
    static const QStringList words = {
        QStringLiteral("إقامة"), QStringLiteral("اقامة"),  QStringLiteral("الإقامة"), QStringLiteral("الاقامة"),
        QStringLiteral("هوية"),  QStringLiteral("انتهاء"), QStringLiteral("صلاحية"),  QStringLiteral("ينتهي"),
        QStringLiteral("تنتهي"), QStringLiteral("expiry"), QStringLiteral("expire"),  QStringLiteral("valid"),
    };
    return words;
}

// Permit-number words
const QStringList &permitNumberWords()
{
    static const QStringList words = {
        QStringLiteral("رقم الرخصة"),
        QStringLiteral("رقم رخصة"),
        QStringLiteral("permit no"),
    };
    return words;
}

// Hijri markers
const QStringList &hijriMarkers()
{
    static const QStringList words = {
        QStringLiteral("هـ"),
        QStringLiteral("هجري"),
    };
    return words;
}
// Header keywords of each import field, in field order.
const QList<std::pair<QString, QStringList>> &headerKeywords()
{
    // Keywords are looked for inside the lower-cased header, so Latin ones must be written in
    // lower case here. The field order matters too: a column goes to the first field that matches
    // and is still free.
    static const QList<std::pair<QString, QStringList>> keywords = {
        {QStringLiteral("name"),
         {QStringLiteral("اسم"), QStringLiteral("name"), QStringLiteral("العامل"), QStringLiteral("worker"),
          QStringLiteral("employee"), QStringLiteral("موظف")}},
        {QStringLiteral("iqama"),
         {QStringLiteral("إقامة"), QStringLiteral("اقامة"), QStringLiteral("iqama"), QStringLiteral("residence"),
          QStringLiteral("هوية"), QStringLiteral("id"), QStringLiteral("رقم الهوية"), QStringLiteral("رقم الاقامة"),
          QStringLiteral("رقم الإقامة"), QStringLiteral("هوية مقيم")}},
        {QStringLiteral("phone"),
         {QStringLiteral("جوال"), QStringLiteral("هاتف"), QStringLiteral("phone"), QStringLiteral("mobile"),
          QStringLiteral("رقم الجوال"), QStringLiteral("اتصال"), QStringLiteral("contact")}},
        {QStringLiteral("job"),
         {QStringLiteral("مهنة"), QStringLiteral("job"), QStringLiteral("profession"), QStringLiteral("وظيفة"),
          QStringLiteral("المهنة"), QStringLiteral("job title")}},
        {QStringLiteral("nationality"),
         {QStringLiteral("جنسية"), QStringLiteral("nationality"), QStringLiteral("الجنسية")}},
        {QStringLiteral("iqamaExpiry"),
         {QStringLiteral("انتهاء الاقامة"), QStringLiteral("انتهاء الإقامة"), QStringLiteral("تاريخ الانتهاء"),
          QStringLiteral("expiry"), QStringLiteral("iqama expiry"), QStringLiteral("residence expiry"),
          QStringLiteral("تاريخ انتهاء الاقامة")}},
        {QStringLiteral("contractExpiry"),
         {QStringLiteral("عقد"), QStringLiteral("contract"), QStringLiteral("انتهاء العقد"),
          QStringLiteral("contract expiry")}},
        {QStringLiteral("passportExpiry"),
         {QStringLiteral("جواز"), QStringLiteral("passport"), QStringLiteral("انتهاء الجواز"),
          QStringLiteral("passport expiry")}},
        {QStringLiteral("permitExpiry"),
         {QStringLiteral("رخصة العمل"), QStringLiteral("permit"), QStringLiteral("انتهاء الرخصة"),
          QStringLiteral("رخصة")}},
        {QStringLiteral("permitNumber"),
         {QStringLiteral("رقم الرخصة"), QStringLiteral("permit number"), QStringLiteral("رقم رخصة")}},
    };
    return keywords;
}

// The format error of a file that yields nothing.
QString emptyFileMessage()
{
    return QStringLiteral("الملف فارغ أو غير مقروء");
}

// Matches parts of words and ignores case: "valid" also hits "Validity". Keep that in mind when
// adding short words to the lists above.
bool containsWord(const QString &context, const QStringList &words)
{
    for (const QString &w : words)
        if (WorkerImportService::_ctxHas(context, w))
            return true;
    return false;
}

// Number cells as people see them: integral values without ".0" or an exponent
// (966551234567), others in their shortest exact form.
QString numberText(double v)
{
    // Infinity and NaN have no digits to write, so they take Qt's own spelling and skip the
    // integral test below.
    if (!std::isfinite(v))
        return QString::number(v);
    char buffer[64];
    std::to_chars_result r;
    // Below 1e21 the fixed form has at most 21 digits and a sign, well within the buffer. Negative
    // zero compares equal to 0 and is swapped for plain 0.0, since it would print as "-0".
    if (v == std::trunc(v) && std::fabs(v) < 1e21)
        r = std::to_chars(buffer, buffer + sizeof buffer, v == 0 ? 0.0 : v, std::chars_format::fixed);
    else
        r = std::to_chars(buffer, buffer + sizeof buffer, v);
    // to_chars writes no terminating zero, so the length has to come from r.ptr.
    return QString::fromLatin1(buffer, r.ptr - buffer);
}

// Years that name an Umm al-Qura date wherever a date is read, pasted or from a file: no Gregorian
// date of this office's papers lies in them.
bool isHijriYear(int year)
{
    return year >= 1300 && year <= 1500;
}

// y/m/d as the calendar its year belongs to: an Umm al-Qura date for a Hijri year (nothing beyond the
// month table), a Gregorian one otherwise; nothing when the day does not exist.
std::optional<QDate> calendarDate(int y, int m, int d)
{
    if (isHijriYear(y))
        return HijriCalendar::toGregorian(y, m, d);
    if (!QDate::isValid(y, m, d))
        return std::nullopt;
    return QDate(y, m, d);
}

// A pattern of three numbers joined by one separator, fields in the given order
// (y, m, d letters). Strict: ASCII digits only, nothing left over, a real date.
std::optional<QDate> matchDatePattern(const QString &token, QChar separator, const char order[3])
{
    const QStringList parts = token.split(separator);
    if (parts.size() != 3)
        return std::nullopt;
    int y = 0, m = 0, d = 0;
    for (int i = 0; i < 3; ++i) {
        const QString &p = parts[i];
        // Nine digits give at most 999999999, which fits an int, so toInt cannot overflow below.
        if (p.isEmpty() || p.size() > 9)
            return std::nullopt;
        // toInt alone would accept a sign or surrounding spaces; checking each character keeps
        // "+5" from passing as a day.
        for (const QChar c : p)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        const int v = p.toInt();
        (order[i] == 'y' ? y : order[i] == 'm' ? m : d) = v;
    }
    return calendarDate(y, m, d);
}

QDateTime localMidnight(const QDate &date)
{
    return QDateTime(date, QTime(0, 0));
}

} // namespace

// --- mapping ----------------------------------------------------------------

int WorkerImportMapping::column(const QString &key) const
{
    // -1 stands both for a key that is missing and for a field that is present but has no column;
    // contains() tells the two apart.
    for (const auto &[k, c] : _entries)
        if (k == key)
            return c;
    return -1;
}

bool WorkerImportMapping::contains(const QString &key) const
{
    for (const auto &entry : _entries)
        if (entry.first == key)
            return true;
    return false;
}

// Replaces the column in place, so a key occurs once and the entries keep the order in which they
// were first set.
void WorkerImportMapping::set(const QString &key, int column)
{
    for (auto &entry : _entries) {
        if (entry.first == key) {
            entry.second = column;
            return;
        }
    }
    _entries.append({key, column});
}

// --- service ----------------------------------------------------------------

WorkerImportService::WorkerImportService(AppContext &ctx, QObject *parent) : QObject(parent), _ctx(ctx) {}

const QStringList &WorkerImportService::importFields()
{
    // These keys must agree with those in headerKeywords and those buildWorkers asks for. A key
    // spelled differently in one place raises no error: it reads as column -1, and the cell comes
    // back empty.
    static const QStringList fields = {
        QStringLiteral("name"),           QStringLiteral("iqama"),
        QStringLiteral("phone"),          QStringLiteral("job"),
        QStringLiteral("nationality"),    QStringLiteral("iqamaExpiry"),
        QStringLiteral("contractExpiry"), QStringLiteral("passportExpiry"),
        QStringLiteral("permitExpiry"),   QStringLiteral("permitNumber"),
    };
    return fields;
}

const QStringList &WorkerImportService::pastedTextHeaders()
{
    // The position of each header is fixed by parsePastedText, which fills its rows and its
    // mapping by the same indexes. Moving or adding a column means changing all three together.
    static const QStringList headers = {
        QStringLiteral("اسم العامل"),        QStringLiteral("رقم الإقامة"),  QStringLiteral("الجوال"),
        QStringLiteral("الجنسية"),           QStringLiteral("المهنة"),       QStringLiteral("الملاحظات"),
        QStringLiteral("انتهاء رخصة العمل"), QStringLiteral("انتهاء العقد"), QStringLiteral("انتهاء الإقامة"),
        QStringLiteral("انتهاء الجواز"),     QStringLiteral("رقم الرخصة"),
    };
    return headers;
}

QString WorkerImportService::isoLocalText(const QDateTime &dateTime)
{
    // Written by hand: QDateTime::toString with a pattern is slow, and imports write thousands.
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    // No zone is written, so whoever reads the text must take it as local time. Midnight of 20 May
    // 2027 becomes 2027-05-20T00:00:00.000.
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                             t.second(), t.msec());
}

// --- files ------------------------------------------------------------------

QCoro::Task<WorkerImportResult> WorkerImportService::parseFile(const QString &path, Progress progress,
                                                               WorkerImportLimits limits) const
{
    // A large workbook takes the better part of a second: it is read on the pool so the window stays live.
    // The language is taken here, on the window thread, which may change it while the pool reads.
    const QString language = currentLanguageCode();
    // The task captures copies of the path, language and limits and no pointer to the service, so
    // the pool thread shares none of the service's state.
    QFuture<WorkerImportResult> future =
        QtConcurrent::run(&workPool(), [path, language, limits](QPromise<WorkerImportResult> &promise) {
            promise.setProgressRange(0, 100);
            promise.addResult(readFile(path, language, limits, [&promise](int p) { promise.setProgressValue(p); }));
        });
    QFutureWatcher<WorkerImportResult> watcher;
    // The watcher belongs to the calling thread and emits there, so the progress callback does not
    // run on the pool thread.
    if (progress)
        QObject::connect(&watcher, &QFutureWatcher<WorkerImportResult>::progressValueChanged, progress);
    // The future is set after the connection is made; the other way round, early progress could be
    // missed.
    watcher.setFuture(future);
    co_return co_await future;
}

// Works only from its arguments, as it runs on a pool thread. The first check that fails ends the
// read, and the result then carries a message and no data; partly read rows are not handed back.
WorkerImportResult WorkerImportService::readFile(const QString &path, const QString &language,
                                                 const WorkerImportLimits &limits, const Progress &progress)
{
    auto fail = [](const QString &message) {
        qCDebug(lcCompanies) << "worker import: file refused:" << message;
        return WorkerImportResult{std::nullopt, message};
    };

    // The file system's own message goes up unchanged: the editor puts its
    // "could not read the file" in front of whatever reading gives.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    // Refuses on the reported size first, so a file that is plainly too large is not loaded into
    // memory.
    if (file.size() > limits.maxFileBytes)
        return fail(import_errors::fileTooLarge(language, limits.maxFileBytes));
    // Read one byte past the cap so a file that grows meanwhile is still refused.
    const QByteArray bytes = file.read(limits.maxFileBytes + 1);
    if (bytes.size() > limits.maxFileBytes)
        return fail(import_errors::fileTooLarge(language, limits.maxFileBytes));
    // A read that breaks off still returns the bytes it got. Without this check a truncated file
    // would be parsed as if it were whole.
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());

    QList<QStringList> rows;
    const QString lower = path.toLower();
    // The name alone picks the reader: .csv and .txt in any letter case go to the CSV reader, and
    // everything else, including a file without a suffix, is treated as a workbook.
    if (lower.endsWith(QStringLiteral(".csv")) || lower.endsWith(QStringLiteral(".txt"))) {
        CsvReader::Result csv = CsvReader::parse(bytes, limits.maxRows, limits.maxCells, language, progress);
        if (!csv.ok())
            return fail(csv.error);
        rows = std::move(csv.rows);
        for (QStringList &row : rows)
            for (QString &field : row) {
                field = field.trimmed();
                // Measured after trimming, so padding around a value does not count towards the
                // limit.
                if (field.size() > limits.maxCellChars)
                    return fail(import_errors::cellTooLong(language, limits.maxCellChars));
            }
    } else {
        XlsxReader::Result book = XlsxReader::readFirstSheetWithRows(
            bytes, {limits.maxPartBytes, limits.maxRows, limits.maxCells, limits.maxCellChars, limits.maxTextChars},
            language, progress);
        if (!book.ok())
            return fail(book.error);
        rows.reserve(book.rows.size());
        for (const QList<XlsxCell> &cells : std::as_const(book.rows)) {
            QStringList row;
            row.reserve(cells.size());
            // Typed cells become text here, so from this point on workbook rows and CSV rows look
            // alike to the mapping and to buildWorkers.
            for (const XlsxCell &cell : cells)
                row.append(_cellToString(cell));
            rows.append(std::move(row));
        }
    }

    // Rows without any text are dropped wherever they stand.
    rows.removeIf([](const QStringList &row) {
        return std::all_of(row.begin(), row.end(), [](const QString &c) { return c.isEmpty(); }); // trimmed above
    });
    if (rows.isEmpty())
        return fail(emptyFileMessage());

    WorkerImportData data;
    // The first row with any text serves as the header, even when blank rows stood above it. A
    // file with nothing but that row is no error: it gives headers and an empty row list.
    data.headers = rows.takeFirst();
    data.rows = std::move(rows);
    data.mapping = _suggestMapping(data.headers);
    return {std::move(data), {}};
}

QString WorkerImportService::_cellToString(const XlsxCell &cell)
{
    switch (cell.type) {
    case XlsxCell::Type::Empty:
        return {};
    case XlsxCell::Type::Date:
        // Written year first with dashes, the form _parseDate tries first, so the day is read back
        // unchanged.
        return cell.date.toString(QStringLiteral("yyyy-MM-dd"));
    case XlsxCell::Type::Time: {
        // Only the fraction of the day counts: 1.75 leaves 0.75, which is 64800 seconds or
        // 18:00:00. The remainder turns a fraction that rounds up to 86400 seconds into 00:00:00
        // instead of a time past the end of the day.
        const qint64 seconds = qRound64((cell.number - std::floor(cell.number)) * 86400) % 86400;
        return QTime(0, 0).addSecs(int(seconds)).toString(QStringLiteral("HH:mm:ss"));
    }
    case XlsxCell::Type::Number:
        return numberText(cell.number);
    case XlsxCell::Type::Boolean:
        return cell.boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case XlsxCell::Type::Text:
    case XlsxCell::Type::Error:
        return cell.text; // trimmed by the reader, and shared with every other cell of the same string
    }
    return {};
}

WorkerImportMapping WorkerImportService::_suggestMapping(const QStringList &headers)
{
    WorkerImportMapping mapping;
    // Every field is entered with -1 first, so the mapping lists all fields in import order even
    // when no header matches.
    for (const QString &field : importFields())
        mapping.set(field, -1);
    for (int i = 0; i < headers.size(); ++i) {
        const QString cell = headers[i].toLower();
        if (cell.isEmpty())
            continue;
        // A field keeps the first column that hits it, and a column serves one field at most. With
        // the headers "Iqama" and "Iqama expiry", the first takes iqama; for the second that field
        // is already filled, so the search goes on and "expiry" gives it to iqamaExpiry.
        for (const auto &[field, keywords] : headerKeywords()) {
            if (mapping.column(field) >= 0)
                continue;
            const bool hit =
                std::any_of(keywords.begin(), keywords.end(), [&](const QString &k) { return cell.contains(k); });
            if (hit) {
                mapping.set(field, i);
                break;
            }
        }
    }
    return mapping;
}

// Tries the readings from the narrowest to the loosest: day serial, three-part patterns, eight
// digits, then ISO-8601. Text that fits none of them gives nothing rather than a guess.
std::optional<QDateTime> WorkerImportService::_parseDate(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;

    // A spreadsheet day serial: whole days from 30 December 1899, so the day
    // never slips at a zone's midnight.
    bool isNumber = false;
    const double serial = t.toDouble(&isNumber);
    // The range runs from October 1954 to January 2119. A cell holding 46527 is read as 20 May
    // 2027, while the compact date 20270520 lies far above the range and is left to the
    // eight-digit branch.
    if (isNumber && serial > 20000 && serial < 80000)
        return localMidnight(QDate(1899, 12, 30).addDays(qRound64(serial)));

    // Only the text before the first space is matched, so "20/05/2027 14:30" gives midnight of
    // that day. With a T between date and time the patterns fail, and the ISO reading below keeps
    // the time.
    const QString token = t.section(u' ', 0, 0);
    struct Pattern {
        QChar separator;
        char order[3];
    };
    // The order settles ambiguous dates: 03/04/2027 is read as 3 April, because day first is tried
    // before month first. 05/20/2027 still works, since month 20 does not exist and the search
    // moves on to the month-first pattern.
    static const Pattern patterns[] = {
        {u'-', {'y', 'm', 'd'}}, {u'/', {'d', 'm', 'y'}}, {u'-', {'d', 'm', 'y'}}, {u'/', {'y', 'm', 'd'}},
        {u'/', {'m', 'd', 'y'}}, {u'/', {'d', 'm', 'y'}}, {u'.', {'y', 'm', 'd'}},
    };
    for (const Pattern &p : patterns)
        if (const auto date = matchDatePattern(token, p.separator, p.order))
            return localMidnight(*date);

    // ISO-8601 as written, including the compact date form 20270520.
    if (t.size() == 8 && std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        // The digits go through calendarDate, so a Hijri year is converted here as well. Eight
        // digits that form no real date, such as 20271340, end the search with nothing.
        const auto compact = calendarDate(t.left(4).toInt(), t.mid(4, 2).toInt(), t.mid(6, 2).toInt());
        return compact ? std::optional(localMidnight(*compact)) : std::nullopt;
    }
    QDateTime iso = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!iso.isValid() && t.size() > 10 && t[10] == u' ')
        iso = QDateTime::fromString(QString(t).replace(10, 1, u'T'), Qt::ISODateWithMs);
    if (!iso.isValid())
        return std::nullopt;
    // Qt has read the fields as a Gregorian day of, say, the year 1448. The year, month and day as
    // written are therefore taken out again and converted, and the time of day is kept.
    if (isHijriYear(iso.date().year())) {
        const QDate d = iso.date();
        const auto g = HijriCalendar::toGregorian(d.year(), d.month(), d.day());
        if (!g)
            return std::nullopt;
        return QDateTime(*g, iso.time());
    }
    // A time with a zone is stored as the local time it stands for.
    if (iso.timeSpec() != Qt::LocalTime)
        iso = iso.toLocalTime();
    return iso;
}

// --- building worker entries ---------------------------------------------------

QList<ImportedWorker> WorkerImportService::buildWorkers(const QList<QStringList> &rows,
                                                        const WorkerImportMapping &mapping,
                                                        const QSet<QString> &knownIqamas)
{
    // Entries keep the order of the rows. The caller's knownIqamas must hold numbers in the form
    // _normalizeDigits gives, because they are compared as plain text.
    QList<ImportedWorker> workers;
    QSet<QString> seen;
    for (const QStringList &row : rows) {
        auto cell = [&](const QString &key) {
            const int c = mapping.column(key);
            // A row may be shorter than the header, and a field may have no column. Both read as
            // an empty cell, so the code below needs no further index checks.
            return c >= 0 && c < row.size() ? row[c].trimmed() : QString();
        };
        // A date that cannot be read counts as absent; the worker is still imported without it.
        auto dateOf = [&](const QString &key) -> std::optional<QString> {
            if (const auto dt = _parseDate(cell(key)))
                return isoLocalText(*dt);
            return std::nullopt;
        };

        const QString name = cell(QStringLiteral("name"));
        // This comes before the number is noted in seen, so a nameless row does not block a later,
        // complete row with the same iqama number.
        if (name.isEmpty())
            continue;
        const QString iqama = _normalizeDigits(cell(QStringLiteral("iqama")));
        // Rows without a number cannot be compared, so all of them are kept, even when the names
        // are equal.
        if (!iqama.isEmpty()) {
            if (seen.contains(iqama))
                continue;
            seen.insert(iqama);
            if (knownIqamas.contains(iqama))
                continue;
        }

        ImportedWorker worker;
        worker.uiId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        worker.name = name;
        worker.iqama = iqama;
        worker.phone = _normalizeDigits(cell(QStringLiteral("phone")));
        worker.job = cell(QStringLiteral("job"));
        worker.nationality = cell(QStringLiteral("nationality"));
        worker.expiry = dateOf(QStringLiteral("iqamaExpiry"));
        if (const auto contract = dateOf(QStringLiteral("contractExpiry")))
            worker.documents.append({QStringLiteral("عقد العمل"), std::nullopt, contract});
        if (const auto passport = dateOf(QStringLiteral("passportExpiry")))
            worker.documents.append({QStringLiteral("جواز السفر"), std::nullopt, passport});
        const auto permitExpiry = dateOf(QStringLiteral("permitExpiry"));
        const QString permitNumber = _normalizeDigits(cell(QStringLiteral("permitNumber")));
        // A permit is recorded when it has a date or a number, whereas the contract and passport
        // documents above need a date. An empty number is stored as no value, not as an empty
        // string.
        if (permitExpiry || !permitNumber.isEmpty())
            worker.documents.append({QStringLiteral("رخصة العمل"),
                                     permitNumber.isEmpty() ? std::nullopt : std::optional<QString>(permitNumber),
                                     permitExpiry});
        workers.append(std::move(worker));
    }
    return workers;
}

// --- pasted text ------------------------------------------------------------

QString WorkerImportService::_lineContext(const QStringList &lines, int index, int blockStart)
{
    QString context = lines.value(index);
    // A label standing alone on the line above names what this line holds.
    if (index - 1 >= blockStart && index - 1 >= 0 && _isLabelOnly(lines[index - 1]))
        context += u' ' + lines[index - 1];
    return context;
}

bool WorkerImportService::_ctxHas(const QString &context, const QString &word)
{
    // Every string contains the empty string, so an empty word is turned away before it can match
    // everything.
    return !word.isEmpty() && context.toLower().contains(word.toLower());
}

std::optional<QString> WorkerImportService::_relativeExpiryDate(const QString &line, const QDateTime &now)
{
    // Looks for the Arabic word for "after", then a count in Latin, Arabic-Indic or Persian
    // digits, then a unit of days, weeks or months. The Unicode option lets \s match other spaces
    // too, such as the no-break space.
    static const QRegularExpression relative(
        QStringLiteral("[^\\n]*?بعد\\s+([0-9٠-٩۰-۹]+)\\s*(يوم|أيام|ايام|يوماً|يوما|شهر|أشهر|اشهر|أسبوع|اسبوع)"),
        QRegularExpression::UseUnicodePropertiesOption);
    const auto m = relative.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 n = _normalizeDigits(m.captured(1)).toLongLong(&ok);
    // A count too long for 64 bits fails the conversion and clears ok; the upper limit also keeps
    // 30 * n far from overflow.
    if (!ok || n > 100000)
        return std::nullopt;
    const QString unit = m.captured(2);
    // The shared stem is enough to tell the spellings of each unit. A month counts as a flat 30
    // days, so three months from 1 May 2027 give 30 July 2027. Any unit that is neither month nor
    // week is counted in days.
    const qint64 days = unit.contains(QStringLiteral("شهر"))    ? 30 * n
                        : unit.contains(QStringLiteral("سبوع")) ? 7 * n
                                                                : n;
    return now.addDays(days).date().toString(QStringLiteral("yyyy-MM-dd"));
}

std::optional<QString> WorkerImportService::_extractAbsoluteDate(const QString &line)
{
    // Neither pattern is anchored, so the date may stand anywhere in the line. With the year last,
    // the day is taken to come first; unlike _parseDate there is no month-first reading, and
    // 05/20/2027 is refused below for its month 20.
    static const QRegularExpression yearFirst(QStringLiteral("(\\d{4})[\\/\\-\\.](\\d{1,2})[\\/\\-\\.](\\d{1,2})"));
    static const QRegularExpression yearLast(QStringLiteral("(\\d{1,2})[\\/\\-\\.](\\d{1,2})[\\/\\-\\.](\\d{4})"));
    const QString s = _normalizeDigitsKeepSeparators(line);
    int year = 0, month = 0, day = 0;
    if (const auto m = yearFirst.match(s); m.hasMatch()) {
        year = m.captured(1).toInt();
        month = m.captured(2).toInt();
        day = m.captured(3).toInt();
    } else if (const auto m2 = yearLast.match(s); m2.hasMatch()) {
        day = m2.captured(1).toInt();
        month = m2.captured(2).toInt();
        year = m2.captured(3).toInt();
    } else {
        return std::nullopt;
    }
    // The month must be real before it is used to build the first of the month below. Day 31
    // passes for every month: 31/04/2027 becomes 1 April plus 30 days, which is 1 May 2027.
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;

    const bool hijriYear = isHijriYear(year);
    const bool hijri = hijriYear || containsWord(line, hijriMarkers());
    QDate date;
    if (hijri && hijriYear) {
        // No Hijri month has more than 30 days, so a written 31 is taken as the 30th before the
        // conversion.
        const auto g = HijriCalendar::toGregorian(year, month, std::min(day, 30));
        if (!g)
            return std::nullopt;
        date = *g;
    } else {
        // Gregorian, also when marked Hijri with a year no Hijri date has.
        if (year < 1990 || year > 2100)
            return std::nullopt;
        // Days past the month's end run on into the next month, as people mean them.
        date = QDate(year, month, 1).addDays(day - 1);
    }
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

WorkerImportData WorkerImportService::parsePastedText(const QString &text) const
{
    // The clock matters only for relative phrases such as "after 3 months"; absolute dates come
    // out the same whatever the time.
    return parsePastedText(text, _ctx.clock().now());
}

WorkerImportData WorkerImportService::parsePastedText(const QString &text, const QDateTime &now)
{
    WorkerImportData data;
    data.headers = pastedTextHeaders();
    // These indexes follow pastedTextHeaders and the row built at the end. Column 5, the notes, is
    // left out of the mapping, so buildWorkers does not read it.
    const std::pair<const char *, int> columns[] = {
        {"name", 0},         {"iqama", 1},          {"phone", 2},       {"nationality", 3},    {"job", 4},
        {"permitExpiry", 6}, {"contractExpiry", 7}, {"iqamaExpiry", 8}, {"passportExpiry", 9}, {"permitNumber", 10},
    };
    for (const auto &[key, column] : columns)
        data.mapping.set(QString::fromLatin1(key), column);

    // Blank lines go first, so "the line above" in the later steps means the nearest line with
    // text.
    QStringList lines;
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    // Each of these lines starts one worker, so text without a recognisable iqama number gives the
    // headers and no rows.
    QList<int> iqamaLines;
    for (int i = 0; i < lines.size(); ++i)
        if (_looksLikeIqama(lines[i]))
            iqamaLines.append(i);

    // Each worker: its name from the nearest name line above its number (or just below it).
    struct Worker {
        int iqamaLine;
        QString name;
        int start = -1;
    };
    QList<Worker> workers;
    for (int k = 0; k < iqamaLines.size(); ++k) {
        const int i = iqamaLines[k];
        // The neighbouring numbers bound the name search on both sides, so it cannot run past
        // another worker's number.
        const int previous = k > 0 ? iqamaLines[k - 1] : -1;
        const int next = k + 1 < iqamaLines.size() ? iqamaLines[k + 1] : int(lines.size());
        Worker w{i, {}, -1};
        for (int j = i - 1; j > previous; --j) {
            if (_looksLikeName(lines[j])) {
                w.name = _stripLabel(lines[j]);
                // The block opens at the name, so details written between the name and the number
                // are read as well.
                w.start = j;
                break;
            }
        }
        if (w.start < 0) {
            // Looks below only when nothing above passed as a name, and no further than three
            // lines. The block then starts at the number itself.
            for (int j = i + 1; j <= i + 3 && j < next; ++j) {
                if (_looksLikeName(lines[j])) {
                    w.name = _stripLabel(lines[j]);
                    w.start = i;
                    break;
                }
            }
        }
        workers.append(w);
    }

    for (int k = 0; k < workers.size(); ++k) {
        const Worker &w = workers[k];
        // Without a name no row is made, but the worker stays in the list because its number still
        // ends the block above it.
        if (w.start < 0)
            continue;
        int end = int(lines.size());
        if (k + 1 < workers.size()) {
            const Worker &n = workers[k + 1];
            end = n.start >= 0 && n.start < n.iqamaLine ? n.start : n.iqamaLine;
        }

        QString phone, nationality, job, permitExpiry, contractExpiry, iqamaExpiry, passportExpiry, permitNumber;
        QStringList notes;
        // The first value found for a field wins; later ones in the same block are ignored.
        auto setOnce = [](QString &field, const QString &value) {
            if (field.isEmpty())
                field = value;
        };
        for (int j = w.start; j < end; ++j) {
            const QString &line = lines[j];
            if (j == w.iqamaLine || _stripLabel(line).trimmed() == w.name || _isPageChrome(line))
                continue;
            // A line with a phone number is used up here, so its digits are not searched for a
            // date or a permit number.
            if (const auto p = _extractPhone(line)) {
                setOnce(phone, *p);
                continue;
            }
            // A written date takes precedence; the relative phrase is tried only when the line has
            // none.
            auto date = _extractAbsoluteDate(line);
            bool relative = false;
            if (!date) {
                date = _relativeExpiryDate(line, now);
                relative = date.has_value();
            }
            const QString context = _lineContext(lines, j, w.start);
            if (date) {
                if (containsWord(context, ignoredDateWords()))
                    continue;
                // The document words come before the general expiry words, because a line such as
                // "contract expiry 2027-05-20" holds both and belongs to the contract. A date
                // without any known word becomes the iqama expiry if it is absolute and that field
                // is still empty; otherwise the line goes to the notes.
                if (containsWord(context, contractWords()))
                    setOnce(contractExpiry, *date);
                else if (containsWord(context, permitWords()))
                    setOnce(permitExpiry, *date);
                else if (containsWord(context, passportWords()))
                    setOnce(passportExpiry, *date);
                else if (containsWord(context, expiryWords()))
                    setOnce(iqamaExpiry, *date);
                else if (!iqamaExpiry.isEmpty() || relative)
                    notes.append(line);
                else
                    iqamaExpiry = *date;
                continue;
            }
            const QString digits = _normalizeDigits(line);
            // The digits must be named as a permit number by this line or by the label above it,
            // and there must be at least six of them. Once a number is set, further such lines
            // fall through to the tests below.
            if (containsWord(context, permitNumberWords()) && digits.size() >= 6 && permitNumber.isEmpty()) {
                permitNumber = digits;
            } else if (const auto nat = _matchNationality(line)) {
                setOnce(nationality, *nat);
            } else if (const auto jb = _matchJob(line)) {
                setOnce(job, *jb);
            } else if (_isLabelOnly(line)) {
                continue;
            } else if (_isStatusLine(line) && !line.contains(QStringLiteral("بعد"))) {
                // A status line holding the Arabic word for "after" is spared, as it may state a
                // period that could not be turned into a date; it goes on to the notes test.
                continue;
            } else if (digits.size() < 6 || !_stripDigits(line).trimmed().isEmpty()) {
                // Lines that fit nowhere are kept for the user to see, except those made up of six
                // or more digits and nothing else.
                notes.append(line);
            }
        }
        // The values must stand in the order of pastedTextHeaders. Dates are written as
        // yyyy-MM-dd, which _parseDate reads back when buildWorkers takes the row, and fields not
        // found stay as empty strings so that every row has the same width.
        data.rows.append({w.name, _normalizeDigits(lines[w.iqamaLine]), phone, nationality, job,
                          notes.join(QStringLiteral(" — ")), permitExpiry, contractExpiry, iqamaExpiry, passportExpiry,
                          permitNumber});
    }
    return data;
}

} // namespace orlumo
