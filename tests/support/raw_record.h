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

} // namespace orlumo::test
