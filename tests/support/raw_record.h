#pragma once
// A record of any type id whose bytes a test writes itself: how a test stores frames that the real
// adapters cannot read, as a damaged store may hold them.

#include "kovra/kovra.h"

#include <functional>
#include <memory>

namespace orlumo::test {

struct RawRecord : kovra::Object {
    std::function<void(kovra::BinaryWriter &)> body;
};

class RawRecordAdapter : public kovra::ObjectAdapter<RawRecord> {
public:
    explicit RawRecordAdapter(int typeId) : _typeId(typeId) {}
    int typeId() const override { return _typeId; }
    std::shared_ptr<RawRecord> readObject(kovra::BinaryReader &) override { return std::make_shared<RawRecord>(); }
    void writeObject(kovra::BinaryWriter &w, const RawRecord &r) override { r.body(w); }

private:
    int _typeId;
};

// The body of a company whose login password is stored as a number where the reader expects text: a
// frame the company adapter refuses, as a damaged store may hold one.
inline void writeUnreadableCompanyBody(kovra::BinaryWriter &w)
{
    w.writeString("real name");
    w.writeString("1");
    w.writeString("055");
    w.writeList({kovra::Value::Map{{"provider", "p"}, {"password", 1234}}});
    w.writeList({});
    w.writeList({});
    w.writeBool(false);
}

} // namespace orlumo::test
