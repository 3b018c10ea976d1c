#pragma once
// The company editor's duplicate checks: a company may not repeat an owner id, a worker name or an
// iqama, neither inside its own form nor against the other non-archived companies.

#include "kovra/value.h"
#include "models/sync_record.h"

#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace orlumo {

class Company;

// Names (companies, workers): lower case, Arabic marks U+064B..U+065F, U+0670 and tatweel removed,
// runs of white space as one blank, trimmed.
QString normalizeTextForCompare(const QString &text);
QString normalizeTextForCompare(const kovra::Value &value);
// Identity numbers (owner ids, iqamas): lower case, trimmed, Arabic-Indic and Persian digits as
// ASCII, then only a-z, 0-9 and U+0600..U+06FF kept.
QString normalizeIdForCompare(const QString &text);
QString normalizeIdForCompare(const kovra::Value &value);

enum class DuplicateKind {
    WorkerNameInForm,    // A
    IqamaInForm,         // B
    NameAndOwnerId,      // C1
    OwnerId,             // C2
    WorkerNameElsewhere, // C3
    IqamaElsewhere,      // C4
};

struct DuplicateFinding {
    DuplicateKind kind;
    QString value; // the trimmed worker name or iqama of A and B
    // In the current interface language.
    QString message() const;
    friend bool operator==(const DuplicateFinding &, const DuplicateFinding &) = default;
};

// Whether stored company c is the one the editor edits (nothing in add mode): the same object, the
// same box key, or the same non-blank record id.
bool isSameEditingCompany(const Company *editing, const Company &c);

// What the form holds, as typed.
struct DuplicateCheckInput {
    QString name;
    QString ownerId;
    const MapList *workers = nullptr;
    const Company *editing = nullptr;
};

// The first duplicate, checking the form's own workers first, then every company of others (the
// non-archived companies in store order) but the edited one; nothing when there is none.
std::optional<DuplicateFinding> findDuplicateValidationError(const DuplicateCheckInput &form,
                                                             const std::vector<std::shared_ptr<Company>> &others);

// The form's values as the checks against other companies compare them.
struct DuplicateFormValues {
    QString name;    // the company name, normalised
    QString ownerId; // the owner id, normalised
    QSet<QString> workerNames;
    QSet<QString> iqamas;
};
// The first duplicate inside the form itself (two of its workers), or nothing; values gets the form's
// normalised values for the checks against other companies.
std::optional<DuplicateFinding> findDuplicateInForm(const DuplicateCheckInput &form, DuplicateFormValues &values);
// What company c repeats of the form's values, or nothing; an archived company and the edited one
// repeat nothing.
std::optional<DuplicateFinding> findDuplicateIn(const DuplicateFormValues &values, const Company *editing,
                                                const Company &c);

} // namespace orlumo
