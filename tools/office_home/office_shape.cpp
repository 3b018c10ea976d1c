/*
 * Invents an office's companies, workers, accounts and tasks from a seed and a day, and writes
 * them into an application home. Each record draws from its own random stream, made of seed, kind
 * and index, so it does not depend on records made before it; numbers meant to be unique come from
 * permutations looked up by ordinal. Writing installs a context on the home, opens the boxes,
 * fills them in batches, closes them and then stores the session. Marking as synced opens such a
 * home again and writes a mark for each record with an id.
 */
#include "office_home/office_shape.h"

#include "formats/pdf_document.h"
#include "models/company_entries.h"
#include "models/document.h"
#include "models/imported_worker.h"
#include "services/auth/auth_service.h"
#include "services/records/database_service.h"
#include "services/sync/sync_queue_service.h"
#include "services/sync/sync_state_service.h"
#include "utils/app_context.h"

#include "utils/file_names.h"
#include <QUuid>

#include <QFileInfo>
#include <QMutex>
#include <limits>

#include <map>

#include <stdexcept>

namespace orlumo::office {

using kovra::Value;
using Map = Value::Map;

namespace {

// ---------------------------------------------------------------- randomness that never changes

quint64 mix(quint64 x)
{
    // One SplitMix64 step. Adding a constant, xoring with a right shift and multiplying by an odd
    // number can each be undone modulo 2^64, so two different inputs never give the same output.
    // Permutation and streamOf() build on that, and unsigned arithmetic wraps without harm.
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Our own, not <random>'s distributions: those may differ between standard libraries.
class Rng {
public:
    explicit Rng(quint64 state) : _state(state) {}
    quint64 next() { return mix(_state += 0x9E3779B97F4A7C15ULL); }
    // Returns 0 for n of 1 or less without drawing, so the stream then does not move on. The
    // remainder is very slightly uneven, which does not matter for ranges this far below 2^64.
    qint64 below(qint64 n) { return n <= 1 ? 0 : qint64(next() % quint64(n)); }
    // Both ends are included: between(1, 5) is 1 + below(5).
    qint64 between(qint64 low, qint64 high) { return low + below(high - low + 1); }
    // chance(70) holds for the draws 0 to 69; chance(0) never holds and chance(100) always does.
    bool chance(int percent) { return below(100) < percent; }
    // Needs a list with at least one entry, as an empty one would be read at index 0. The result
    // refers into the list, so the list has to outlive it.
    template <typename List> const auto &pick(const List &list) { return list[below(qint64(std::size(list)))]; }

private:
    quint64 _state;
};

// The kind sits in the top byte, so company 5 and worker 5 start apart. As mix() is one-to-one,
// two indexes of the same kind and seed do not share a starting state.
quint64 streamOf(quint64 seed, char kind, qint64 index)
{
    return mix(mix(seed ^ (quint64(quint8(kind)) << 56)) ^ quint64(index));
}

// A bijection on [0, domain): a four-round Feistel network over the next even power of two, walked
// until it lands inside. Consecutive ordinals map far apart, and no two ever meet.
class Permutation {
public:
    Permutation(quint64 domain, quint64 key) : _domain(domain)
    {
        // Finds the smallest even number of bits, from 2 up, whose range covers the domain:
        // 100,000,000 needs 28 bits, as 2^26 is 67,108,864, giving halves of 14 bits. The range is
        // at most four times the domain, so the walk takes four passes or fewer on average.
        int bits = 2;
        while ((quint64(1) << bits) < domain)
            bits += 2;
        _half = bits / 2;
        _mask = (quint64(1) << _half) - 1;
        for (int r = 0; r < 4; ++r)
            _keys[r] = mix(key + quint64(r));
    }

    quint64 operator()(quint64 i) const
    {
        // i must be below the domain. Following a one-to-one mapping from a start inside leads
        // back inside in the end, and two different starts cannot stop at the same place.
        do
            i = round(i);
        while (i >= _domain);
        return i;
    }

private:
    quint64 round(quint64 x) const
    {
        quint64 left = x >> _half;
        quint64 right = x & _mask;
        for (quint64 key : _keys) {
            // One half changes in a round, by a value computed from the other half, so the round
            // can be undone without undoing mix(); that makes the whole mapping one-to-one.
            const quint64 next = left ^ (mix(right ^ key) & _mask);
            left = right;
            right = next;
        }
        return (left << _half) | right;
    }

    quint64 _domain;
    int _half = 1;
    quint64 _mask = 1;
    quint64 _keys[4] = {};
};

// ---------------------------------------------------------------- the pools

QStringList pool(const char *words)
{
    QStringList list = QString::fromUtf8(words).split(u' ', Qt::SkipEmptyParts);
    list.removeDuplicates(); // every combination must name one person only
    return list;
}

// The number and order of names feed the name codes: adding, removing or moving one changes the
// names an existing seed gives. The list is built on the first call, and callers hold references
// to it.
const QStringList &firstNames()
{
    static const QStringList list =
        pool("محمد أحمد عبدالله عبدالرحمن خالد سعد سعود فهد فيصل تركي بندر نايف سلطان ماجد ناصر عبدالعزيز عبدالمجيد "
             "عبدالكريم عبدالإله عبدالرحيم عبدالملك عبداللطيف عبدالهادي عبدالوهاب عبدالسلام عمر علي حسن حسين إبراهيم "
             "إسماعيل يوسف يعقوب موسى عيسى هشام هاني وليد طارق زياد رائد رامي سامي سالم سليمان سلمان صالح صلاح طلال "
             "عادل عاطف عماد عمرو غازي فارس فراس فواز قاسم كمال لؤي مازن مالك محمود مصطفى مشعل مشاري معاذ منصور مهند "
             "مؤمن نبيل نواف هادي هيثم وائل ياسر يزيد أنس أسامة أيمن باسل بدر بسام تامر ثامر جابر جمال حاتم حامد حمد "
             "حمزة خليل راشد ريان زكريا زيد سامر سعيد شادي شريف صابر ضياء عاصم عبدالحكيم عثمان عزيز علاء عوض غسان "
             "فتحي فهمي قصي كريم لطفي ماهر مجدي مراد معتز مفلح ممدوح منير نادر نزار نصر نعيم هلال همام وسيم ياسين "
             "يحيى يونس أكرم أمجد إياد أشرف أنور بشير بكر جلال جميل حازم حمدان خضر دخيل ذياب راضي رضا زاهر سامح "
             "سراج سفيان شاكر شاهر صفوان عامر عبدالغني عبدالقادر عدنان عصام عطية عقيل غالب فايز كامل متعب محسن "
             "مرزوق مساعد مطلق معن مقبل ناجي نجيب نمر هزاع وضاح يامن");
    return list;
}

const QStringList &familyNames()
{
    static const QStringList list =
        pool("العتيبي القحطاني الحربي الشمري الدوسري المطيري الغامدي الزهراني العنزي السبيعي الشهري العمري المالكي "
             "الأحمدي البقمي الرشيدي الجهني البلوي الحارثي الشهراني القرني العسيري السهلي الخالدي الهاجري المري "
             "العجمي اليامي الصيعري الكثيري العوفي الصاعدي الرويلي الشراري الفيفي الثبيتي الجعيد السلمي اللحياني "
             "الهذلي النفيعي الفهيد الدخيل الراجحي السديري الشثري التميمي الخثلان العبيدي الفايز الجاسر البسام "
             "العثيمين القصيبي الزامل الجريسي الموسى العيسى الصالح المحمد الحمد العبدالله السالم المنصور الناصر "
             "الفوزان الحميدان السويلم العقيل المقرن الرشود العمران الدباغ الشيخ باعشن باخشب باوزير بامحسون "
             "العمودي الجفري السقاف الحبشي باجنيد البخاري الفلاتي التركستاني الكاف القرشي الأنصاري المدني المكي "
             "الحجازي العصيمي الوادعي الشمراني الأسمري الشهيلي المحيميد الخضيري البراك السعدون الحقيل الربيعة "
             "المهنا العجلان الخريجي المزروع القاضي الحسيني الطويرقي المنيع العواد الهزاع الجبر الغنام الصقير "
             "المطرودي الشايع الحسن العلي البكري العساف الهديان الضويان الرميح السحيباني الحمدان العريفي "
             "الشهوان الجوير الفريح المانع الداود الخميس الغفيلي السيف النمر الطيار البدر الحمود المشيقح "
             "الثنيان الدريس الجارالله الفالح العنقري الكنهل السياري الشدي الوهيبي الراشد السبيل المعجل "
             "الطريقي الجميعة الحسين اليحيى العجاجي الأحيدب المبارك الخليفة الجلال البيشي الحمادي الزيد");
    return list;
}

const QStringList &companyKinds()
{
    static const QStringList list = pool("مؤسسة شركة مكتب مصنع مجموعة مركز");
    return list;
}

const QStringList &activities()
{
    static const QStringList list = [] {
        QStringList l =
            QString::fromUtf8("للمقاولات العامة|للتجارة|للنقل البري|للخدمات اللوجستية|للصيانة والتشغيل|للتقنية|"
                              "للاستشارات الهندسية|للمطاعم|للحلويات|للأثاث|للسياحة والسفر|لتأجير السيارات|للديكور|"
                              "للتشطيبات|للألمنيوم|للحدادة|للنجارة|للكهرباء|للسباكة|للتكييف والتبريد|للتنظيف|"
                              "للحراسات الأمنية|للخدمات الطبية|للبصريات|للعطور|للملابس الجاهزة|للذهب والمجوهرات|"
                              "للمواد الغذائية|للخضار والفواكه|لقطع الغيار|للاتصالات|للطباعة والنشر|للإعلان|"
                              "للتعليم والتدريب|للعقارات|للزراعة|للدواجن|للمياه المعبأة|للمخابز|للحلاقة")
                .split(u'|');
        l.removeDuplicates();
        return l;
    }();
    return list;
}

const QStringList &jobs()
{
    static const QStringList list =
        QString::fromUtf8("عامل بناء|سائق|سائق شاحنة|نجار|كهربائي|سباك|حداد|دهان|مبلط|فني تكييف|"
                          "ميكانيكي|محاسب|مندوب مبيعات|أمين مستودع|طباخ|مساعد طباخ|نادل|حارس أمن|"
                          "عامل نظافة|مزارع|راعي|خياط|حلاق|بائع|كاشير|فني صيانة|مهندس مدني|"
                          "مهندس كهرباء|فني مختبر|ممرض|فني أسنان|مصمم|مبرمج|سكرتير|موظف استقبال|"
                          "عامل تحميل|مشغل معدات|لحام|فني ألمنيوم|مراقب عمال")
            .split(u'|');
    return list;
}

const QStringList &nationalities()
{
    static const QStringList list = pool("الهند باكستان بنغلاديش مصر الفلبين نيبال اليمن السودان سريلانكا "
                                         "إندونيسيا الأردن سوريا إثيوبيا كينيا أوغندا المغرب");
    return list;
}

// file holds the extension with its dot, which attachment() appends to name.
struct Named {
    const char *name;
    const char *file;
};

const char *const kWorkerDocuments[] = {"رخصة عمل", "تأمين طبي", "شهادة صحية", "رخصة قيادة"};
const Named kWorkerFiles[] = {{"iqama", ".pdf"},    {"passport", ".jpg"}, {"عقد العمل", ".pdf"},
                              {"contract", ".pdf"}, {"photo", ".png"},    {"تأمين", ".pdf"}};
const Named kCompanyFiles[] = {{"السجل التجاري", ".pdf"},
                               {"عقد الإيجار", ".pdf"},
                               {"شهادة الزكاة", ".pdf"},
                               {"logo", ".png"},
                               {"رخصة البلدية", ".jpg"}};
const char *const kLicences[] = {
    "رخصة بلدية",    "شهادة الغرفة التجارية",     "شهادة الزكاة", "شهادة التأمينات الاجتماعية", "رخصة الدفاع المدني",
    "شهادة السعودة", "شهادة ضريبة القيمة المضافة"};
const char *const kProviders[] = {
    "قوى", "مقيم", "أبشر أعمال", "التأمينات الاجتماعية", "مدد", "الغرفة التجارية", "بلدي", "الزكاة والضريبة"};
const char *const kHandles[] = {"info", "admin", "office", "hr", "accounts", "manager", "gov", "services"};
const char *const kServices[] = {
    "تجديد إقامة", "إصدار تأشيرة خروج وعودة", "نقل كفالة", "تجديد رخصة عمل", "تجديد سجل تجاري", "إصدار تأشيرة عمل",
    "تعديل مهنة",  "تجديد رخصة بلدية",        "تأمين طبي", "خروج نهائي",     "تجديد جواز",      "إصدار شهادة زكاة"};
// %1 takes the name of a company or a person in task().
const char *const kTaskLines[] = {"مراجعة مكتب العمل بخصوص %1",  "تجديد إقامة العامل %1",
                                  "متابعة نقل كفالة %1",         "استلام جواز %1 من الجوازات",
                                  "سداد رسوم رخصة العمل لـ %1",  "الاتصال بصاحب %1 لتجديد السجل",
                                  "طباعة عقد العمل الخاص بـ %1", "رفع طلب تأشيرة خروج وعودة لـ %1"};
// The step between the licence ordinals of two companies: company 3 owns 24 to 31. It has to stay
// above the number of licences a company draws, at most 5, or two companies would share numbers.
constexpr int kMaxLicences = 8;
constexpr int kMaxLogins = 8;
constexpr qint64 kSpreadDays = 548; // a year and a half on each side of today

QString digits(quint64 value, int width)
{
    // Pads with zeros but does not cut: 42 at width 8 gives 00000042, and a longer number keeps
    // all its digits.
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// The last digit of Saudi identity and residence numbers: Luhn's check digit.
QString withCheckDigit(const QString &body)
{
    // Works from the right end and doubles first, because the check digit will stand behind the
    // body. For 18: 8 doubled is 16, less 9 is 7, plus 1 makes 8, so the check digit is 2 and the
    // result 182.
    int sum = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        int d = body.at(body.size() - 1 - i).digitValue() * (i % 2 == 0 ? 2 : 1);
        sum += d > 9 ? d - 9 : d;
    }
    // The outer % 10 turns the 10 that comes up when the sum already ends in 0 into a 0.
    return body + QString::number((10 - sum % 10) % 10);
}

QString base62(quint64 value, int width)
{
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QString out;
    // Fills from the last digit forwards to a fixed width: 63 at width 5 gives 00011. Values from
    // 62^width on would lose their leading digits, so the caller's range has to stay below that.
    for (int i = 0; i < width; ++i, value /= 62)
        out.prepend(QLatin1Char(kAlphabet[value % 62]));
    return out;
}

QString uuid(Rng &rng)
{
    const quint64 a = rng.next();
    const quint64 b = rng.next();
    // These are 32 hex digits, of which the 13th and 17th are replaced below; the top two bits of
    // b choose 8, 9, a or b for the latter.
    const QString hex = QStringLiteral("%1%2").arg(a, 16, 16, QLatin1Char('0')).arg(b, 16, 16, QLatin1Char('0'));
    // Version 4, variant 10xx, as QUuid::createUuid() gives.
    QString v = hex.left(12) + u'4' + hex.mid(13, 3) + QString::number(8 + int(b >> 62), 16) + hex.mid(17);
    return v.left(8) + u'-' + v.mid(8, 4) + u'-' + v.mid(12, 4) + u'-' + v.mid(16, 4) + u'-' + v.mid(20);
}

// Reads the code as a mixed-radix number, one digit for each name. With 3 first names and 2 family
// names, code 10 without a grandfather gives first names 1 and 0 and family name 1, counted from
// 0. Codes below nameDomain() for the same flag give different names.
QString personName(quint64 code, bool withGrandfather)
{
    const QStringList &first = firstNames();
    const QStringList &family = familyNames();
    const quint64 f = quint64(first.size());
    QString name = first[qsizetype(code % f)] + u' ' + first[qsizetype(code / f % f)];
    quint64 rest = code / f / f;
    if (withGrandfather) {
        name += u' ' + first[qsizetype(rest % f)];
        rest /= f;
    }
    // The remainder matters for codes from the larger domain used without a grandfather, as
    // account() and user() do; such names can repeat.
    return name + u' ' + family[qsizetype(rest % quint64(family.size()))];
}

// Has to multiply the same list sizes that personName() divides by; otherwise codes would repeat
// names or leave some out.
quint64 nameDomain(bool withGrandfather)
{
    const quint64 f = quint64(firstNames().size());
    return f * f * (withGrandfather ? f : 1) * quint64(familyNames().size());
}

} // namespace

// ---------------------------------------------------------------- shapes

QString shapeName(Shape shape)
{
    return shape == Shape::Office ? QStringLiteral("office") : QStringLiteral("repeated");
}

std::optional<Shape> shapeFromName(const QString &name)
{
    if (name == QLatin1String("office"))
        return Shape::Office;
    if (name == QLatin1String("repeated"))
        return Shape::Repeated;
    return std::nullopt;
}

// ---------------------------------------------------------------- the generator

namespace {

// The unique numbers of one office, each drawn through its own permutation of its own range.
struct Numbers {
    Permutation workerNames, ownerNames, companyNames, iqamas, ownerIds, phones, passports, registers, licences,
        passwords;
    // Each range fits the way its number is written: 8 digits for iqamas, ownerIds and registers,
    // 7 carrier digits times 7 digits for phones, 23 letters times 7 digits for passports, five
    // base-62 characters for passwords. The xor values give each permutation its own starting key.
    // An ordinal has to stay below its range.
    Numbers(quint64 seed)
        : workerNames(nameDomain(false), seed ^ 1), ownerNames(nameDomain(true), seed ^ 2),
          companyNames(
              quint64(companyKinds().size() * firstNames().size() * familyNames().size() * activities().size()),
              seed ^ 3),
          iqamas(100'000'000, seed ^ 4), ownerIds(100'000'000, seed ^ 5), phones(70'000'000, seed ^ 6),
          passports(23ULL * 10'000'000, seed ^ 7), registers(100'000'000, seed ^ 8), licences(1'000'000'000, seed ^ 9),
          passwords(62ULL * 62 * 62 * 62 * 62, seed ^ 10)
    {
    }
};

const Numbers &numbers(quint64 seed)
{
    // One set per seed in use; a run uses one or two.
    static std::map<quint64, std::unique_ptr<Numbers>> made;
    static QMutex guard;
    // The lock covers the lookup and the making. The returned reference stays good after it, since
    // entries are not erased, each set has its own allocation and a finished set is only read.
    QMutexLocker lock(&guard);
    auto &slot = made[seed];
    if (!slot)
        slot = std::make_unique<Numbers>(seed);
    return *slot;
}

QString phoneFor(const Numbers &n, quint64 ordinal)
{
    static const char kCarriers[] = "0345689";
    // p / 10,000,000 is 0 to 6 and picks the carrier digit, and the remainder gives the last
    // seven: 20,000,042 becomes 0540000042.
    const quint64 p = n.phones(ordinal);
    return QStringLiteral("05") + QLatin1Char(kCarriers[p / 10'000'000]) + digits(p % 10'000'000, 7);
}

QDate spreadDay(Rng &rng, QDate today)
{
    // Both ends count, so a day lies up to 548 days before or after today, and past and future
    // days are equally likely.
    return today.addDays(rng.between(-kSpreadDays, kSpreadDays));
}

// A moment in the three years before today, local time.
kovra::DateTime pastMoment(Rng &rng, QDate today)
{
    // 0 days back is possible, so the moment may fall on today itself. The time lies between
    // 07:00:00 and 20:59:59, as below() stops one second short of 14 hours.
    const QDateTime at(today.addDays(-rng.between(0, 3 * 365)), QTime(7, 0).addSecs(int(rng.below(14 * 3600))),
                       Qt::LocalTime);
    return kovra::DateTime::fromQDateTime(at);
}

// Entries carry ids as the application gives them, made from what the entry is so that a seed always
// gives the same records.
void deterministicIds(Map &entry, const QString &seed)
{
    // A version 5 UUID is a hash of its text, so the same text gives the same id. Nested entries
    // add their list and position: the first document of worker 7 uses worker:7/documents0.
    entry[entries::kEntryId] = QUuid::createUuidV5(QUuid(), seed).toString(QUuid::WithoutBraces);
    for (const kovra::Value &key : entry.keys()) {
        const kovra::Value &value = entry.value(key);
        // Attachments get their ids in attachment(), from the path of their copy; going through
        // them here would overwrite those.
        if (!value.isList() || key.toString() == QLatin1String("attachments"))
            continue;
        kovra::Value::List nested = value.toList();
        for (std::size_t i = 0; i < nested.size(); ++i) {
            if (!nested[i].isMap())
                continue;
            Map element = nested[i].toMap();
            deterministicIds(element, seed + u'/' + key.toString() + QString::number(i));
            nested[i] = kovra::Value(std::move(element));
        }
        entry[key] = kovra::Value(std::move(nested));
    }
}

Map attachment(Rng &rng, const Named &file, const QString &folder, QDate today)
{
    const kovra::DateTime uploaded = pastMoment(rng, today);
    const QString picked = QString::fromUtf8(file.name) + QString::fromLatin1(file.file);
    // The upload time in front of the name keeps files picked under the same name apart unless
    // their times are equal.
    const QString copy = folder + u'/' + QString::number(uploaded.millisecondsSinceEpoch()) + u'_' + picked;
    Map made = entries::attachmentEntry(picked, copy, rng.between(40'000, 3'000'000), uploaded.toQDateTime());
    deterministicIds(made, copy);
    return made;
}

} // namespace

Generator::Generator(Layout layout, quint64 seed, QDate today) : _layout(layout), _seed(seed), _today(today)
{
    numbers(_seed); // made once, before records are asked for from several threads
}

int Generator::workersOf(int company) const
{
    return company == _layout.largeCompany ? _layout.largeCompanyWorkers : _layout.workersPerCompany;
}

// Counts the workers of the companies before this one. With 10 companies, nine of 20 workers and a
// large one of 300 at index 5, company 5 starts at 100 and company 6 at 120 + 280 = 400. Given the
// number of companies it returns the total, 480, which company() uses.
qint64 Generator::firstWorker(int company) const
{
    qint64 first = qint64(company) * _layout.workersPerCompany;
    if (_layout.largeCompany >= 0 && company > _layout.largeCompany)
        first += _layout.largeCompanyWorkers - _layout.workersPerCompany;
    return first;
}

// The ordinal, counted across the office, picks the name, iqama, phone and passport number; the
// stream decides the rest. That split keeps those numbers unique whatever the draws are.
Map Generator::worker(qint64 ordinal, const QString &companyFolder, quint64 stream) const
{
    const Numbers &n = numbers(_seed);
    Rng rng(stream);
    static const char kLetters[] = "ABCDEFGHJKLMNPRSTUVWXYZ";
    const quint64 passport = n.passports(quint64(ordinal));
    struct Doc {
        QString name, number;
        std::optional<QDate> expiry;
    };
    std::vector<Doc> docs{{QStringLiteral("جواز سفر"),
                           QLatin1Char(kLetters[passport / 10'000'000]) + digits(passport % 10'000'000, 7),
                           spreadDay(rng, _today)}};
    // No further document for 70 %, one for 22.5 % and two for 7.5 %, as the second chance applies
    // to the remaining 30 %.
    for (int d = rng.chance(70) ? 0 : rng.chance(75) ? 1 : 2; d > 0; --d)
        docs.push_back({QString::fromUtf8(rng.pick(kWorkerDocuments)), digits(rng.below(10'000'000'000LL), 10),
                        rng.chance(95) ? std::optional<QDate>(spreadDay(rng, _today)) : std::nullopt});
    const QString name = personName(n.workerNames(quint64(ordinal)), false);
    const std::optional<QDate> expiry = rng.chance(97) ? std::optional<QDate>(spreadDay(rng, _today)) : std::nullopt;

    // Imported workers carry a job and a nationality; those typed in the editor do not.
    Map entry;
    // Both branches take iqama and phone from the ordinal in the same way, so the numbers stay
    // unique across them.
    if (rng.chance(60)) {
        ImportedWorker w;
        w.name = name;
        // A 2, eight digits and the check digit make ten; owner numbers start with 1 instead, so
        // the two kinds cannot meet.
        w.iqama = withCheckDigit(u'2' + digits(n.iqamas(quint64(ordinal)), 8));
        w.phone = phoneFor(n, quint64(ordinal));
        w.job = rng.pick(jobs());
        w.nationality = rng.pick(nationalities());
        w.expiry = expiry ? std::optional<QString>(entries::isoMidnight(*expiry)) : std::nullopt;
        for (const Doc &d : docs)
            w.documents.append(
                {d.name, d.number, d.expiry ? std::optional<QString>(entries::isoMidnight(*d.expiry)) : std::nullopt});
        entry = entries::workerFromImport(w);
    } else {
        entry = entries::newWorker();
        entry["name"] = name;
        entry["iqama"] = withCheckDigit(u'2' + digits(n.iqamas(quint64(ordinal)), 8));
        entry["phone"] = phoneFor(n, quint64(ordinal));
        entry["expiry"] = entries::dateValue(expiry);
        Value::List documents;
        for (const Doc &d : docs)
            documents.emplace_back(entries::workerDocument(d.name, d.number, d.expiry));
        entry["documents"] = Value(std::move(documents));
    }
    entry = entries::withoutUiId(entry);
    // Comes before the files are added, as those bring ids of their own.
    deterministicIds(entry, QStringLiteral("worker:") + QString::number(ordinal));
    Value::List files;
    // Most workers have no scanned files yet; the folders follow the application's own layout.
    const int attached = rng.chance(90) ? 0 : rng.chance(80) ? 1 : 2;
    const QString folder = companyFolder + QStringLiteral("/workers/") + safePathComponent(name);
    for (int a = 0; a < attached; ++a)
        files.emplace_back(attachment(rng, rng.pick(kWorkerFiles), folder, _today));
    // Set for an empty list too, so each worker has an attachments entry.
    entry["attachments"] = Value(std::move(files));
    return entry;
}

QString Generator::companyName(int index) const
{
    // Unpacks the code like personName(), with four lists. The range of companyNames is the
    // product of the four sizes, so the last quotient needs no remainder, and each index below
    // that range gives a different name.
    const quint64 code = numbers(_seed).companyNames(quint64(index));
    const quint64 kinds = quint64(companyKinds().size());
    const quint64 firsts = quint64(firstNames().size());
    const quint64 families = quint64(familyNames().size());
    return companyKinds()[qsizetype(code % kinds)] + u' ' + firstNames()[qsizetype(code / kinds % firsts)] + u' ' +
           familyNames()[qsizetype(code / kinds / firsts % families)] + u' ' +
           activities()[qsizetype(code / kinds / firsts / families)];
}

std::shared_ptr<Company> Generator::company(int index) const
{
    const Numbers &n = numbers(_seed);
    // A draw added further down changes what follows it in the same company; the workers have
    // streams of their own, and their draws stay as they were.
    Rng rng(streamOf(_seed, 'c', index));
    auto c = std::make_shared<Company>();
    c->recordId = uuid(rng);

    c->name = companyName(index);
    c->ownerId = withCheckDigit(u'1' + digits(n.ownerIds(quint64(index)), 8));
    // Owner phones use the ordinals behind the last worker's: in an office of 480 workers company
    // 0 takes 480, so no owner shares a worker's phone.
    const qint64 allWorkers = firstWorker(_layout.companies);
    c->ownerPhone = phoneFor(n, quint64(allWorkers + index));

    const int logins = int(rng.between(1, 5));
    for (int k = 0; k < logins; ++k) {
        const quint64 ordinal = quint64(index) * kMaxLogins + quint64(k);
        QString password;
        static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789!@#$%&*";
        // 6 to 9 random characters plus the five inserted below give 11 to 14. sizeof counts the
        // closing zero of the string, hence the - 1.
        for (int len = int(rng.between(6, 9)); len > 0; --len)
            password += QLatin1Char(kChars[rng.below(sizeof kChars - 1)]);
        // Five characters from the login's own number keep every password apart.
        password.insert(rng.below(password.size() + 1), base62(n.passwords(ordinal), 5));
        // The login name is the owner's number, a handle with the company's index behind a dot, or
        // a mail address holding both.
        const int kind = int(rng.below(3));
        const QString user = kind == 0 ? c->ownerId
                             : kind == 1
                                 ? QStringLiteral("%1.%2").arg(QLatin1String(rng.pick(kHandles))).arg(index)
                                 : QStringLiteral("%1%2@gmail.com").arg(QLatin1String(rng.pick(kHandles))).arg(index);
        // Providers go round by index + k; with at most five logins and eight providers, a company
        // does not name one twice.
        c->ownerExtra.push_back(
            entries::loginForSave(Map{{"provider", QString::fromUtf8(kProviders[(index + k) % std::size(kProviders)])},
                                      {"name", user},
                                      {"password", password}}));
    }

    const int licences = int(rng.between(1, 5));
    for (int k = 0; k < licences; ++k) {
        Map licence = entries::newLicence();
        licence["name"] =
            k == 0 ? QStringLiteral("سجل تجاري") : QString::fromUtf8(kLicences[(index + k) % std::size(kLicences)]);
        // The first licence's number starts with 10. The others are below 1,000,000,000 and padded
        // to ten digits, so they start with 0 and cannot equal it.
        licence["number"] = k == 0 ? QStringLiteral("10") + digits(n.registers(quint64(index)), 8)
                                   : digits(n.licences(quint64(index) * kMaxLicences + quint64(k)), 10);
        licence["expiry"] = rng.chance(95) ? entries::dateValue(spreadDay(rng, _today)) : Value();
        licence = entries::withoutUiId(licence);
        deterministicIds(licence, QStringLiteral("licence:%1:%2").arg(index).arg(k));
        c->companyData.push_back(licence);
    }

    // _attachmentRoot has to be set through setAttachmentRoot() before a company is made, as its
    // paths and its workers' paths are fixed here.
    const QString folder = _attachmentRoot + u'/' + safePathComponent(c->recordId);
    const qint64 first = firstWorker(index);
    const int count = workersOf(index);
    c->workers.edit().reserve(std::size_t(count));
    // The stream uses the office-wide ordinal, not w; with w, the first workers of all companies
    // would draw alike.
    for (int w = 0; w < count; ++w)
        c->workers.push_back(worker(first + w, folder, streamOf(_seed, 'w', first + w)));
    for (int a = int(rng.below(4)); a > 0; --a)
        c->companyAttachments.push_back(
            attachment(rng, rng.pick(kCompanyFiles), folder + QStringLiteral("/company_attachments"), _today));

    c->isArchived = rng.chance(1);
    c->rowVersion = rng.between(1, 5);
    c->updatedAt = pastMoment(rng, _today);
    return c;
}

std::shared_ptr<AccountModel> Generator::account(int index) const
{
    Rng rng(streamOf(_seed, 'a', index));
    auto a = std::make_shared<AccountModel>();
    a->recordId = uuid(rng);
    const kovra::DateTime modified = pastMoment(rng, _today);
    const int items = int(rng.between(1, 6));
    // Item ids count up from the modification time in microseconds, so they differ within the
    // account.
    qint64 itemId = modified.microsecondsSinceEpoch();
    // 15 % are daily sheets, where recipient amounts add to totalDue and expenses to totalPaid;
    // the others sum required and received amounts into the same two fields.
    if (rng.chance(15)) {
        const QDate day = _today.addDays(-rng.between(0, 3 * 365));
        a->name = QStringLiteral("حساب يومي - ") + pdfShortDate(day);
        a->dueDate = kovra::DateTime::fromQDateTime(QDateTime(day, QTime(0, 0), Qt::LocalTime));
        a->isDailyAccount = true;
        for (int k = 0; k < items; ++k) {
            const double in = double(rng.between(0, 60)) * 50;
            const double out = double(rng.between(0, 20)) * 25;
            a->items.push_back(
                Map{{"id", QString::number(itemId++)},
                    {"taskType", QString::fromUtf8(rng.pick(kServices))},
                    {"recipient", in},
                    {"expenses", out},
                    {"notes", rng.chance(40) ? companyName(int(rng.below(_layout.companies))) : QString()}});
            a->totalDue += in;
            a->totalPaid += out;
        }
    } else {
        // Multiplying by 7919, a prime, spreads accounts over the companies: with 100 companies,
        // accounts 0, 1 and 2 land on 0, 19 and 38. Unless the number of companies is a multiple
        // of 7919, all indexes come up before one repeats.
        a->name = rng.chance(70) ? companyName(int(quint64(index) * 7919 % quint64(_layout.companies)))
                                 : personName(numbers(_seed).ownerNames(quint64(index) + 5'000'000), false);
        for (int k = 0; k < items; ++k) {
            const double required = double(rng.between(2, 300)) * 50;
            // 40 % are paid in full; the others get a multiple of 50 from 0 up to the required
            // amount: for 500 the draw is 0 to 10. So received does not exceed required.
            const double received = rng.chance(40) ? required : double(rng.below(qint64(required / 50) + 1)) * 50;
            const kovra::DateTime due =
                kovra::DateTime::fromQDateTime(QDateTime(spreadDay(rng, _today), QTime(0, 0), Qt::LocalTime));
            // The account as a whole takes the due date of its first item, which need not be the
            // earliest.
            if (k == 0)
                a->dueDate = due;
            a->items.push_back(Map{{"id", QString::number(itemId++)},
                                   {"taskType", QString::fromUtf8(rng.pick(kServices))},
                                   {"requiredAmount", required},
                                   {"receivedAmount", received},
                                   {"dueDate", due}});
            a->totalDue += required;
            a->totalPaid += received;
        }
        // About half carry false and half no value, so readers of the field meet both.
        a->isDailyAccount = rng.chance(50) ? std::optional<bool>(false) : std::nullopt;
        for (int d = rng.chance(70) ? 0 : rng.chance(75) ? 1 : 2; d > 0; --d) {
            Document doc;
            doc.name = QString::fromUtf8(rng.pick(kWorkerDocuments));
            doc.number = digits(rng.below(10'000'000'000LL), 10);
            doc.expiryDate =
                kovra::DateTime::fromQDateTime(QDateTime(spreadDay(rng, _today), QTime(0, 0), Qt::LocalTime));
            doc.createdAt = pastMoment(rng, _today);
            a->documents.push_back(doc);
        }
    }
    a->lastModified = modified;
    a->rowVersion = rng.between(1, 3);
    a->updatedAt = modified;
    return a;
}

std::shared_ptr<TransactionModel> Generator::task(int index) const
{
    Rng rng(streamOf(_seed, 't', index));
    auto t = std::make_shared<TransactionModel>();
    t->recordId = uuid(rng);
    // When a person is named, it is the first worker of this company, found through the same
    // ordinal as in worker(); with at least one worker in each company the name exists in the
    // records.
    const int about = int(rng.below(_layout.companies));
    t->content = QString::fromUtf8(rng.pick(kTaskLines))
                     .arg(rng.chance(50) ? companyName(about)
                                         : personName(numbers(_seed).workerNames(quint64(firstWorker(about))), false));
    t->isDone = rng.chance(40);
    t->createdAt = pastMoment(rng, _today);
    t->rowVersion = 1;
    t->updatedAt = t->createdAt;
    return t;
}

User Generator::user(const QDateTime &loginTime) const
{
    User u;
    Rng rng(streamOf(_seed, 'u', 0));
    // Gives 18 digits, from 100,000,000,000,000,000 to 999,999,999,999,999,999. Everything but the
    // login time is fixed by the seed, which lets a later run find the same user again.
    u.id = QString::number(100'000'000'000'000'000LL + rng.below(900'000'000'000'000'000LL));
    u.email = QStringLiteral("office%1@gmail.com").arg(rng.below(10'000));
    u.name = personName(numbers(_seed).ownerNames(7'000'000), false);
    u.loginTime = kovra::DateTime::fromQDateTime(loginTime);
    u.rememberMe = true;
    return u;
}

void Generator::setAttachmentRoot(const QString &root)
{
    _attachmentRoot = root;
}

// ---------------------------------------------------------------- the repeated shape

std::shared_ptr<Company> repeatedCompany(int i)
{
    auto c = std::make_shared<Company>();
    c->name = QStringLiteral("مؤسسة رقم %1 للمقاولات").arg(i);
    c->ownerId = QString::number(1000000000 + i);
    c->ownerPhone = QStringLiteral("05%1").arg(i, 8, 10, QLatin1Char('0'));
    c->ownerExtra = {Map{{"provider", "قوى"}, {"name", "owner"}, {"password", "secret"}},
                     Map{{"provider", "مقيم"}, {"name", "owner2"}, {"password", "secret2"}}};
    c->companyData = {Map{{"name", "سجل تجاري"}, {"number", "7001234"}, {"expiry", "2026-09-01T00:00:00.000"}},
                      Map{{"name", "رخصة بلدية"}, {"number", "55"}, {"expiry", Value()}}};
    // 20 matches the factor in the iqama, so companies do not overlap: company 3 has 2000000060 to
    // 2000000079.
    for (int w = 0; w < 20; ++w) {
        c->workers.push_back(Map{
            {"name", QStringLiteral("عامل %1").arg(w)},
            {"iqama", QString::number(2000000000 + i * 20 + w)},
            {"phone", "0551234567"},
            {"expiry", "2026-05-01T00:00:00.000"},
            {"job", "عامل بناء"},
            {"nationality", "الهند"},
            {"documents", Value::List{Map{{"name", "جواز"}, {"number", "P123"}, {"expiryDate", "2027-01-01"}}}},
            {"attachments", Value::List{}},
        });
    }
    c->companyAttachments = {Map{{"name", "cr.pdf"},
                                 {"originalName", "cr.pdf"},
                                 {"path", "/data/orlumo/companies/1/company_attachments/cr.pdf"},
                                 {"size", 120345},
                                 {"extension", "pdf"},
                                 {"uploadedAt", "2026-01-01T10:00:00.000"}}};
    c->recordId = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
    c->updatedAt = kovra::DateTime(1773568800000000LL + i, false);
    return c;
}

// ---------------------------------------------------------------- a whole home

namespace {

// The application's own context on home for as long as it lives.
class HomeContext {
public:
    explicit HomeContext(const QString &home)
    {
        auto ctx = std::make_unique<AppContext>(Paths(home), std::make_unique<SystemClock>());
        // Kept as a plain pointer because install() takes ownership; it is valid until the
        // destructor puts the previous context back.
        _ctx = ctx.get();
        _previous = AppContext::install(std::move(ctx));
    }
    // Declare this object before engines and services that use the context: locals are destroyed
    // in reverse order, so those end first.
    ~HomeContext() { AppContext::install(std::move(_previous)); }
    AppContext &ctx() { return *_ctx; }

private:
    AppContext *_ctx = nullptr;
    std::unique_ptr<AppContext> _previous;
};

template <typename T, typename Make> void fill(const kovra::Box<T> &box, int count, Make make, auto &&each)
{
    std::vector<std::pair<kovra::Key, std::shared_ptr<T>>> batch;
    for (int i = 0; i < count; ++i) {
        batch.emplace_back(kovra::Key(qint64(i)), make(i)); // the keys add() would give, written in batches
        // Also true for the last record, so a short batch is written: 450 records go as 200, 200
        // and 50, and each() gets 200, 400 and 450. A count of 0 writes nothing and makes no call.
        if (batch.size() == 200 || i + 1 == count) {
            box.putAll(batch);
            batch.clear();
            each(i + 1);
        }
    }
}

} // namespace

HomeReport writeHome(const QString &home, const Generator &gen, Shape shape,
                     const std::function<void(int written)> &progress)
{
    HomeContext context(home);
    const User user = gen.user(context.ctx().clock().now());
    kovra::KovraImpl engine;
    DatabaseService db(context.ctx(), engine);
    db.setReadAsideFrom(std::numeric_limits<qint64>::max()); // open at once, on this thread
    auto opening = db.initialize(user.id);
    // No event loop runs here, so an opening that had to wait would not finish; it is treated as
    // an error.
    if (!opening.isReady())
        throw std::runtime_error("the record boxes did not open at once");

    // A copy, since gen is const and the attachment paths have to lie in this home.
    Generator placed = gen;
    placed.setAttachmentRoot(context.ctx().paths().applicationSupport() + QStringLiteral("/orlumo/companies"));
    const Layout &layout = gen.layout();
    HomeReport report;
    fill(
        engine.box<Company>(db.companiesBoxName()), layout.companies,
        [&](int i) {
            // The shape applies to companies; accounts and tasks come from the generator for both
            // shapes.
            auto c = shape == Shape::Office ? placed.company(i) : repeatedCompany(i);
            report.workers += qint64(c->workers.size());
            return c;
        },
        [&](int written) {
            if (progress)
                progress(written);
        });
    fill(
        engine.box<AccountModel>(db.accountsBoxName()), layout.accounts, [&](int i) { return placed.account(i); },
        [](int) {});
    fill(
        engine.box<TransactionModel>(db.transactionsBoxName()), layout.tasks, [&](int i) { return placed.task(i); },
        [](int) {});
    // The path is asked while the box is open, the size after closing, when writing has ended.
    report.companiesBox = engine.box<Company>(db.companiesBoxName()).impl()->path();
    engine.box<Company>(db.companiesBoxName()).close();
    engine.box<AccountModel>(db.accountsBoxName()).close();
    engine.box<TransactionModel>(db.transactionsBoxName()).close();
    report.companiesBoxBytes = QFileInfo(report.companiesBox).size();
    // Written last, so a failure further up leaves no new remembered session for a half-filled
    // home.
    rememberSession(home, user);
    return report;
}

int markAllSynced(const QString &home, const QString &userId)
{
    HomeContext context(home);
    kovra::KovraImpl engine;
    DatabaseService db(context.ctx(), engine);
    db.setReadAsideFrom(std::numeric_limits<qint64>::max()); // open at once, on this thread
    auto opening = db.initialize(userId);
    if (!opening.isReady())
        throw std::runtime_error("the record boxes did not open at once");
    // Marks go into a box named after the user, in a folder of their own under the home, apart
    // from the record boxes.
    const QString folder =
        Paths::ensure(context.ctx().paths().applicationSupport() + QStringLiteral("/sync_state_cache_v1"));
    const auto marks =
        engine.openBox<QString>(QStringLiteral("sync_state_") + SyncQueueService::userKey(userId), folder);
    const QString at = context.ctx().clock().now().toString(Qt::ISODateWithMs);
    std::vector<std::pair<kovra::Key, QString>> entries;
    // A record with a blank id has nothing to be keyed by and is passed over, so the returned
    // count is that of the marks, not of the records.
    auto mark = [&](const QString &type, const auto &records) {
        for (const auto &r : records)
            if (!r->recordId.trimmed().isEmpty())
                entries.emplace_back(SyncStateService::recordKey(type, r->recordId), at);
    };
    mark(QStringLiteral("company"), db.getAllCompanies(true));
    mark(QStringLiteral("task"), db.getAllTransactions());
    mark(QStringLiteral("account"), db.getAllAccounts());
    marks.putAll(entries);
    marks.close();
    engine.box<Company>(db.companiesBoxName()).close();
    engine.box<AccountModel>(db.accountsBoxName()).close();
    engine.box<TransactionModel>(db.transactionsBoxName()).close();
    return int(entries.size());
}

void rememberSession(const QString &home, const User &user)
{
    // Works on the settings alone and opens no box, so it also serves to renew the session of an
    // existing home.
    SettingsStore settings(Paths(home).applicationSupport() + QStringLiteral("/settings.json"));
    settings.setBool(QString::fromLatin1(AuthService::rememberMeKey), true);
    settings.setString(QString::fromLatin1(AuthService::currentUserKey),
                       QString::fromStdString(Value(user.toMap()).toJsonText()));
}

} // namespace orlumo::office
