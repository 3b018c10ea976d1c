#pragma once

#include "kovra/registry/type_adapter.h"

namespace kovra {

// Date-times: milliseconds since the epoch, then whether the time is UTC.
class DateTimeWithTimezoneAdapter : public TypeAdapter {
public:
    using ValueType = DateTime;
    int typeId() const override { return 18; }
    Value read(BinaryReader &reader) override;
    void write(BinaryWriter &writer, const Value &value) override;
};

// DateTimeWithoutTZ: milliseconds since the epoch, read back as local time.
class DateTimeAdapter : public TypeAdapter {
public:
    using ValueType = DateTimeWithoutTZ;
    int typeId() const override { return 16; }
    Value read(BinaryReader &reader) override;
    void write(BinaryWriter &writer, const Value &value) override;
};

// Big integers: a length byte, then the decimal text.
class BigIntAdapter : public TypeAdapter {
public:
    using ValueType = BigInt;
    int typeId() const override { return 17; }
    Value read(BinaryReader &reader) override;
    void write(BinaryWriter &writer, const Value &value) override;
};

} // namespace kovra
