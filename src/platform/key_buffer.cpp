/*
 * A fixed ring: keys are added at head_ + count_ and read from head_, and an extended key reads as
 * 0 with its scan code kept for the next read.
 */
#include "platform/key_buffer.h"

namespace qivo {

void KeyBuffer::push(DosKey key) {
    if (count_ == CAPACITY) {
        return;
    }
    keys_[(head_ + count_) % CAPACITY] = key;
    ++count_;
}

void KeyBuffer::push_always(DosKey key) {
    if (count_ == CAPACITY) {
        // The newest keystroke sits at head_ + count_ - 1.
        keys_[(head_ + count_ - 1) % CAPACITY] = key;
        return;
    }
    push(key);
}

uint8_t KeyBuffer::read() {
    if (scan_pending_) {
        scan_pending_ = false;
        return pending_scan_;
    }
    if (count_ == 0) {
        return 0;
    }
    const DosKey key = keys_[head_];
    head_ = (head_ + 1) % CAPACITY;
    --count_;
    if (key.code == 0) {
        scan_pending_ = true;
        pending_scan_ = key.scan;
    }
    return key.code;
}

}  // namespace qivo
