#pragma once

#include "kovra/util/value.h"

#include <memory>

namespace kovra {

class BinaryReaderImpl;
class BinaryWriterImpl;
using BinaryReader = BinaryReaderImpl;
using BinaryWriter = BinaryWriterImpl;

// Encodes and decodes the body of one value type; the tag byte in front is the engine's business.
class TypeAdapter {
public:
    virtual ~TypeAdapter() = default;
    // Declared id: 0..223 for the program's records (stored as id + 32); 16, 17, 18 for the engine's own.
    virtual int typeId() const = 0;
    virtual Value read(BinaryReader &reader) = 0;
    virtual void write(BinaryWriter &writer, const Value &value) = 0;
};

// Base of record adapters: registerAdapter(std::make_shared<CompanyAdapter>()) registers it for T.
template <typename T>
requires std::derived_from<T, Object>
class ObjectAdapter : public TypeAdapter {
public:
    using ValueType = T;
    virtual std::shared_ptr<T> readObject(BinaryReader &reader) = 0;
    virtual void writeObject(BinaryWriter &writer, const T &object) = 0;

    Value read(BinaryReader &reader) final { return Value(readObject(reader)); }
    void write(BinaryWriter &writer, const Value &value) final { writeObject(writer, *value.as<T>()); }
};

} // namespace kovra
