#pragma once

#include "kovra/util/value.h"

namespace kovra {

// Counts nesting while values are encoded or decoded; past kMaxNesting it throws what tooDeep() returns.
template <typename TooDeep> class DepthGuard {
public:
    DepthGuard(int &depth, TooDeep tooDeep) : _depth(depth)
    {
        if (++_depth > kMaxNesting) {
            --_depth;
            throw tooDeep();
        }
    }
    ~DepthGuard() { --_depth; }
    DepthGuard(const DepthGuard &) = delete;
    DepthGuard &operator=(const DepthGuard &) = delete;

private:
    int &_depth;
};

} // namespace kovra
