// Conventional memory below 1 MB, handed out by the DOS extender in 16-byte paragraphs.
#pragma once

#include <cstdint>

namespace qivo {

class ConventionalMemory {
public:
    virtual ~ConventionalMemory() = default;
    // A block of paragraphs * 16 bytes, or nullptr. Blocks are never given back; the
    // memory lives as long as this object.
    virtual uint8_t* allocate_paragraphs(uint16_t paragraphs) = 0;
};

}  // namespace qivo
