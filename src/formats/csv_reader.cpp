/*
 * Turns the bytes of a CSV file into rows of text fields in one pass over the decoded text.
 * parse() first settles the separator, from a "sep=" line or by asking detectSeparator(), then
 * walks the text a character at a time while a few flags decide whether a quote, separator or line
 * end is syntax or content. Finished rows go through the endRow step, which drops blank ones and
 * checks both limits; passing a limit gives an error and no rows.
 */
#include "formats/csv_reader.h"

#include "utils/import_errors.h"

#include <QStringDecoder>

#include <array>
#include <map>

namespace orlumo {

// Scores each candidate by how many lines share its most frequent nonzero count, then by its
// total; a full tie keeps the earlier candidate. For "a,b;c" followed by "1;2" the comma scores
// one line and the semicolon two, so ";" wins.
QChar CsvReader::detectSeparator(QStringView text)
{
    static constexpr std::array<char16_t, 4> candidates{u',', u';', u'\t', u'|'};
    // Per candidate: occurrences on each of the first ten lines.
    std::array<QList<int>, 4> counts;
    std::array<int, 4> current{};
    bool inQuotes = false;
    int lines = 0;
    auto endLine = [&] {
        for (size_t k = 0; k < candidates.size(); ++k) {
            counts[k].append(current[k]);
            current[k] = 0;
        }
        ++lines;
    };
    for (qsizetype i = 0; i < text.size() && lines < 10; ++i) {
        const QChar c = text[i];
        // A doubled quote flips the flag twice and so leaves it as it was.
        if (c == u'"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && (c == u'\n' || c == u'\r')) {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            endLine();
        } else if (!inQuotes) {
            for (size_t k = 0; k < candidates.size(); ++k)
                if (c == candidates[k])
                    ++current[k];
        }
    }
    // The last line may lack a line end; without this a text of one line would have no counts at
    // all.
    if (lines < 10)
        endLine();

    QChar best = u',';
    int bestSteady = 0;
    int bestTotal = 0;
    for (size_t k = 0; k < candidates.size(); ++k) {
        std::map<int, int> seen; // count -> lines having it
        int total = 0;
        for (int n : counts[k]) {
            total += n;
            if (n > 0)
                ++seen[n];
        }
        if (total == 0)
            continue;
        int steady = 0; // lines sharing the most common count
        for (const auto &[n, times] : seen)
            steady = std::max(steady, times);
        if (steady > bestSteady || (steady == bestSteady && total > bestTotal)) {
            best = QChar(candidates[k]);
            bestSteady = steady;
            bestTotal = total;
        }
    }
    return best;
}

CsvReader::Result CsvReader::parse(const QByteArray &bytes, int maxRows, qint64 maxCells, const QString &language,
                                   const std::function<void(int)> &progress)
{
    Result result;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    // A view into text, so text must not change from here on.
    QStringView body(text);
    QChar sep;
    // A bare "sep=" names nothing: it stays in the body as ordinary content and the separator is
    // guessed.
    if (body.startsWith(u"sep=") && body.size() >= 5 && body[4] != u'\r' && body[4] != u'\n') {
        sep = body[4];
        qsizetype end = 5;
        while (end < body.size() && body[end] != u'\n' && body[end] != u'\r')
            ++end;
        if (end < body.size() && body[end] == u'\r')
            ++end;
        if (end < body.size() && body[end] == u'\n')
            ++end;
        body = body.mid(end);
    } else {
        sep = detectSeparator(body);
    }

    QStringList fields;
    QString field;
    bool inQuotes = false;
    bool atFieldStart = true;
    bool rowStarted = false;
    qint64 cells = 0;
    // Gives false once a limit is passed. Blank rows count toward neither limit; in a kept row the
    // empty fields count as cells too, so "a,," adds 3.
    auto endRow = [&]() -> bool {
        fields.append(field);
        field.clear();
        bool anyText = false;
        for (const QString &f : std::as_const(fields))
            anyText = anyText || !f.isEmpty();
        if (anyText) {
            cells += fields.size();
            if (result.rows.size() >= maxRows) {
                result.error = import_errors::tooManyRows(language, maxRows);
                return false;
            }
            if (cells > maxCells) {
                result.error = import_errors::tooManyCells(language, maxCells);
                return false;
            }
            result.rows.append(fields);
        }
        fields.clear();
        atFieldStart = true;
        rowStarted = false;
        return true;
    };

    const qsizetype n = body.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (progress && (i & 0xFFFF) == 0)
            progress(int(i * 100 / n));
        const QChar c = body[i];
        rowStarted = true;
        if (inQuotes) {
            if (c == u'"') {
                if (i + 1 < n && body[i + 1] == u'"') {
                    field.append(u'"');
                    ++i;
                } else {
                    // atFieldStart stays false, so characters after the closing quote join the
                    // field ("ab"c gives abc) and a further quote is kept as text.
                    inQuotes = false;
                }
            } else {
                field.append(c);
            }
        } else if (c == u'"' && atFieldStart) {
            inQuotes = true;
            atFieldStart = false;
        } else if (c == sep) {
            fields.append(field);
            field.clear();
            atFieldStart = true;
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < n && body[i + 1] == u'\n')
                ++i;
            if (!endRow())
                return {{}, result.error};
        } else {
            field.append(c);
            atFieldStart = false;
        }
    }
    // Stores a last row that has no line end, including one whose quote was never closed and so
    // took in everything up to the end.
    if (rowStarted && !endRow())
        return {{}, result.error};
    if (progress)
        progress(100);
    return result;
}

} // namespace orlumo
