#include "gif/LZWDictionary.h"

#include <vector>

#include "gif/GIFEncoders.h"

namespace varnel {

namespace {

// The hash table probes by doubling modulo 8009. Since 2 has order 4004 modulo that prime, the
// cells 1..8008 fall into two orbits of 4004 cells each; a probe from cell 0 visits cell 0 and
// then the orbit of 8008. Which cell a key ends up in never matters, only whether its probe
// path still has a free cell, and that depends only on how full the orbit is.
struct TProbeOrbits {
    std::vector<uint8_t> OrbitOf;
    int Size = 0;

    TProbeOrbits() : OrbitOf(THashTable::kCells, 1) {
        int index = 1;
        do {
            OrbitOf[static_cast<size_t>(index)] = 0;
            ++Size;
            index = THashTable::NextProbe(index);
        } while (index != 1);
    }
};

const TProbeOrbits& ProbeOrbits() {
    static const TProbeOrbits orbits;
    return orbits;
}

}  // namespace

void TLZWDictionary::Reset() {
    cells_.fill(kEmpty);
    orbitFill_.fill(0);
    cellZeroTaken_ = false;
}

bool TLZWDictionary::TakeHashCell(int home) {
    const TProbeOrbits& orbits = ProbeOrbits();
    if (home == 0) {
        if (!cellZeroTaken_) {
            cellZeroTaken_ = true;
            return true;
        }
        home = THashTable::NextProbe(0);
    }
    int& fill = orbitFill_[orbits.OrbitOf[static_cast<size_t>(home)]];
    if (fill == orbits.Size) return false;
    ++fill;
    return true;
}

void TLZWDictionary::Store(uint32_t key, int code) {
    if (!TakeHashCell(THashTable::HashOf(key))) return;
    uint32_t index = SlotOf(key);
    while (cells_[index] != kEmpty) index = (index + 1) & kMask;
    cells_[index] = (key << 12) | (static_cast<uint32_t>(code) & 0xFFFu);
}

}  // namespace varnel
