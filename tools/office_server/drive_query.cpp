/*
 * Turns the text of a Drive search into a predicate over DriveFile, and sorts file lists by an
 * orderBy text. A query is first cut whole into tokens; a recursive descent parser then walks them
 * once and builds nested closures, so testing a file later does no parsing. The grammar runs from
 * or, which binds loosest, through and and not down to a single comparison. Text outside the
 * language throws QueryError while the predicate is being built, before a file is looked at.
 */
#include "drive_query.h"

#include <QDateTime>

#include <algorithm>

namespace stand_in {

namespace {

const QString kFolderType = QStringLiteral("application/vnd.google-apps.folder");

// A String token's text has lost its quotes, so kind is what tells the quoted 'name' from the bare
// word name.
struct Token {
    enum Kind { Word, String, Symbol, End } kind;
    QString text;
};

// An End token closes the list even for blank text, which lets the parser look at the current
// token without a bounds check.
QList<Token> tokenize(const QString &q)
{
    QList<Token> tokens;
    qsizetype i = 0;
    while (i < q.size()) {
        const QChar c = q[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == '\'') {
            QString value;
            ++i;
            for (;;) {
                if (i >= q.size())
                    throw QueryError("unterminated string");
                // A backslash makes the next character literal, so 'it\'s' yields it's instead of
                // ending at the inner quote. A backslash as the last character of q has nothing to
                // escape: it is added as it stands, and the loop then throws for the missing
                // quote.
                if (q[i] == '\\' && i + 1 < q.size()) {
                    value += q[i + 1];
                    i += 2;
                } else if (q[i] == '\'') {
                    ++i;
                    break;
                } else {
                    value += q[i++];
                }
            }
            tokens.append(Token{Token::String, value});
        } else if (c == '(' || c == ')' || c == '=') {
            tokens.append(Token{Token::Symbol, QString(c)});
            ++i;
        } else if (c == '!' || c == '<' || c == '>') {
            // The two-character operators are tried first; otherwise <= would come out as <
            // followed by =.
            if (i + 1 < q.size() && q[i + 1] == '=') {
                tokens.append(Token{Token::Symbol, q.mid(i, 2)});
                i += 2;
            } else if (c == '!') {
                throw QueryError("unexpected !");
            } else {
                tokens.append(Token{Token::Symbol, QString(c)});
                ++i;
            }
        } else if (c.isLetterOrNumber()) {
            // An underscore may continue a word but not start one. Hyphens and colons fit in
            // neither place, so times have to be quoted.
            qsizetype j = i;
            while (j < q.size() && (q[j].isLetterOrNumber() || q[j] == '_'))
                ++j;
            tokens.append(Token{Token::Word, q.mid(i, j - i)});
            i = j;
        } else {
            throw QueryError("unexpected character");
        }
    }
    tokens.append(Token{Token::End, {}});
    return tokens;
}

qint64 parseTime(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid())
        throw QueryError("bad time");
    // setTimeSpec keeps the clock reading and changes the zone alone: 2024-01-01T00:00:00 becomes
    // 1704067200000 wherever the machine is. Text with its own Z or offset does not come out as
    // LocalTime and is left as parsed.
    if (t.timeSpec() == Qt::LocalTime)
        t.setTimeSpec(Qt::UTC); // Drive reads a time without a zone as UTC
    return t.toMSecsSinceEpoch();
}

bool compare(qint64 a, const QString &op, qint64 b)
{
    if (op == QLatin1String("="))
        return a == b;
    if (op == QLatin1String("!="))
        return a != b;
    if (op == QLatin1String("<"))
        return a < b;
    if (op == QLatin1String("<="))
        return a <= b;
    if (op == QLatin1String(">"))
        return a > b;
    // Reached for >= alone: the tokenizer makes no further operator, and comparison() turns away
    // parentheses and contains before a time is compared.
    return a >= b;
}

// Drive's contains on a name matches the start of the name or of one of its words.
bool nameContains(const QString &name, const QString &part)
{
    if (name.startsWith(part, Qt::CaseInsensitive))
        return true;
    // In "Office Backup" the part "back" matches at index 7, just after the blank, while "ackup"
    // matches nowhere.
    for (qsizetype i = 1; i < name.size(); ++i) {
        if (name[i - 1].isSpace() && name.mid(i).startsWith(part, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Holds the tokens and a position that only moves forward. The predicates it returns capture
// strings, flags and other predicates by value, so they stay valid after the parser is gone.
class Parser {
public:
    explicit Parser(QList<Token> tokens) : _t(std::move(tokens)) {}

    FilePredicate parse()
    {
        FilePredicate p = orExpr();
        // Without this test, leftover text as in "trashed = true name" would be silently ignored.
        if (peek().kind != Token::End)
            throw QueryError("unexpected text after the query");
        return p;
    }

private:
    const Token &peek() const { return _t[_pos]; }
    // Stays on End instead of running past it, so a query that stops early keeps yielding End.
    Token take() { return _t[_pos < _t.size() - 1 ? _pos++ : _pos]; }
    // Keywords match in either case; field names and true or false are compared exactly further
    // down.
    bool word(const char *w) const
    {
        return peek().kind == Token::Word && peek().text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }

    // Operands come from andExpr(), so a or b and c is read as a or (b and c).
    FilePredicate orExpr()
    {
        FilePredicate left = andExpr();
        while (word("or")) {
            take();
            FilePredicate right = andExpr();
            // The closure copies the old left before the assignment replaces it, so a chain nests
            // to the left and does not refer to itself.
            left = [left, right](const DriveFile &f) { return left(f) || right(f); };
        }
        return left;
    }

    FilePredicate andExpr()
    {
        FilePredicate left = unary();
        while (word("and")) {
            take();
            FilePredicate right = unary();
            left = [left, right](const DriveFile &f) { return left(f) && right(f); };
        }
        return left;
    }

    // not covers just the next term: not a and b means (not a) and b. A group in parentheses
    // counts as one term.
    FilePredicate unary()
    {
        if (word("not")) {
            take();
            FilePredicate inner = unary();
            return [inner](const DriveFile &f) { return !inner(f); };
        }
        if (peek().kind == Token::Symbol && peek().text == QLatin1String("(")) {
            take();
            FilePredicate inner = orExpr();
            if (take().text != QLatin1String(")"))
                throw QueryError("missing )");
            return inner;
        }
        return comparison();
    }

    FilePredicate comparison()
    {
        if (peek().kind == Token::String) {
            const QString id = take().text;
            if (!word("in"))
                throw QueryError("expected in");
            take();
            if (!word("parents"))
                throw QueryError("only parents may follow in");
            take();
            return [id](const DriveFile &f) { return f.parents.contains(id); };
        }
        if (peek().kind != Token::Word)
            throw QueryError("expected a field");
        const QString field = take().text;
        QString op;
        if (word("contains")) {
            take();
            op = QStringLiteral("contains");
        } else if (peek().kind == Token::Symbol && peek().text != QLatin1String("(") &&
                   peek().text != QLatin1String(")")) {
            op = take().text;
        } else {
            throw QueryError("expected an operator");
        }
        // A missing value arrives here as End, which the kind checks below refuse.
        const Token value = take();

        if (field == QLatin1String("name") || field == QLatin1String("mimeType")) {
            if (value.kind != Token::String)
                throw QueryError("expected a string");
            const bool isName = field == QLatin1String("name");
            const QString v = value.text;
            // contains looks at word starts for name but anywhere in the text for mimeType,
            // ignoring case in both. The = and != further down are case-sensitive.
            if (op == QLatin1String("contains"))
                return [isName, v](const DriveFile &f) {
                    return isName ? nameContains(f.name, v) : f.mimeType.contains(v, Qt::CaseInsensitive);
                };
            if (op != QLatin1String("=") && op != QLatin1String("!="))
                throw QueryError("name and mimeType take =, != or contains");
            const bool equal = op == QLatin1String("=");
            // For !=, equal is false, so a name that differs gives false == false and the file
            // matches.
            return [isName, v, equal](const DriveFile &f) { return ((isName ? f.name : f.mimeType) == v) == equal; };
        }
        if (field == QLatin1String("trashed")) {
            if (value.kind != Token::Word ||
                (value.text != QLatin1String("true") && value.text != QLatin1String("false")))
                throw QueryError("trashed takes true or false");
            if (op != QLatin1String("=") && op != QLatin1String("!="))
                throw QueryError("trashed takes = or !=");
            // Folds operator and value into one flag: trashed != true gives true == false, so
            // wanted is false and files outside the trash match.
            const bool wanted = (value.text == QLatin1String("true")) == (op == QLatin1String("="));
            return [wanted](const DriveFile &f) { return f.trashed == wanted; };
        }
        if (field == QLatin1String("createdTime") || field == QLatin1String("modifiedTime")) {
            if (value.kind != Token::String || op == QLatin1String("contains"))
                throw QueryError("times are compared with a quoted time");
            // Converted here once, so a bad time throws during parsing and not while files are
            // being tested.
            const qint64 when = parseTime(value.text);
            const bool created = field == QLatin1String("createdTime");
            return [created, op, when](const DriveFile &f) {
                return compare(created ? f.createdMs : f.modifiedMs, op, when);
            };
        }
        throw QueryError("unsupported field");
    }

    QList<Token> _t;
    qsizetype _pos = 0;
};

} // namespace

FilePredicate parseDriveQuery(const QString &q)
{
    if (q.trimmed().isEmpty())
        return [](const DriveFile &) { return true; };
    return Parser(tokenize(q)).parse();
}

// The keys are read in full before sorting starts, so a bad orderBy throws with files still in
// their old order.
void sortDriveFiles(QList<DriveFile> &files, const QString &orderBy)
{
    struct Key {
        QString name;
        bool desc;
    };
    QList<Key> keys;
    for (const QString &part : orderBy.split(',', Qt::SkipEmptyParts)) {
        // Extra blanks are collapsed first. The one accepted second word is desc; "name asc" is
        // refused.
        const QStringList words = part.simplified().split(' ');
        const bool desc = words.size() == 2 && words[1] == QLatin1String("desc");
        if (words.size() > 2 || (words.size() == 2 && !desc))
            throw QueryError("bad orderBy");
        static const QStringList known = {"createdTime", "modifiedTime", "name", "folder"};
        if (!known.contains(words[0]))
            throw QueryError("unsupported orderBy key");
        keys.append({words[0], desc});
    }
    // Files equal on the given keys keep their incoming order, and with no keys the list stays as
    // it was.
    std::stable_sort(files.begin(), files.end(), [&](const DriveFile &a, const DriveFile &b) {
        for (const Key &k : keys) {
            int c = 0;
            // A negative c puts a first. For folder the operands are swapped: a folder against a
            // plain file gives 0 - 1 = -1, so the folder leads.
            if (k.name == QLatin1String("createdTime"))
                c = a.createdMs < b.createdMs ? -1 : a.createdMs > b.createdMs;
            else if (k.name == QLatin1String("modifiedTime"))
                c = a.modifiedMs < b.modifiedMs ? -1 : a.modifiedMs > b.modifiedMs;
            else if (k.name == QLatin1String("name"))
                c = a.name.compare(b.name);
            else // folders first
                c = int(b.mimeType == kFolderType) - int(a.mimeType == kFolderType);
            // Descending order flips the test on c; negating the final result would make equal
            // files each less than the other, which std::stable_sort does not allow.
            if (c != 0)
                return k.desc ? c > 0 : c < 0;
        }
        return false;
    });
}

} // namespace stand_in
