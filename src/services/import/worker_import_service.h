#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include "models/imported_worker.h"
#include "utils/installed.h"

#include <functional>
#include <optional>
#include <utility>

namespace orlumo {

class AppContext;
struct XlsxCell;

// Field key -> 0-based column (-1: no column), in a fixed key order.
class WorkerImportMapping {
public:
    int column(const QString &key) const;
    bool contains(const QString &key) const;
    void set(const QString &key, int column);
    const QList<std::pair<QString, int>> &entries() const { return _entries; }
    friend bool operator==(const WorkerImportMapping &, const WorkerImportMapping &) = default;

private:
    QList<std::pair<QString, int>> _entries;
};

// What a file or a paste gives: header texts, rows of text cells (of any length)
// and the suggested mapping of the ten import fields.
struct WorkerImportData {
    QStringList headers;
    QList<QStringList> rows;
    WorkerImportMapping mapping;
};

// parseFile's outcome: the data, or the message of what went wrong.
struct WorkerImportResult {
    std::optional<WorkerImportData> data;
    QString error;
    bool ok() const { return data.has_value(); }
};

// What an imported file may cost at most; files are untrusted.
struct WorkerImportLimits {
    qint64 maxFileBytes = 50ll * 1024 * 1024;
    qint64 maxPartBytes = 200ll * 1024 * 1024; // one uncompressed part of a workbook
    int maxRows = 100000;
    qint64 maxCells = 3000000;
    int maxCellChars = 32767;
    qint64 maxTextChars = 64ll << 20;
};

// Reads worker lists from pasted portal text, CSV/TXT and XLSX files. Stateless
// apart from the clock: the reading steps and line tests are static so the
// editor, the tests and the benchmark reach them without an instance.
class WorkerImportService : public QObject, public InstalledInstance<WorkerImportService> {
    Q_OBJECT
public:
    using Progress = std::function<void(int percent)>;

    explicit WorkerImportService(AppContext &ctx, QObject *parent = nullptr);

    // The ten import fields, in their fixed order, and the fixed columns of pasted text.
    static const QStringList &importFields();
    static const QStringList &pastedTextHeaders();

    // Reads the file on a worker thread; progress (0..100) arrives on this thread. Its messages
    // are in the language that was current when it was called.
    QCoro::Task<WorkerImportResult> parseFile(const QString &path, Progress progress = {},
                                              WorkerImportLimits limits = {}) const;
    // The synchronous reading behind parseFile (runs on any thread), its messages in language
    // ("ar" or "en").
    static WorkerImportResult readFile(const QString &path, const QString &language,
                                       const WorkerImportLimits &limits = {}, const Progress &progress = {});

    WorkerImportData parsePastedText(const QString &text) const;
    static WorkerImportData parsePastedText(const QString &text, const QDateTime &now);

    // Worker entries from rows under a mapping; knownIqamas are in the editor's comparison form.
    static QList<ImportedWorker> buildWorkers(const QList<QStringList> &rows, const WorkerImportMapping &mapping,
                                              const QSet<QString> &knownIqamas);

    // Local ISO-8601 text of a stored date: yyyy-MM-ddTHH:mm:ss.zzz.
    static QString isoLocalText(const QDateTime &dateTime);

    // Reading steps.
    static std::optional<QDateTime> _parseDate(const QString &text);
    static WorkerImportMapping _suggestMapping(const QStringList &headers);
    static QString _cellToString(const XlsxCell &cell);
    static QString _lineContext(const QStringList &lines, int index, int blockStart);
    static bool _ctxHas(const QString &context, const QString &word);
    static std::optional<QString> _extractAbsoluteDate(const QString &line);
    static std::optional<QString> _relativeExpiryDate(const QString &line, const QDateTime &now);

    // Line tests (word lists in worker_import_service_lines.cpp).
    static QString _normalizeDigits(const QString &text);
    static QString _normalizeDigitsKeepSeparators(const QString &text);
    static QString _stripDigits(const QString &text);
    static QString _stripLabel(const QString &text);
    static bool _isPageChrome(const QString &line);
    static bool _isStatusLine(const QString &text);
    static bool _isLabelOnly(const QString &line);
    static std::optional<QString> _matchNationality(const QString &line);
    static std::optional<QString> _matchJob(const QString &line);
    static bool _looksLikeIqama(const QString &line);
    static bool _looksLikeName(const QString &line);
    static std::optional<QString> _extractPhone(const QString &line);

    // Any digit, ASCII, Arabic-Indic or Persian.
    static bool hasDigit(const QString &text);

    // The word lists, in their fixed order.
    static const QStringList &pageChromeWords();
    static const QStringList &statusWords();
    static const QStringList &labelWords();
    static const QStringList &nationalityWords();
    static const QStringList &jobWords();

private:
    AppContext &_ctx;
};

} // namespace orlumo
