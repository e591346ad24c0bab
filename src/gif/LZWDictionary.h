// The string dictionary of the LZW encoder: which code stands for a prefix code followed by a
// pixel. It answers exactly as THashTable does, including the rare store that table drops when
// a probe orbit is full, so the encoder emits the same codes, but it looks keys up faster.
#pragma once

#include <array>
#include <cstdint>

namespace varnel {

class TLZWDictionary {
public:
    TLZWDictionary() { Reset(); }

    void Reset();

    // The code stored for the key (prefix code << 8 | pixel), -1 when there is none.
    int Find(uint32_t key) const {
        for (uint32_t index = SlotOf(key);; index = (index + 1) & kMask) {
            const uint32_t cell = cells_[index];
            if ((cell >> 12) == key) return static_cast<int>(cell & 0xFFFu);
            if (cell == kEmpty) return -1;
        }
    }

    // Stores the code for a key not yet stored, unless the hash table whose codes this
    // dictionary reproduces would find no free cell for it (see THashTable::Store).
    void Store(uint32_t key, int code);

private:
    // Four times the codes a table can hold: probe chains stay short, and the cells (64 KiB)
    // stay in the processor's cache.
    static constexpr uint32_t kSlots = 1u << 14;
    static constexpr uint32_t kMask = kSlots - 1;
    // Keys are below 4095 << 8, so no stored cell is all ones.
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;

    static uint32_t SlotOf(uint32_t key) { return (key * 2654435761u) >> (32 - 14); }
    // Reserves the cell the hash table would fill for a key of this home index; false when its
    // probe path has no free cell left.
    bool TakeHashCell(int home);

    std::array<uint32_t, kSlots> cells_{};
    // How many cells of each probe orbit of the hash table are taken, and whether cell 0 is.
    std::array<int, 2> orbitFill_{};
    bool cellZeroTaken_ = false;
};

}  // namespace varnel
