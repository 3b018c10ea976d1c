// Companies read from a box keep their workers in the stored form, and the walks over every company
// read only the workers' fields they use. Each walk must answer over such companies exactly as over the
// same companies fully decoded, and leave their workers stored (a page decodes the one it shows).
#include "kovra/adapters.h"
#include "models/company.h"
#include "office_home/office_shape.h"
#include "services/attachments/attachment_queue_service.h"
#include "state/account_form_model.h"
#include "state/company_list_rules.h"
#include "state/company_search_index.h"
#include "state/due_dates.h"
#include "state/due_items.h"
#include "state/duplicate_checks.h"
#include "state/notification_helper.h"
#include "state/statistics_figures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orlumo;
using kovra::Value;

namespace stored_walks {

// Builds one generated office twice, as made and after a binary round trip, then runs a table of
// walks over both copies. Each walk turns its answer into a QStringList, so one comparison serves
// searches, counts, due dates and uploads alike. The number of companies whose workers are still
// only stored is taken before the first walk and checked after each one, which catches a walk that
// decodes them. All walks share the same two copies and the same fixed day, so an answer can
// differ only through the form of the workers or a walk that changes the data.
const QDate kWalkDay(2026, 3, 15);

using Companies = std::vector<std::shared_ptr<Company>>;

// The same index means the same company in both lists, but the objects are separate: decoding a
// worker in one list leaves the other untouched.
struct TwoForms {
    Companies decoded; // as made, every list decoded
    Companies stored;  // the same, written and read back as a box reads them

    TwoForms()
    {
        office::Layout layout;
        layout.companies = 150;
        layout.largeCompany = 70;
        layout.largeCompanyWorkers = 120;
        const office::Generator generator(layout, 5, kWalkDay);
        kovra::TypeRegistryImpl reg;
        reg.registerAdapter(std::make_shared<CompanyAdapter>());
        for (int i = 0; i < layout.companies; ++i) {
            // The archived flag is set before writing so that both forms carry it. With 150
            // companies it falls on 0, 37, 74, 111 and 148.
            auto company = generator.company(i);
            if (i % 37 == 0)
                company->isArchived = true;
            decoded.push_back(company);
            kovra::BinaryWriterImpl writer(reg);
            writer.write(Value(company));
            // The reader works on the writer's buffer, so the writer has to stay alive until
            // read() is done.
            kovra::BinaryReaderImpl reader(writer.data(), writer.size(), reg);
            stored.push_back(reader.read().as<Company>());
        }
    }

    // Counts companies, not workers: a company drops out as soon as its list is no longer stored
    // only.
    int storedOnly() const
    {
        int n = 0;
        for (const auto &c : stored)
            n += c->workers.isStoredOnly() ? 1 : 0;
        return n;
    }
};

kovra::DateTime walkNow()
{
    return kovra::DateTime::fromQDateTime(QDateTime(kWalkDay, QTime(9, 0)));
}

// The worker index is not checked, so the company must have more workers than that. The test calls
// this on decoded companies, which keeps the lookup of search terms out of the stored count.
QString workerField(const Company &company, std::size_t worker, const char *key)
{
    return company.workers.read()[worker].value(key).stringOr();
}

} // namespace stored_walks

using namespace stored_walks;

TEST(StoredWalksTest, EveryWalkAnswersAsOverDecodedCompaniesAndLeavesTheWorkersStored)
{
    const TwoForms office;
    const int stored = office.storedOnly();
    // Without this floor the test would prove nothing if reading decoded everything: the later
    // comparison would be 0 with 0.
    ASSERT_GT(stored, 140);
    // Companies 12 and 90 are not multiples of 37, so neither source of search terms is archived.
    const Company &somebody = *office.decoded[12];
    const QString workerName = workerField(somebody, 3, "name");
    const QString iqama = workerField(*office.decoded[90], 7, "iqama");

    const struct {
        const char *what;
        std::function<QStringList(const Companies &)> walk;
    } walks[] = {
        {"search by a worker's name",
         [&](const Companies &companies) {
             CompanySearchIndex index(companies);
             QStringList out;
             // A six-letter beginning, the whole name and a single digit give narrow and broad
             // matches.
             for (const QString &query : {workerName.left(6).toLower(), workerName.toLower(), QStringLiteral("1")}) {
                 const SearchOutcome found = index.search(query);
                 for (const SearchResult &r : found.suggestions)
                     out << r.displayName + u'|' + r.subtitle;
                 // The count follows the suggestions, so a query without suggestions still leaves
                 // a line to compare.
                 out << QString::number(found.shown.size());
             }
             return out;
         }},
        {"duplicates before a save",
         [&](const Companies &companies) {
             QStringList out;
             // One form repeats an existing worker's name, one an existing iqama, and the third
             // has invented values. Each leaves one line, a kind number or "none".
             for (const auto &[name, id] : {std::pair{workerName, QString()}, std::pair{QString(), iqama},
                                            std::pair{QStringLiteral("nobody"), QStringLiteral("1")}}) {
                 const MapList form{Value::Map{{"name", name}, {"iqama", id}}};
                 DuplicateCheckInput input;
                 input.name = QStringLiteral("new");
                 // The input holds a pointer to the form, which therefore has to outlive the
                 // check.
                 input.workers = &form;
                 const auto finding = findDuplicateValidationError(input, companies);
                 out << (finding ? QString::number(int(finding->kind)) : QStringLiteral("none"));
             }
             return out;
         }},
        {"statistics",
         [&](const Companies &companies) {
             const StatisticsFigures f = statisticsFigures(companies, {}, {}, walkNow());
             return QStringList{
                 QString::number(f.companies), QString::number(f.workers), QString::number(f.additionalDocuments),
                 QString::number(f.expired),   QString::number(f.soon),    QString::number(f.valid)};
         }},
        {"the due centre's list",
         [&](const Companies &companies) {
             DueList list;
             for (const auto &c : companies)
                 list.append(*c, walkNow());
             QStringList out;
             // Items are read by index after all companies are in, so their order is compared as
             // well.
             for (std::size_t i = 0; i < list.size(); ++i) {
                 const DueItem item = list[i];
                 out << item.type + u'|' + item.name + u'|' + item.number + u'|' + item.company + u'|' +
                            QString::number(item.daysLeft);
             }
             return out;
         }},
        {"the due centre's list, collected on the pool in parts",
         [&](const Companies &companies) {
             auto sources = std::make_shared<std::vector<DueSource>>();
             for (const auto &c : companies)
                 sources->push_back(DueSource::of(*c));
             // Waiting for the result here means the pool has finished before the stored count is
             // checked.
             const auto list = collectDueListOnPool(std::move(sources), walkNow(), true, 7).result();
             QStringList out;
             for (const DueItem &item : *list)
                 out << dueItemId(item) + u'|' + item.number + u'|' + QString::number(item.daysLeft);
             return out;
         }},
        {"the expiry check's alerts, read back worker by worker",
         [&](const Companies &companies) {
             DueRecordCopies copies;
             for (const auto &c : companies)
                 if (!c->isArchived)
                     copies.companies.push_back(DueRecordCopies::copyOf(*c));
             const std::shared_ptr<DueDates> dates = DueDates::walk(copies, {}, {}, walkNow());
             // This loop must keep the filter and order of the one that made the copies, so that
             // both lists name the same 145 unarchived companies in the same places.
             for (const auto &c : companies)
                 if (!c->isArchived)
                     dates->companies.push_back(c);
             QStringList out;
             for (const ExpiryCandidate &alert : NotificationHelper::candidatesAt(*dates, walkNow()))
                 out << alert.itemKey + u'|' + alert.itemName + u'|' + alert.label + u'|' + QString::number(alert.days);
             return out;
         }},
        {"names an account can take",
         [&](const Companies &companies) { return AccountFormModel::namesFrom(companies); }},
        {"the list's expiry counts",
         [&](const Companies &companies) {
             QStringList out;
             for (const auto &c : companies) {
                 const auto counts = company_list::workerExpiryCounts(*c, QDateTime(kWalkDay, QTime(9, 0)));
                 out << QStringLiteral("%1/%2/%3").arg(counts.workers).arg(counts.expired).arg(counts.expiringSoon);
             }
             return out;
         }},
        {"files waiting for upload",
         [&](const Companies &companies) {
             // A company with nothing to upload adds no line, so the check for a non-empty answer
             // needs at least one waiting file in the office.
             QStringList out;
             for (const auto &c : companies)
                 for (const AttachmentUploadJob &job :
                      AttachmentQueueService::collectPendingUploadJobs(*c, QDateTime(kWalkDay, QTime(9, 0))))
                     out << job.localFilePath + u'|' + job.scope + u'|' + QString::number(job.scopeIndex);
             return out;
         }},
    };
    for (const auto &w : walks) {
        SCOPED_TRACE(w.what);
        const QStringList expected = w.walk(office.decoded);
        // Two empty answers would be equal and hide a walk that found nothing.
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(w.walk(office.stored), expected);
        // Checked inside the loop so that the trace names the walk. A list once decoded also
        // lowers the count for later walks, so the first one reported is the one to look at.
        EXPECT_EQ(office.storedOnly(), stored);
    }
}
