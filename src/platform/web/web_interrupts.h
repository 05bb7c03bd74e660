// Interrupts in the browser. The page has one thread: "interrupt time" is the sound kit's
// service, which the machine runs from the foreground's polling calls and only while interrupts
// are enabled, holding them off itself while a completion routine runs. So a guard of the
// foreground and an audio completion never overlap, as on the hardware.
#pragma once

#include "platform/interrupts.h"

namespace qivo {

class WebInterrupts : public Interrupts {
public:
    void disable() override { ++depth_; }
    // An enable() without a disable() is ignored, as a stray STI on an enabled machine is.
    void enable() override {
        if (depth_ > 0) {
            --depth_;
        }
    }
    bool enabled() const { return depth_ == 0; }

private:
    int depth_ = 0;
};

}  // namespace qivo
