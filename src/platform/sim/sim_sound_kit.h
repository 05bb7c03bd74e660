// The simulated sound driver kit. (Playback in virtual time comes with the sound stream.)
#pragma once

#include "platform/sim/sim_costs.h"
#include "platform/sound_kit.h"

namespace qivo {

class SimSoundKit : public SoundKit {
public:
    SimSoundKit(SimClock& clock, const SimCosts& costs) : clock_(clock), costs_(costs) {}

    KitError kit_detect_init() override { return KIT_OK; }
    KitError kit_detect_uninit() override { return KIT_OK; }
    KitError kit_detect_find(uint32_t, KitCaps& caps) override {
        caps.driver_id = 0xE016;
        return KIT_OK;
    }
    KitError kit_detect_settings(HardwareSettings& settings) override {
        settings = HardwareSettings{0x220, 7, 1, 0};
        return KIT_OK;
    }
    KitError kit_digi_init() override { return KIT_OK; }
    KitError kit_digi_uninit() override { return KIT_OK; }
    KitError kit_timer_init(uint32_t, uint32_t) override { return KIT_OK; }
    KitError kit_timer_uninit() override { return KIT_OK; }
    KitError kit_driver_init(uint32_t, const HardwareSettings&, DriverRecord&,
                             uint32_t& handle) override {
        handle = 1;
        return KIT_OK;
    }
    KitError kit_driver_uninit(uint32_t, uint32_t, uint32_t) override { return KIT_OK; }
    KitError kit_timer_add_event(uint32_t, FarPointer, uint32_t& event) override {
        event = 1;
        return KIT_OK;
    }
    KitError kit_timer_remove_event(uint32_t) override { return KIT_OK; }
    int32_t kit_start_sample(uint32_t, const SampleRecord&) override { return 0; }
    KitError kit_continue_sample(uint32_t, int32_t, const SampleRecord&) override {
        return KIT_OK;
    }
    KitError kit_stop_sample(uint32_t, int32_t) override { return KIT_OK; }
    KitError kit_set_sample_volume(uint32_t, int32_t, uint32_t) override { return KIT_OK; }

private:
    SimClock& clock_;
    const SimCosts& costs_;
};

}  // namespace qivo
