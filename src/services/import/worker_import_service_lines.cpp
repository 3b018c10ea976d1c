// Line tests of the pasted-text reader and the portal vocabulary they rest on.
#include "services/import/worker_import_service.h"

#include <QRegularExpression>

namespace orlumo {

namespace {

// Digit value of an ASCII, Arabic-Indic (U+0660..) or Persian (U+06F0..) digit, or -1.
// Persian digits count too, so an iqama typed with them is not lost.
int digitValue(QChar c)
{
    // QChar is one UTF-16 unit, so digits beyond the basic plane arrive as surrogate halves and
    // give -1. The three ranges are contiguous, so subtracting the first code gives the value:
    // U+0663 - 0x0660 = 3.
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= 0x0660 && u <= 0x0669)
        return u - 0x0660;
    if (u >= 0x06F0 && u <= 0x06F9)
        return u - 0x06F0;
    return -1;
}

// Equal to the word, or the word then a blank at the start, or a blank then the word at the end.
bool matchesWordList(const QString &lower, const QStringList &words)
{
    // The caller must pass the line already lowercased, since just the word is lowered here.
    // Neighbouring letters block a match: "truck driver" matches "driver", "drivers" does not. A
    // word in the middle of the line is not found either, and the blank must be a plain space.
    for (const QString &word : words) {
        const QString w = word.toLower();
        if (lower == w || lower.startsWith(w + u' ') || lower.endsWith(u' ' + w))
            return true;
    }
    return false;
}

// Plain substring search without word boundaries, so an entry also hits inside longer words. Use
// matchesWordList where an entry has to stand as a word of its own.
bool containsAny(const QString &text, const QStringList &words, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    for (const QString &word : words)
        if (text.contains(word, cs))
            return true;
    return false;
}

} // namespace

// Page-chrome words
const QStringList &WorkerImportService::pageChromeWords()
{
    // Built once on first use, with initialisation that C++ makes thread-safe, so the returned
    // reference stays valid and readFile may run on any thread. _isPageChrome looks for these as
    // case-sensitive substrings: "English" matches, "english" does not. A short new entry
    // therefore also discards lines that merely contain it within a longer word. Hamza variants
    // are not folded, hence both spellings of the same word.
    static const QStringList words = {
        QStringLiteral("اسم الموظف"),
        QStringLiteral("رقم الهوية"),
        QStringLiteral("تصنيف المهارات"),
        QStringLiteral("الإجراءات"),
        QStringLiteral("قائمة الموظفين"),
        QStringLiteral("الفئات الخاصة"),
        QStringLiteral("الموظفين الخليجيين"),
        QStringLiteral("تصفية"),
        QStringLiteral("تعديل العرض"),
        QStringLiteral("الأحدث"),
        QStringLiteral("عقود وظيفية"),
        QStringLiteral("رخص يجب"),
        QStringLiteral("موظفين يجب"),
        QStringLiteral("يمكنك البحث"),
        QStringLiteral("عدد الموظفين"),
        QStringLiteral("كل صفحة"),
        QStringLiteral("الرئيسية"),
        QStringLiteral("الخدمات"),
        QStringLiteral("المؤشرات"),
        QStringLiteral("مركز المعلومات"),
        QStringLiteral("معلومات المنشأة"),
        QStringLiteral("الدفع والمستخدمين"),
        QStringLiteral("حساب الأعمال"),
        QStringLiteral("مركز المعرفة"),
        QStringLiteral("المساعدة"),
        QStringLiteral("التنبيهات"),
        QStringLiteral("اللغة"),
        QStringLiteral("English"),
        QStringLiteral("تسجيل الخروج"),
        QStringLiteral("تسجيل الدخول"),
        QStringLiteral("لوحة التحكم"),
        QStringLiteral("أبشر"),
        QStringLiteral("ابشر"),
        QStringLiteral("منصة قوى"),
        QStringLiteral("مقيم"),
        QStringLiteral("التأمينات"),
        QStringLiteral("طباعة"),
        QStringLiteral("تحميل"),
        QStringLiteral("مشاركة"),
        QStringLiteral("نسخ"),
        QStringLiteral("حفظ"),
        QStringLiteral("إلغاء"),
        QStringLiteral("موافق"),
        QStringLiteral("التالي"),
        QStringLiteral("السابق"),
        QStringLiteral("عرض التفاصيل"),
        QStringLiteral("تفاصيل"),
        QStringLiteral("الصفحة"),
        QStringLiteral("من أصل"),
        QStringLiteral("جميع الحقوق"),
    };
    return words;
}

// Status words
const QStringList &WorkerImportService::statusWords()
{
    // Searched as substrings by _isStatusLine, so the entry for "regular" also hits "not regular".
    // Before adding a word, check that it does not occur inside people's names, because a hit
    // makes _looksLikeName refuse the line.
    static const QStringList words = {
        QStringLiteral("منتظم"),      QStringLiteral("أساسي"),         QStringLiteral("ماهر"),
        QStringLiteral("متدرب"),      QStringLiteral("متميز"),         QStringLiteral("غير منتظم"),
        QStringLiteral("تم إنهاؤه"),  QStringLiteral("تم انهاؤه"),     QStringLiteral("قيد النقل"),
        QStringLiteral("متغيب"),      QStringLiteral("ساري"),          QStringLiteral("سارية"),
        QStringLiteral("منتهي"),      QStringLiteral("منتهية"),        QStringLiteral("نشط"),
        QStringLiteral("موقوف"),      QStringLiteral("على رأس العمل"), QStringLiteral("خروج نهائي"),
        QStringLiteral("خروج وعودة"), QStringLiteral("هروب"),          QStringLiteral("تغيب عن العمل"),
    };
    return words;
}

// Label words
const QStringList &WorkerImportService::labelWords()
{
    // Entries must be lower case: _isLabelOnly lowers the line but compares the words as they
    // stand, so "Date" here would not match. The comparison is by prefix, which is why a noun with
    // the Arabic article needs its own entry beside the bare one.
    static const QStringList words = {
        QStringLiteral("تاريخ"),       QStringLiteral("رقم"),        QStringLiteral("اسم"),
        QStringLiteral("الاسم"),       QStringLiteral("الجنسية"),    QStringLiteral("المهنة"),
        QStringLiteral("الجوال"),      QStringLiteral("الهاتف"),     QStringLiteral("انتهاء"),
        QStringLiteral("صلاحية"),      QStringLiteral("الحالة"),     QStringLiteral("النوع"),
        QStringLiteral("الكفيل"),      QStringLiteral("صاحب العمل"), QStringLiteral("المنشأة"),
        QStringLiteral("date"),        QStringLiteral("number"),     QStringLiteral("name"),
        QStringLiteral("nationality"), QStringLiteral("profession"), QStringLiteral("phone"),
        QStringLiteral("expiry"),
    };
    return words;
}

// Nationality words
const QStringList &WorkerImportService::nationalityWords()
{
    // Compared as separate words at the start or end of a line, so a masculine form does not cover
    // the feminine one, and spellings with and without hamza are listed separately.
    // _matchNationality returns the line's own text and not the entry, so these words decide
    // acceptance and do not normalise the value.
    static const QStringList words = {
        QStringLiteral("سعودي"),       QStringLiteral("سعودية"),     QStringLiteral("مصري"),
        QStringLiteral("مصرية"),       QStringLiteral("يمني"),       QStringLiteral("يمنية"),
        QStringLiteral("سوداني"),      QStringLiteral("سودانية"),    QStringLiteral("هندي"),
        QStringLiteral("هندية"),       QStringLiteral("باكستاني"),   QStringLiteral("باكستانية"),
        QStringLiteral("بنغلاديشي"),   QStringLiteral("بنغالي"),     QStringLiteral("بنجلاديشي"),
        QStringLiteral("بنغلادش"),     QStringLiteral("فلبيني"),     QStringLiteral("فلبينية"),
        QStringLiteral("نيبالي"),      QStringLiteral("سريلانكي"),   QStringLiteral("سيرلانكي"),
        QStringLiteral("إندونيسي"),    QStringLiteral("اندونيسي"),   QStringLiteral("أندونيسي"),
        QStringLiteral("أثيوبي"),      QStringLiteral("اثيوبي"),     QStringLiteral("إثيوبي"),
        QStringLiteral("إريتري"),      QStringLiteral("اريتري"),     QStringLiteral("كيني"),
        QStringLiteral("أوغندي"),      QStringLiteral("اوغندي"),     QStringLiteral("نيجيري"),
        QStringLiteral("غاني"),        QStringLiteral("سوري"),       QStringLiteral("سورية"),
        QStringLiteral("أردني"),       QStringLiteral("اردني"),      QStringLiteral("لبناني"),
        QStringLiteral("فلسطيني"),     QStringLiteral("عراقي"),      QStringLiteral("مغربي"),
        QStringLiteral("تونسي"),       QStringLiteral("جزائري"),     QStringLiteral("ليبي"),
        QStringLiteral("موريتاني"),    QStringLiteral("صومالي"),     QStringLiteral("جيبوتي"),
        QStringLiteral("تشادي"),       QStringLiteral("أفغاني"),     QStringLiteral("افغاني"),
        QStringLiteral("تركي"),        QStringLiteral("إيراني"),     QStringLiteral("ايراني"),
        QStringLiteral("صيني"),        QStringLiteral("كوري"),       QStringLiteral("تايلندي"),
        QStringLiteral("فيتنامي"),     QStringLiteral("ميانماري"),   QStringLiteral("بورمي"),
        QStringLiteral("أمريكي"),      QStringLiteral("بريطاني"),    QStringLiteral("كندي"),
        QStringLiteral("فرنسي"),       QStringLiteral("ألماني"),     QStringLiteral("إيطالي"),
        QStringLiteral("إسباني"),      QStringLiteral("روسي"),       QStringLiteral("أوكراني"),
        QStringLiteral("أوزبكي"),      QStringLiteral("كازاخي"),     QStringLiteral("قيرغيزي"),
        QStringLiteral("طاجيكي"),      QStringLiteral("كاميروني"),   QStringLiteral("سنغالي"),
        QStringLiteral("مالي"),        QStringLiteral("بوركيني"),    QStringLiteral("تنزاني"),
        QStringLiteral("رواندي"),      QStringLiteral("زامبي"),      QStringLiteral("زيمبابوي"),
        QStringLiteral("جنوب أفريقي"), QStringLiteral("مدغشقري"),    QStringLiteral("كويتي"),
        QStringLiteral("إماراتي"),     QStringLiteral("اماراتي"),    QStringLiteral("قطري"),
        QStringLiteral("بحريني"),      QStringLiteral("عماني"),      QStringLiteral("عُماني"),
        QStringLiteral("egyptian"),    QStringLiteral("yemeni"),     QStringLiteral("sudanese"),
        QStringLiteral("indian"),      QStringLiteral("pakistani"),  QStringLiteral("bangladeshi"),
        QStringLiteral("filipino"),    QStringLiteral("nepali"),     QStringLiteral("nepalese"),
        QStringLiteral("sri lankan"),  QStringLiteral("indonesian"), QStringLiteral("ethiopian"),
        QStringLiteral("eritrean"),    QStringLiteral("kenyan"),     QStringLiteral("ugandan"),
        QStringLiteral("nigerian"),    QStringLiteral("syrian"),     QStringLiteral("jordanian"),
        QStringLiteral("saudi"),       QStringLiteral("afghan"),     QStringLiteral("turkish"),
    };
    return words;
}

// Job words
const QStringList &WorkerImportService::jobWords()
{
    // A longer title that begins with a listed word and a space already matches through that word,
    // so the order of entries does not change what _matchJob answers. Feminine forms need their
    // own entries because the comparison stops at word boundaries.
    static const QStringList words = {
        QStringLiteral("عامل"),          QStringLiteral("عاملة"),         QStringLiteral("سائق"),
        QStringLiteral("سائقة"),         QStringLiteral("طباخ"),          QStringLiteral("طباخة"),
        QStringLiteral("خادم"),          QStringLiteral("خادمة"),         QStringLiteral("عاملة منزلية"),
        QStringLiteral("عامل منزلي"),    QStringLiteral("مربية"),         QStringLiteral("ممرض"),
        QStringLiteral("ممرضة"),         QStringLiteral("مهندس"),         QStringLiteral("مهندسة"),
        QStringLiteral("محاسب"),         QStringLiteral("محاسبة"),        QStringLiteral("فني"),
        QStringLiteral("فنية"),          QStringLiteral("كهربائي"),       QStringLiteral("سباك"),
        QStringLiteral("نجار"),          QStringLiteral("حداد"),          QStringLiteral("دهان"),
        QStringLiteral("بناء"),          QStringLiteral("بنّاء"),          QStringLiteral("لحام"),
        QStringLiteral("ميكانيكي"),      QStringLiteral("مبرمج"),         QStringLiteral("مطور"),
        QStringLiteral("مصمم"),          QStringLiteral("مدير"),          QStringLiteral("مديرة"),
        QStringLiteral("مشرف"),          QStringLiteral("مشرفة"),         QStringLiteral("بائع"),
        QStringLiteral("بائعة"),         QStringLiteral("كاشير"),         QStringLiteral("أمين صندوق"),
        QStringLiteral("محصل"),          QStringLiteral("مندوب"),         QStringLiteral("مندوبة"),
        QStringLiteral("سكرتير"),        QStringLiteral("سكرتيرة"),       QStringLiteral("موظف"),
        QStringLiteral("موظفة"),         QStringLiteral("كاتب"),          QStringLiteral("مراقب"),
        QStringLiteral("حارس"),          QStringLiteral("حارسة"),         QStringLiteral("حارس أمن"),
        QStringLiteral("رجل أمن"),       QStringLiteral("منسق"),          QStringLiteral("مترجم"),
        QStringLiteral("معلم"),          QStringLiteral("معلمة"),         QStringLiteral("مدرس"),
        QStringLiteral("مدرسة"),         QStringLiteral("طبيب"),          QStringLiteral("طبيبة"),
        QStringLiteral("صيدلي"),         QStringLiteral("صيدلانية"),      QStringLiteral("فني مختبر"),
        QStringLiteral("مزارع"),         QStringLiteral("راعي"),          QStringLiteral("راعي أغنام"),
        QStringLiteral("راعي إبل"),      QStringLiteral("عامل نظافة"),    QStringLiteral("عامل زراعي"),
        QStringLiteral("عامل مصنع"),     QStringLiteral("عامل بناء"),     QStringLiteral("عامل تحميل"),
        QStringLiteral("عامل مطعم"),     QStringLiteral("نادل"),          QStringLiteral("نادلة"),
        QStringLiteral("باريستا"),       QStringLiteral("حلاق"),          QStringLiteral("حلاقة"),
        QStringLiteral("خياط"),          QStringLiteral("خياطة"),         QStringLiteral("مصور"),
        QStringLiteral("سائق خاص"),      QStringLiteral("سائق شاحنة"),    QStringLiteral("سائق نقل"),
        QStringLiteral("مشغل"),          QStringLiteral("مشغل معدات"),    QStringLiteral("مشغل آلات"),
        QStringLiteral("فني تكييف"),     QStringLiteral("فني تبريد"),     QStringLiteral("فني صيانة"),
        QStringLiteral("فني سيارات"),    QStringLiteral("عامل صيانة"),    QStringLiteral("مساعد"),
        QStringLiteral("مساعدة"),        QStringLiteral("أخصائي"),        QStringLiteral("أخصائية"),
        QStringLiteral("استشاري"),       QStringLiteral("محامي"),         QStringLiteral("محامية"),
        QStringLiteral("مهندس مدني"),    QStringLiteral("مهندس كهربائي"), QStringLiteral("مهندس ميكانيكي"),
        QStringLiteral("مهندس برمجيات"), QStringLiteral("مدخل بيانات"),   QStringLiteral("منسق مبيعات"),
        QStringLiteral("driver"),        QStringLiteral("cook"),          QStringLiteral("worker"),
        QStringLiteral("labor"),         QStringLiteral("labour"),        QStringLiteral("engineer"),
        QStringLiteral("accountant"),    QStringLiteral("technician"),    QStringLiteral("electrician"),
        QStringLiteral("plumber"),       QStringLiteral("carpenter"),     QStringLiteral("welder"),
        QStringLiteral("mechanic"),      QStringLiteral("nurse"),         QStringLiteral("doctor"),
        QStringLiteral("teacher"),       QStringLiteral("manager"),       QStringLiteral("supervisor"),
        QStringLiteral("salesman"),      QStringLiteral("cashier"),       QStringLiteral("secretary"),
        QStringLiteral("cleaner"),       QStringLiteral("guard"),         QStringLiteral("security"),
        QStringLiteral("housemaid"),     QStringLiteral("maid"),          QStringLiteral("nanny"),
        QStringLiteral("barber"),        QStringLiteral("tailor"),        QStringLiteral("farmer"),
        QStringLiteral("shepherd"),      QStringLiteral("waiter"),        QStringLiteral("developer"),
        QStringLiteral("programmer"),    QStringLiteral("designer"),      QStringLiteral("operator"),
    };
    return words;
}

// Stops at the first digit found; empty text gives false. The label, job and name tests use it to
// turn away lines that carry a number.
bool WorkerImportService::hasDigit(const QString &text)
{
    for (const QChar c : text)
        if (digitValue(c) >= 0)
            return true;
    return false;
}

// Swaps digits one for one, so length and positions stay the same and separators survive for date
// reading: "١٤٤٥/٠٣/٠١" becomes "1445/03/01".
QString WorkerImportService::_normalizeDigitsKeepSeparators(const QString &text)
{
    QString out = text;
    // Iterating by non-const reference detaches the implicitly shared copy, so the caller's text
    // is left as it was.
    for (QChar &c : out) {
        const int v = digitValue(c);
        if (v >= 0)
            c = QChar(u'0' + v);
    }
    return out;
}

// Drops everything but digits and runs the rest together, so "+966 50-123-4567" becomes
// "966501234567". Two numbers on one line merge as well: "12 / 34" gives "1234". The length checks
// in _looksLikeIqama and _extractPhone count on this.
QString WorkerImportService::_normalizeDigits(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const int v = digitValue(c);
        if (v >= 0)
            out.append(QChar(u'0' + v));
    }
    return out;
}

// Keeps what is left once digits, whitespace and common number separators are gone, which lets
// _looksLikeIqama measure how much other text surrounds a number. A colon is not among the
// separators, so it stays and counts.
QString WorkerImportService::_stripDigits(const QString &text)
{
    static const QString separators = QStringLiteral("-/.+()");
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (digitValue(c) < 0 && !c.isSpace() && !separators.contains(c))
            out.append(c);
    return out;
}

// Returns the value after a leading label: "Name: Ali Hassan" gives "Ali Hassan". Just the first
// label goes, so "a: b: c" gives "b: c". A colon in first place, or one after more than thirty
// characters, leaves the trimmed text whole.
QString WorkerImportService::_stripLabel(const QString &text)
{
    // Up to thirty characters before the first colon (ASCII or full-width) form a label.
    static const QRegularExpression label(QStringLiteral("^[^:\\x{FF1A}]{1,30}[:\\x{FF1A}]\\s*(.+)$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    // Trimming comes before matching so that leading blanks do not use up the thirty characters
    // allowed for the label.
    const QString t = text.trimmed();
    const auto m = label.match(t);
    // The pattern needs at least one character after the colon, so a bare "Name:" does not match
    // and comes back with its colon, not as an empty string.
    return m.hasMatch() ? m.captured(1).trimmed() : t;
}

// Lines of two characters or fewer, the empty line included, count as chrome. The length is taken
// untrimmed, so surrounding blanks add to it.
bool WorkerImportService::_isPageChrome(const QString &line)
{
    return line.size() <= 2 || containsAny(line, pageChromeWords());
}

// Status words may stand anywhere in the text, but the two "expires" verbs count just at its very
// start. Nothing is trimmed here, so a leading blank hides them; _looksLikeName passes text that
// is already trimmed.
bool WorkerImportService::_isStatusLine(const QString &text)
{
    return containsAny(text, statusWords()) || text.startsWith(QStringLiteral("ينتهي")) ||
           text.startsWith(QStringLiteral("تنتهي"));
}

bool WorkerImportService::_isLabelOnly(const QString &line)
{
    // A closing colon of either width settles it before the digit and length tests, so "Number 1:"
    // is still a label.
    const QString t = line.trimmed();
    if (t.endsWith(u':') || t.endsWith(QChar(0xFF1A)))
        return true;
    // A digit or more than thirty characters suggests that the line holds a value and not just its
    // caption.
    if (hasDigit(t) || t.size() > 30)
        return false;
    const QString lower = t.toLower();
    // Prefix test without a word boundary: "date of birth" qualifies through "date", and so would
    // "dated". Empty text reaches this point and ends as false.
    for (const QString &word : labelWords())
        if (lower.startsWith(word))
            return true;
    return false;
}

// Accepts a short value that is, begins with or ends with a nationality word, and returns the
// whole value in its original letter case. Unlike _matchJob, it does not refuse digits.
std::optional<QString> WorkerImportService::_matchNationality(const QString &line)
{
    const QString t = _stripLabel(line).trimmed();
    if (t.isEmpty() || t.size() > 30 || !matchesWordList(t.toLower(), nationalityWords()))
        return std::nullopt;
    // Removes the word for "nationality" when it precedes the value without a colon, a case
    // _stripLabel leaves alone. The copy is needed because t is const and remove() edits in place.
    return QString(t).remove(QStringLiteral("الجنسية")).trimmed();
}

// Same scheme as _matchNationality, but with room for forty characters and no digits allowed. A
// caption without a colon is not cut away, so it stays in the returned text.
std::optional<QString> WorkerImportService::_matchJob(const QString &line)
{
    const QString t = _stripLabel(line).trimmed();
    // The cheap tests run before the walk through the list. Lowering serves the comparison alone;
    // the caller gets the text as typed.
    if (t.isEmpty() || t.size() > 40 || hasDigit(t) || !matchesWordList(t.toLower(), jobWords()))
        return std::nullopt;
    return t;
}

// Takes exactly ten digits on the whole line, the first being 1 or 2, with at most 25 other
// characters besides blanks and separators. "ID: 2345678901" passes with 3 left over; a date on
// the same line adds digits and makes it fail.
bool WorkerImportService::_looksLikeIqama(const QString &line)
{
    const QString digits = _normalizeDigits(line);
    // The size test must come first: front() on an empty string is not allowed.
    return digits.size() == 10 && (digits.front() == u'1' || digits.front() == u'2') &&
           _stripDigits(line).trimmed().size() <= 25;
}

// Works by elimination: what is no chrome, status, caption, nationality or job, and has the shape
// of a name, passes. A new word in one of those lists therefore also narrows what counts as a
// name.
bool WorkerImportService::_looksLikeName(const QString &line)
{
    const QString stripped = _stripLabel(line);
    if (stripped.isEmpty() || stripped.size() > 60 || hasDigit(stripped))
        return false;
    // Chrome is checked on the raw line, label included, while status is checked on the value
    // alone, so a chrome word inside a label is enough to refuse the line.
    if (_isPageChrome(line) || _isStatusLine(stripped))
        return false;
    // _isLabelOnly goes by the first word, so "Name Ali Hassan" is refused here, whereas the ASCII
    // colon in "Name: Ali Hassan" lets the line through to the later tests.
    if (_isLabelOnly(line) && !line.contains(u':'))
        return false;
    // Needed because two-word job titles such as "truck driver" would otherwise pass the word
    // count and character tests below.
    if (_matchNationality(stripped) || _matchJob(stripped))
        return false;
    // The Unicode option makes \s cover blanks such as the no-break space, which would otherwise
    // glue two words together.
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const qsizetype words = stripped.split(blanks, Qt::SkipEmptyParts).size();
    // Two to six words: a single word is too ambiguous to be taken as a name.
    if (words < 2 || words > 6)
        return false;
    for (const QChar c : stripped) {
        const char16_t u = c.unicode();
        // Accepts the Arabic block and unaccented Latin letters, so "Abdul-Rahman M. Ali" passes
        // while an apostrophe or an accented letter fails. The Arabic block also holds digits, but
        // hasDigit has already refused those above.
        const bool ok = (u >= 0x0600 && u <= 0x06FF) || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') ||
                        c.isSpace() || u == u'.' || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

// Brings three ways of writing a Saudi mobile number to the local form of ten digits starting with
// 05. Each form has its own length, so the order of the tests does not matter. Digits are gathered
// from the whole line, so a second number beside the phone gives nullopt.
std::optional<QString> WorkerImportService::_extractPhone(const QString &line)
{
    const QString d = _normalizeDigits(line);
    if (d.size() == 10 && d.startsWith(QStringLiteral("05")))
        return d;
    // Country code form: "966501234567" loses its first three digits and gains a 0, giving
    // "0501234567". With the 00 prefix it has 14 digits and is not recognised.
    if (d.size() == 12 && d.startsWith(QStringLiteral("9665")))
        return u'0' + d.mid(3);
    // Nine digits lack just the leading zero, as when a spreadsheet stores the phone as a number:
    // "501234567" becomes "0501234567".
    if (d.size() == 9 && d.startsWith(u'5'))
        return u'0' + d;
    return std::nullopt;
}

} // namespace orlumo
