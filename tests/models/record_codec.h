#pragma once
// Helpers of the record tests: a registry with the record adapters and byte fixtures.

#include "kovra/adapters.h"
#include "models/account_model.h"
#include "models/company.h"
#include "models/transaction_model.h"
#include "models/user.h"
#include "support/time_zone.h"

#include <QByteArray>

#include <functional>

namespace orlumo::test {

struct RecordRegistry : kovra::TypeRegistryImpl {
    RecordRegistry()
    {
        registerAdapter(std::make_shared<CompanyAdapter>());
        registerAdapter(std::make_shared<TransactionAdapter>());
        registerAdapter(std::make_shared<AccountAdapter>());
        registerAdapter(std::make_shared<UserAdapter>());
    }
};

// The tagged bytes of a value, as a box file holds them.
QByteArray encode(const kovra::TypeRegistryImpl &reg, const kovra::Value &value);
kovra::Value decode(const kovra::TypeRegistryImpl &reg, const QByteArray &bytes);
// Bytes written field by field after a type byte, for values older or damaged layouts left behind.
QByteArray handWritten(const kovra::TypeRegistryImpl &reg, int typeByte,
                       const std::function<void(kovra::BinaryWriter &)> &fields);

} // namespace orlumo::test
