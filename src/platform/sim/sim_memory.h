// Conventional memory of the simulated machine: plain heap blocks, with a switch to refuse.
#pragma once

#include <memory>
#include <vector>

#include "platform/memory.h"

namespace qivo {

class SimMemory : public ConventionalMemory {
public:
    uint8_t* allocate_paragraphs(uint16_t paragraphs) override {
        if (refuse) {
            return nullptr;
        }
        blocks_.push_back(std::make_unique<uint8_t[]>(size_t{paragraphs} * 16));
        return blocks_.back().get();
    }
    size_t blocks_taken() const { return blocks_.size(); }

    bool refuse = false;

private:
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

}  // namespace qivo
