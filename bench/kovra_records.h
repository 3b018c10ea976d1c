#pragma once

// Record shapes shared by the box engine benchmarks, each in two shapes: the office generator's, where
// every name, number, id and date is its own, and the repeated one the engine was first measured on.
#include "kovra/binary/binary_reader.h"
#include "kovra/binary/binary_writer.h"
#include "kovra/registry/type_registry.h"
#include "kovra/value.h"
#include "models/company.h"
#include "office_home/office_shape.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <memory>
#include <vector>

namespace kovra::bench {

using orlumo::office::Shape;

// The benchmarks' office: fixed seed and day, so every run reads the same records.
inline const orlumo::office::Generator &office()
{
    static const orlumo::office::Generator generator(orlumo::office::Layout{}, 22, QDate(2026, 3, 15));
    return generator;
}

// A company as the application holds it once read from its box: written and read back through the
// record's own layout (the workers then stay in their stored form until used).
inline std::shared_ptr<orlumo::Company> asStored(const std::shared_ptr<orlumo::Company> &company)
{
    static TypeRegistryImpl registry;
    static const bool registered = (registry.registerAdapter(std::make_shared<orlumo::CompanyAdapter>()), true);
    (void)registered;
    BinaryWriterImpl writer(registry);
    writer.write(Value(company));
    BinaryReaderImpl reader(writer.data(), writer.size(), registry);
    return reader.read().as<orlumo::Company>();
}

// The office's first 10,000 companies, made once for the run, as read from a box.
inline const std::vector<std::shared_ptr<orlumo::Company>> &officeCompanies()
{
    static const std::vector<std::shared_ptr<orlumo::Company>> all = [] {
        std::vector<std::shared_ptr<orlumo::Company>> out;
        out.reserve(10000);
        for (int i = 0; i < 10000; ++i)
            out.push_back(asStored(office().company(i)));
        return out;
    }();
    return all;
}

inline QString arabicName(int i)
{
    static const char *first[] = {"محمد", "أحمد", "عبدالله", "خالد", "سعيد", "فهد"};
    static const char *last[] = {"العتيبي", "القحطاني", "الحربي", "الشمري", "الدوسري"};
    return QString::fromUtf8(first[i % 6]) + u' ' + QString::fromUtf8(last[(i / 6) % 5]);
}

// A company as the application keeps it: a few portal logins, licences and 20 workers with documents.
// Repeated: the same 20 worker names, iqamas, phones and dates in every company, one record id for all.
inline Value repeatedCompanyRecord(int seed)
{
    Value::List logins;
    for (int i = 0; i < 3; ++i)
        logins.push_back(Value::Map{{"provider", QStringLiteral("portal-%1").arg(i)},
                                    {"name", QStringLiteral("user%1_%2").arg(seed).arg(i)},
                                    {"password", QStringLiteral("S3cret!%1%2").arg(seed).arg(i)}});
    Value::List licences;
    for (int i = 0; i < 4; ++i)
        licences.push_back(Value::Map{{"name", QString::fromUtf8("رخصة بلدية %1").arg(i)},
                                      {"number", QStringLiteral("%1").arg(700000000 + seed * 10 + i)},
                                      {"expiry", "2027-05-0" + QString::number(i + 1) + "T00:00:00.000"}});
    Value::List workers;
    for (int w = 0; w < 20; ++w) {
        Value::List documents;
        for (int d = 0; d < 3; ++d)
            documents.push_back(Value::Map{{"name", QString::fromUtf8("جواز سفر")},
                                           {"number", QStringLiteral("P%1").arg(1000000 + w * 10 + d)},
                                           {"expiryDate", "2026-11-1" + QString::number(d) + "T00:00:00.000"}});
        Value::List attachments;
        attachments.push_back(
            Value::Map{{"name", "iqama.pdf"},
                       {"originalName", "scan 2026.pdf"},
                       {"path", QStringLiteral("/data/orlumo/companies/%1/workers/%2/iqama.pdf").arg(seed).arg(w)},
                       {"size", 184320},
                       {"extension", "pdf"},
                       {"uploadedAt", "2026-03-15T10:00:00.000"}});
        workers.push_back(Value::Map{{"name", arabicName(w + seed)},
                                     {"iqama", QStringLiteral("2%1").arg(400000000 + w)},
                                     {"phone", QStringLiteral("05%1").arg(50000000 + w)},
                                     {"expiry", "2026-09-30T00:00:00.000"},
                                     {"job", QString::fromUtf8("عامل")},
                                     {"nationality", QString::fromUtf8("الهند")},
                                     {"documents", documents},
                                     {"attachments", attachments}});
    }
    return Value::Map{{"name", QString::fromUtf8("مؤسسة النخبة للمقاولات %1").arg(seed)},
                      {"ownerId", QStringLiteral("10%1").arg(20000000 + seed)},
                      {"ownerPhone", "0551234567"},
                      {"ownerExtra", logins},
                      {"companyData", licences},
                      {"workers", workers},
                      {"isArchived", false},
                      {"companyAttachments", Value::List{}},
                      {"recordId", "9b2f6c1e-8d7a-4f3b-a2c4-5e6f7a8b9c0d"},
                      {"rowVersion", 3},
                      {"updatedAt", "2026-03-15T10:00:00.000"},
                      {"deletedAt", Value()}};
}

// About 1 KB once encoded: an account with a few items. Repeated: 30 names and one due date in all.
inline Value repeatedSmallRecord(int seed)
{
    Value::List items;
    for (int i = 0; i < 6; ++i)
        items.push_back(Value::Map{{"id", seed * 10 + i},
                                   {"taskType", QString::fromUtf8("تجديد إقامة")},
                                   {"requiredAmount", 650.5 + i},
                                   {"receivedAmount", 300.0},
                                   {"dueDate", "2026-04-01T00:00:00.000"}});
    return Value::Map{{"name", arabicName(seed)},
                      {"totalDue", 1950.0},
                      {"totalPaid", 900.0},
                      {"items", items},
                      {"recordId", QStringLiteral("rec-%1-5e6f7a8b9c0d").arg(seed)},
                      {"rowVersion", 1},
                      {"updatedAt", "2026-03-15T10:00:00.000"}};
}

inline Value companyRecord(int seed, Shape shape)
{
    return shape == Shape::Office ? Value(office().company(seed)->toMap()) : repeatedCompanyRecord(seed);
}

inline Value smallRecord(int seed, Shape shape)
{
    return shape == Shape::Office ? Value(office().account(seed)->toMap()) : repeatedSmallRecord(seed);
}

// Benchmark arguments name the shape by number.
inline Shape shapeArg(std::int64_t arg)
{
    return arg == 0 ? Shape::Office : Shape::Repeated;
}

// Registers a benchmark on both shapes, side by side: argument "repeated", 0 office, 1 repeated.
inline void onBothShapes(benchmark::internal::Benchmark *b)
{
    b->ArgName("repeated")->Arg(0)->Arg(1);
}

} // namespace kovra::bench
