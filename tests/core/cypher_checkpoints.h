#pragma once

#include "core/cypher.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ordelo::test {

// The checkpoint calls of a run: position and length of each.
using CheckpointCalls = std::vector<std::pair<std::size_t, std::size_t>>;

// A checkpoint that remembers every call and stops at a chosen one.
struct RecordingCheckpoint {
    CheckpointCalls *calls = nullptr;
    std::size_t stopAtCall = 0;
    bool operator()(std::size_t position, std::size_t length)
    {
        calls->emplace_back(position, length);
        return calls->size() == stopAtCall;
    }
};

// Settings a checkpoint may change while the run goes on, as the editor's can.
struct LiveSettings {
    core::FixedSettings values;
    std::int32_t letterLimit() const { return values.limit; }
    bool skipAll() const { return values.skip; }
    bool keepFirst() const { return values.keep; }
};

} // namespace ordelo::test
