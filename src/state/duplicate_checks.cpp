/*
 * Decides whether a company form repeats an owner id, a worker name or an iqama, by reducing both
 * sides to normalised text and comparing that for equality. findDuplicateInForm fills the
 * DuplicateFormValues while it looks for repeats among the form's own workers; findDuplicateIn
 * then holds those values against one stored company, so it has to run second.
 * findDuplicateValidationError chains the two and stops at the first finding. A value that is
 * empty after normalising counts as not entered and matches nothing.
 */
#include "state/duplicate_checks.h"

#include "models/company.h"
#include "models/company_entries.h"
#include "utils/text.h"

namespace orlumo {

namespace {
bool isArabicMark(char16_t c)
{
    // Leaving these out makes a vowelled or stretched spelling of a name equal to the plain one.
    return (c >= 0x064B && c <= 0x065F) || c == 0x0670 || c == 0x0640;
}
} // namespace

QString normalizeTextForCompare(const QString &text)
{
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    bool pendingBlank = false;
    for (const QChar ch : lower) {
        if (isArabicMark(ch.unicode()))
            continue;
        if (ch.isSpace()) {
            pendingBlank = true;
            continue;
        }
        // A blank is written only when another character follows and something already stands
        // before it, which drops leading and trailing white space: "  Ali   Omar " becomes "ali
        // omar".
        if (pendingBlank && !out.isEmpty())
            out += u' ';
        pendingBlank = false;
        out += ch;
    }
    return out;
}

QString normalizeTextForCompare(const kovra::Value &value)
{
    return normalizeTextForCompare(entries::textOf(value));
}

QString normalizeIdForCompare(const QString &text)
{
    const QString lower = text.toLower().trimmed();
    QString out;
    out.reserve(lower.size());
    for (const QChar ch : lower) {
        char16_t c = ch.unicode();
        // Digits are mapped before the filter below, because both Arabic digit ranges lie inside
        // U+0600..U+06FF and would otherwise be kept unmapped. U+0663 becomes '3', so an id
        // matches whichever keyboard typed it.
        if (c >= 0x0660 && c <= 0x0669)
            c = char16_t(u'0' + (c - 0x0660));
        else if (c >= 0x06F0 && c <= 0x06F9)
            c = char16_t(u'0' + (c - 0x06F0));
        // Blanks, dashes and other signs outside these ranges drop out: "10-23 45" becomes
        // "102345". An id made of nothing else ends up empty.
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || (c >= 0x0600 && c <= 0x06FF))
            out += QChar(c);
    }
    return out;
}

QString normalizeIdForCompare(const kovra::Value &value)
{
    return normalizeIdForCompare(entries::textOf(value));
}

QString DuplicateFinding::message() const
{
    switch (kind) {
    case DuplicateKind::WorkerNameInForm:
        return _tr("اسم عامل مكرر داخل نفس المؤسسة: ", "Duplicate worker name in this institution: ") + value;
    case DuplicateKind::IqamaInForm:
        return _tr("رقم إقامة مكرر داخل نفس المؤسسة: ", "Duplicate Iqama number in this institution: ") + value;
    case DuplicateKind::NameAndOwnerId:
        return _tr("تكرار", "Duplicate") +
               _tr(": اسم المؤسسة وهوية المالك موجودان مسبقاً", ": Institution name and owner ID already exist");
    case DuplicateKind::OwnerId:
        return _tr("تكرار", "Duplicate") + _tr(": رقم هوية صاحب المؤسسة موجود مسبقاً", ": Owner ID already exists");
    case DuplicateKind::WorkerNameElsewhere:
        return _tr("تكرار", "Duplicate") +
               _tr(": اسم العامل موجود في مؤسسة أخرى", ": Worker name exists in another institution");
    case DuplicateKind::IqamaElsewhere:
        return _tr("تكرار", "Duplicate") +
               _tr(": رقم إقامة العامل موجود مسبقاً", ": Worker Iqama number already exists");
    }
    return {};
}

bool isSameEditingCompany(const Company *editing, const Company &c)
{
    if (!editing)
        return false;
    if (editing == &c)
        return true;
    const auto a = editing->key();
    const auto b = c.key();
    // Both keys must be present, or two companies without a key would pass for the same one.
    if (a && b && *a == *b)
        return true;
    const QString idA = editing->recordId.trimmed();
    const QString idB = c.recordId.trimmed();
    // Two blank ids prove nothing; treating them as equal would exempt an unrelated company from
    // the checks.
    return !idA.isEmpty() && !idB.isEmpty() && idA == idB;
}

std::optional<DuplicateFinding> findDuplicateInForm(const DuplicateCheckInput &form, DuplicateFormValues &values)
{
    // Set before the worker list is looked at, so the owner check against other companies also
    // works for a form without workers.
    values.name = normalizeTextForCompare(form.name.trimmed());
    values.ownerId = normalizeIdForCompare(form.ownerId.trimmed());
    values.workerNames.clear();
    values.iqamas.clear();
    if (!form.workers)
        return std::nullopt;
    for (const auto &worker : *form.workers) {
        const QString workerName = entries::text(worker, "name").trimmed();
        const QString n = normalizeTextForCompare(workerName);
        if (!n.isEmpty()) {
            // Looked up before inserting, so the second bearer is the one reported, in its typed
            // spelling: "Ali" then "ALI" yields "ALI". Returning here leaves the sets partly
            // filled, so values is complete only when nothing was found.
            if (values.workerNames.contains(n))
                return DuplicateFinding{DuplicateKind::WorkerNameInForm, workerName};
            values.workerNames.insert(n);
        }
        const QString iqama = entries::text(worker, "iqama").trimmed();
        const QString i = normalizeIdForCompare(iqama);
        if (!i.isEmpty()) {
            if (values.iqamas.contains(i))
                return DuplicateFinding{DuplicateKind::IqamaInForm, iqama};
            values.iqamas.insert(i);
        }
    }
    return std::nullopt;
}

std::optional<DuplicateFinding> findDuplicateIn(const DuplicateFormValues &values, const Company *editing,
                                                const Company &company)
{
    static constexpr std::string_view kRead[] = {"name", "iqama"};
    // Without the second test, saving an edited company unchanged would collide with its own
    // stored record.
    if (company.isArchived || isSameEditingCompany(editing, company))
        return std::nullopt;
    const bool sameOwner = !values.ownerId.isEmpty() && values.ownerId == normalizeIdForCompare(company.ownerId);
    // The narrower finding is tried before the plain owner id. An equal company name under another
    // owner id is no duplicate.
    if (sameOwner && !values.name.isEmpty() && values.name == normalizeTextForCompare(company.name))
        return DuplicateFinding{DuplicateKind::NameAndOwnerId, {}};
    if (sameOwner)
        return DuplicateFinding{DuplicateKind::OwnerId, {}};
    // Spares reading the stored workers when the form has nothing to compare with them.
    if (values.workerNames.isEmpty() && values.iqamas.isEmpty())
        return std::nullopt;
    const auto workers = company.workers.read(kRead);
    // Every worker name is compared before the first iqama, so a company repeating both is
    // reported for the name, even if the iqama stands on an earlier worker.
    if (!values.workerNames.isEmpty())
        for (const auto &worker : workers) {
            const QString n = normalizeTextForCompare(worker.value("name"));
            if (!n.isEmpty() && values.workerNames.contains(n))
                return DuplicateFinding{DuplicateKind::WorkerNameElsewhere, {}};
        }
    if (!values.iqamas.isEmpty())
        for (const auto &worker : workers) {
            const QString i = normalizeIdForCompare(worker.value("iqama"));
            if (!i.isEmpty() && values.iqamas.contains(i))
                return DuplicateFinding{DuplicateKind::IqamaElsewhere, {}};
        }
    return std::nullopt;
}

std::optional<DuplicateFinding> findDuplicateValidationError(const DuplicateCheckInput &form,
                                                             const std::vector<std::shared_ptr<Company>> &others)
{
    DuplicateFormValues values;
    if (auto inForm = findDuplicateInForm(form, values))
        return inForm;
    // The order of others decides which company's finding is returned when several share values
    // with the form.
    for (const auto &company : others) {
        if (!company)
            continue;
        if (auto found = findDuplicateIn(values, form.editing, *company))
            return found;
    }
    return std::nullopt;
}

} // namespace orlumo
