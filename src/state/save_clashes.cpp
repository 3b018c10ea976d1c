/*
 * Words the clashes of one save for two readers: a message for the person and a line for the log.
 * Both name the place of a clash through clashPlaceLabel, which looks its parts up in a single
 * table of Arabic and English labels. The message follows the application's language and is chosen
 * by what became of the record, while the log line is Arabic and also gives the values that stayed
 * and those that did not.
 */
#include "state/save_clashes.h"

#include "utils/text.h"

#include <QHash>

namespace orlumo {

using kovra::Value;

namespace {

struct Label {
    const char *arabic;
    const char *english;
};

// Keys are the record type and the field, as in "account/dueDate", while fields inside list
// entries share the prefix "entry" whatever list they are in. The table is built on first use; its
// pointers lead to string literals, which last as long as the program.
const QHash<QString, Label> &labels()
{
    static const QHash<QString, Label> all{
        {QStringLiteral("company/name"), {"اسم صاحب المؤسسة", "Owner Name"}},
        {QStringLiteral("company/ownerId"), {"هوية صاحب المؤسسة", "Owner ID"}},
        {QStringLiteral("company/ownerPhone"), {"رقم الجوال", "Phone Number"}},
        {QStringLiteral("company/ownerExtra"), {"بيانات دخول المؤسسة", "Institution Login Details"}},
        {QStringLiteral("company/companyData"), {"تواريخ انتهاء التراخيص والوثائق", "License & Document Expiry Dates"}},
        {QStringLiteral("company/workers"), {"بيانات العمال", "Workers Data"}},
        {QStringLiteral("company/companyAttachments"), {"مرفقات المؤسسة", "Company Attachments"}},
        {QStringLiteral("company/isArchived"), {"الأرشفة", "Archive"}},
        {QStringLiteral("account/name"), {"اسم الحساب", "Account name"}},
        {QStringLiteral("account/totalDue"), {"المبلغ المستحق", "Amount due"}},
        {QStringLiteral("account/totalPaid"), {"المبلغ المدفوع", "Amount paid"}},
        {QStringLiteral("account/dueDate"), {"تاريخ الاستحقاق", "Due date"}},
        {QStringLiteral("account/items"), {"البنود", "Items"}},
        {QStringLiteral("account/documents"), {"الوثائق", "Documents"}},
        {QStringLiteral("account/isDailyAccount"), {"نوع الحساب", "Account type"}},
        {QStringLiteral("task/content"), {"نص المهمة", "Task text"}},
        {QStringLiteral("task/isDone"), {"حالة الإنجاز", "Done"}},
        {QStringLiteral("task/createdAt"), {"تاريخ الإنشاء", "Created"}},
        // Fields of list entries (workers, their documents, licences, logins, attachments, account items).
        {QStringLiteral("entry/name"), {"الاسم", "Name"}},
        {QStringLiteral("entry/iqama"), {"رقم الإقامة", "Iqama number"}},
        {QStringLiteral("entry/phone"), {"الجوال", "Phone"}},
        {QStringLiteral("entry/expiry"), {"تاريخ الانتهاء", "Expiry"}},
        {QStringLiteral("entry/expiryDate"), {"تاريخ الانتهاء", "Expiry"}},
        {QStringLiteral("entry/job"), {"المهنة", "Job"}},
        {QStringLiteral("entry/nationality"), {"الجنسية", "Nationality"}},
        {QStringLiteral("entry/number"), {"الرقم", "Number"}},
        {QStringLiteral("entry/provider"), {"الجهة", "Provider"}},
        {QStringLiteral("entry/password"), {"كلمة المرور", "Password"}},
        {QStringLiteral("entry/documents"), {"الوثائق", "Documents"}},
        {QStringLiteral("entry/attachments"), {"المرفقات", "Attachments"}},
        {QStringLiteral("entry/taskType"), {"نوع المعاملة", "Task type"}},
        {QStringLiteral("entry/requiredAmount"), {"المبلغ المطلوب", "Required amount"}},
        {QStringLiteral("entry/receivedAmount"), {"المبلغ المستلم", "Received amount"}},
        {QStringLiteral("entry/dueDate"), {"تاريخ الاستحقاق", "Due date"}},
        {QStringLiteral("entry/recipient"), {"المستلم", "Received"}},
        {QStringLiteral("entry/expenses"), {"المصروفات", "Expenses"}},
        {QStringLiteral("entry/notes"), {"ملاحظات", "Notes"}},
    };
    return all;
}

// Portal passwords stay out of the log and off the screen.
Value withoutPasswords(const Value &value)
{
    if (value.isMap()) {
        Value::Map out;
        const Value::Map &map = value.toMap();
        for (const auto &[key, entry] : map) {
            // Matches only the exact key "password" with a non-empty string. An empty one is left
            // as it is, so it still shows that nothing was entered. Other values are searched
            // further down, through maps and lists at any depth.
            const bool secret = key.isString() && key.toString() == QLatin1String("password") && entry.isString() &&
                                !entry.toString().isEmpty();
            out.insert(key, secret ? Value(QStringLiteral("••••")) : withoutPasswords(entry));
        }
        return Value(std::move(out));
    }
    if (value.isList()) {
        Value::List out;
        for (const Value &element : value.toList())
            out.push_back(withoutPasswords(element));
        return Value(std::move(out));
    }
    return value;
}

QString fieldList(const SaveClashes &c, bool arabic)
{
    QStringList names;
    for (const FieldClash &clash : c.clashes) {
        const QString name = clashPlaceLabel(c.type, clash.field, clash.path, clash.entryName, arabic);
        // Different clashes can read the same: "expiry" and "expiryDate" of one worker both give
        // "Expiry", and the place is then named once, where it first came up.
        if (!names.contains(name))
            names << name;
    }
    return names.join(arabic ? QStringLiteral("، ") : QStringLiteral(", "));
}

// Every type other than company and account is called a task. The nouns are Arabic only because
// just the log line uses them.
QString recordNoun(const QString &type)
{
    if (type == QLatin1String("company"))
        return QStringLiteral("المؤسسة");
    if (type == QLatin1String("account"))
        return QStringLiteral("الحساب");
    return QStringLiteral("المهمة");
}

} // namespace

QString clashFieldLabel(const QString &type, const QString &field, bool arabic)
{
    const auto it = labels().constFind(type + QLatin1Char('/') + field);
    // A field missing from the table is shown under its raw name, so a new field still gives a
    // readable message before it has a label.
    if (it == labels().constEnd())
        return field;
    return QString::fromUtf8(arabic ? it->arabic : it->english);
}

// Joins up to three parts: the field, the entry's name and the entry's own field. For a company's
// "workers" with the path {id, "iqama"} and the entry name "Ali", the English text is "Workers
// Data — Ali — Iqama number"; with the path {id} alone it ends after the name.
QString clashPlaceLabel(const QString &type, const QString &field, const QStringList &path, const QString &entryName,
                        bool arabic)
{
    // An empty field stands for a clash over the record as a whole, so the path and entry name are
    // not looked at.
    if (field.isEmpty())
        return arabic ? QStringLiteral("السجل كله") : QStringLiteral("the whole record");
    QStringList parts{clashFieldLabel(type, field, arabic)};
    if (!path.isEmpty()) {
        if (!entryName.isEmpty())
            parts << entryName;
        // The entry's own field (an id step says nothing to a person).
        if (path.size() >= 2) {
            // Only the last step is named: the path {id, "documents", id, "expiry"} gives "Expiry"
            // and leaves out the steps between.
            const QString sub = path.back();
            const auto it = labels().constFind(QStringLiteral("entry/") + sub);
            parts << (it == labels().constEnd() ? sub : QString::fromUtf8(arabic ? it->arabic : it->english));
        }
    }
    return parts.join(QStringLiteral(" — "));
}

QString clashValueText(const Value &value)
{
    // Null gives no text, so the log line shows it as empty quotes.
    if (value.isNull())
        return QString();
    if (value.isString())
        return value.toString();
    // Arabic whatever the application's language, matching the log line that uses it.
    if (value.isBool())
        return value.toBool() ? QStringLiteral("نعم") : QStringLiteral("لا");
    return QString::fromStdString(withoutPasswords(value).toJsonText());
}

// The flags are tried in order and the first one set decides the text: a record removed here gets
// the removal text even if mineLost is set too. With none set, this device's change stood. Only
// the last two texts name the fields.
QString saveClashesMessage(const SaveClashes &c)
{
    const bool arabic = isArabic();
    const QString fields = fieldList(c, arabic);
    if (c.removedHere)
        return _tr(QStringLiteral("عُدّل «%1» على جهاز آخر بعد أن أزلته هنا، فبقي كما عُدّل — تجده في قائمة التعارضات "
                                  "ويمكن إزالته منها مرة أخرى"),
                   QStringLiteral("“%1” was changed on another device after you removed it here, so it stays as "
                                  "changed. It is in the clash list, from where it can be removed again"))
            .arg(c.recordName);
    if (c.deletedElsewhere)
        return _tr(QStringLiteral("حُذف «%1» نهائياً على جهاز آخر — تعديلك محفوظ في قائمة التعارضات ويمكن إرجاعه منها"),
                   QStringLiteral("“%1” was deleted for good on another device. Your edit is kept in the clash "
                                  "list, from where it can be put back"))
            .arg(c.recordName);
    if (c.mineLost)
        return _tr(QStringLiteral("لم يبقَ تعديلك على «%1» في: %2 — سبقه إلى الخادم ما حُفظ على جهاز آخر، وقيمك في "
                                  "قائمة التعارضات ويمكن إرجاعها منها"),
                   QStringLiteral("Your change to “%1” did not stand for: %2. What another device saved reached the "
                                  "server first; your values are in the clash list, from where they can be put back"))
            .arg(c.recordName, fields);
    // Both values go into one arg call, which fills the places in a single pass. With two calls, a
    // record name containing "%2" would be taken for the place of the fields.
    return _tr(QStringLiteral(
                   "حُفظ تعديلك على «%1» فوق تغيير حُفظ قبله على جهاز آخر في: %2 — القيم السابقة في سجل الحالة"),
               QStringLiteral("Your change to “%1” was saved over a change made before it on another device to: "
                              "%2. The earlier values are in the status log"))
        .arg(c.recordName, fields);
}

// Gives one part for each clash, repeated places included, unlike the message, because the values
// can differ.
QString saveClashesLogLine(const SaveClashes &c)
{
    QStringList lines;
    // Place, kept value and replaced value are filled in together, so a "%2" inside a value stays
    // plain text.
    for (const FieldClash &clash : c.clashes)
        lines << QStringLiteral("%1: بقيت «%2»، ولم تبقَ «%3»")
                     .arg(clashPlaceLabel(c.type, clash.field, clash.path, clash.entryName, true),
                          clashValueText(clash.kept), clashValueText(clash.replaced));
    // The clash texts are added after arg has filled the opening, so percent signs in the values
    // are not read as places. mineLost decides whether the opening says this device's edit stayed
    // or not.
    return QStringLiteral("تعارض حفظ في %1 «%2» (%3): ")
               .arg(recordNoun(c.type), c.recordName,
                    c.mineLost ? QStringLiteral("لم يبقَ تعديل هذا الجهاز") : QStringLiteral("بقي تعديل هذا الجهاز")) +
           lines.join(QStringLiteral("؛ "));
}

} // namespace orlumo
