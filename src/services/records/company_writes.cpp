/*
 * Finds the notices object by name among the store's direct children, or makes it there, so the
 * store owns it.
 */
#include "services/records/company_writes.h"

#include "services/records/database_service.h"

namespace orlumo {

CompanyWrites &CompanyWrites::of(DatabaseService &db)
{
    static const QString name = QStringLiteral("companyWrites");
    if (auto *found = db.findChild<CompanyWrites *>(name, Qt::FindDirectChildrenOnly))
        return *found;
    auto *writes = new CompanyWrites(&db);
    writes->setObjectName(name);
    return *writes;
}

} // namespace orlumo
