/*
 * Brings the sound kit up in a fixed order: detection to find the card and its settings, the
 * digital and timer systems, the driver, then a timer event that services the driver; it tears
 * them down in reverse. set_up_ guards both setup and shutdown, so repeated calls do nothing, and
 * the destructor shuts down a device still in service. Each failing step goes through report,
 * which writes to both console streams.
 */
#include "sound/sound_device.h"

#include <string>

#include "sound/sound_format.h"

namespace qivo {

SoundDevice::~SoundDevice() {
    shutdown_sound();
}

void SoundDevice::report(const char* step, KitError code) {
    const char* text = kit_error_text(code);
    // Standard output carries the kit's text alone, with no line break after it.
    console_.write_out(std::string("\nError: ") + text);
    console_.write_err(std::string("qivo: sound setup: ") + step + " failed: " + text +
                       " (kit error " + std::to_string(code) + ")\n");
}

bool SoundDevice::setup_sound() {
    if (set_up_) {
        return true;
    }
    DriverRecord record{};
    record.dma_buffer_bytes = SOUND_DMA_BYTES;
    record.kit_allocates_buffer = 1;
    record.sample_rate = SOUND_RATE;

    KitError code = kit_.kit_detect_init();
    if (code != KIT_OK) {
        report("kit_detect_init", code);
        return false;
    }
    KitCaps caps{};
    code = kit_.kit_detect_find(DETECT_DRIVER_ID, caps);
    if (code != KIT_OK) {
        report("kit_detect_find", code);
        kit_.kit_detect_uninit();
        return false;
    }
    HardwareSettings settings{};
    code = kit_.kit_detect_settings(settings);
    if (code != KIT_OK) {
        report("kit_detect_settings", code);
        kit_.kit_detect_uninit();
        return false;
    }
    // Detection is needed only for caps and settings, so it is released before the driver starts.
    kit_.kit_detect_uninit();

    // Neither result is looked at: a system that did not start shows at the next steps.
    kit_.kit_digi_init();
    kit_.kit_timer_init(TIMER_KEEP_TICK, 0);

    code = kit_.kit_driver_init(caps.driver_id, settings, record, driver_handle_);
    if (code != KIT_OK) {
        report("kit_driver_init", code);
        kit_.kit_timer_uninit();
        kit_.kit_digi_uninit();
        return false;
    }
    // The timer calls the service routine that the driver left in record, SERVICE_RATE times a
    // second.
    code = kit_.kit_timer_add_event(SERVICE_RATE, record.service_routine, service_event_);
    if (code != KIT_OK) {
        report("kit_timer_add_event", code);
        kit_.kit_timer_uninit();
        kit_.kit_driver_uninit(driver_handle_, 1, 1);
        kit_.kit_digi_uninit();
        return false;
    }
    set_up_ = true;
    return true;
}

void SoundDevice::shutdown_sound() {
    if (!set_up_) {
        return;
    }
    set_up_ = false;
    // The event leaves before the timer and driver go, so that the timer never calls into an
    // unloaded driver.
    kit_.kit_timer_remove_event(service_event_);
    kit_.kit_timer_uninit();
    kit_.kit_driver_uninit(driver_handle_, 1, 1);
    kit_.kit_digi_uninit();
}

}  // namespace qivo
