/*
 * Checks SoundDevice against the simulated sound kit, mostly by comparing the kit's log of calls
 * with expected sequences. A setup runs detection from init to uninit, then starts the digital
 * system, the timer and the driver, and adds the service event. Shutdown and every failed setup
 * must undo these steps in reverse order and leave nothing running. Each test builds its own
 * SimMachine, so logged calls and injected faults never carry from one test to the next.
 */
#include "sound/sound_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_machine.h"

namespace qivo {
namespace {

using Calls = std::vector<std::string>;

// The four detection calls every setup makes once it gets past the first find; detection is closed
// again before the digital system starts, which is why detection_open is false after setup.
const Calls DETECTION = {"kit_detect_init", "kit_detect_find", "kit_detect_settings",
                         "kit_detect_uninit"};

// Takes the left list by value and appends the right, so expressions like DETECTION + Calls{...}
// build new expected logs and leave DETECTION itself unchanged.
Calls operator+(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SoundDevice, SetupStartsTheDriverQuietlyAndServicesIt120TimesASecond) {
    SimMachine sim;
    SoundDevice device(sim.kit, sim.console);

    ASSERT_TRUE(device.setup_sound());
    EXPECT_EQ(sim.console.out(), "");
    EXPECT_EQ(sim.console.err(), "");
    // Empty console output means a setup that succeeds prints nothing, and the event is added only
    // after the driver has loaded.
    EXPECT_EQ(sim.kit.calls(), (DETECTION + Calls{"kit_digi_init", "kit_timer_init",
                                                  "kit_driver_init", "kit_timer_add_event"}));
    // The kit checks the driver record against the documented values, and the driver ID and
    // settings against what detection gave.
    EXPECT_TRUE(sim.kit.misuse().empty()) << sim.kit.misuse().front();
    EXPECT_EQ(device.driver_handle(), SimSoundKit::DRIVER_HANDLE);
    EXPECT_TRUE(device.is_set_up());
    EXPECT_TRUE(sim.kit.driver_loaded());
    EXPECT_FALSE(sim.kit.detection_open());

    // The tick count is read after setup, so only the ticks inside one simulated second are
    // counted.
    const uint64_t ticks = sim.kit.service_ticks();
    sim.clock.advance(NANOS_PER_SECOND);
    EXPECT_EQ(sim.kit.service_ticks() - ticks, 120u);
}

TEST(SoundDevice, ShutdownRemovesTheServiceFirstAndLeavesNothingRunning) {
    SimMachine sim;
    SoundDevice device(sim.kit, sim.console);
    ASSERT_TRUE(device.setup_sound());
    sim.kit.clear_logs();

    device.shutdown_sound();
    // Exactly the reverse of setup's start order: the service event goes before the timer, driver
    // and digital system are shut down.
    EXPECT_EQ(sim.kit.calls(), (Calls{"kit_timer_remove_event", "kit_timer_uninit",
                                      "kit_driver_uninit", "kit_digi_uninit"}));
    EXPECT_TRUE(sim.kit.misuse().empty()) << sim.kit.misuse().front();
    EXPECT_TRUE(sim.kit.nothing_running());
    EXPECT_FALSE(device.is_set_up());

    // Nothing of the driver runs any more, and a second shutdown has nothing to release.
    const uint64_t ticks = sim.kit.service_ticks();
    sim.clock.advance(NANOS_PER_SECOND);
    EXPECT_EQ(sim.kit.service_ticks(), ticks);
    device.shutdown_sound();
    // The log was cleared before the first shutdown, so a size of 4 means the second shutdown made
    // no kit calls.
    EXPECT_EQ(sim.kit.calls().size(), 4u);
    EXPECT_EQ(sim.console.out(), "");
}

TEST(SoundDevice, EachFailingStepPrintsTheKitTextAndUnwindsInReverse) {
    struct Case {
        // Pointer to the SimKitFaults field that makes one kit call fail; code is the error that
        // call returns.
        KitError SimKitFaults::*step;
        const char* step_name;
        KitError code;
        const char* text;
        Calls calls;
    };
    const Calls detect_init = {"kit_detect_init"};
    const Calls detect_find = {"kit_detect_init", "kit_detect_find", "kit_detect_uninit"};
    const Calls detect_settings = DETECTION;
    // A failed driver start shuts down the timer and digital system, but not the driver, which
    // never loaded.
    const Calls driver_init =
        DETECTION + Calls{"kit_digi_init", "kit_timer_init", "kit_driver_init", "kit_timer_uninit",
                          "kit_digi_uninit"};
    // Once the driver has loaded, a failed event add also shuts the driver down, between the timer
    // and the digital system.
    const Calls add_event =
        DETECTION + Calls{"kit_digi_init",       "kit_timer_init",   "kit_driver_init",
                          "kit_timer_add_event", "kit_timer_uninit", "kit_driver_uninit",
                          "kit_digi_uninit"};
    const Case cases[] = {
        {&SimKitFaults::detect_init, "kit_detect_init", 3,
         "Detection System Is Already Initialized", detect_init},
        {&SimKitFaults::detect_init, "kit_detect_init", 15, "HMI*.386 File Open Failure",
         detect_init},
        {&SimKitFaults::detect_find, "kit_detect_find", 2, "Specified Pointer Is NULL",
         detect_find},
        {&SimKitFaults::detect_find, "kit_detect_find", 6, "Invalid Driver ID", detect_find},
        {&SimKitFaults::detect_find, "kit_detect_find", 7, "Driver Not Found", detect_find},
        {&SimKitFaults::detect_find, "kit_detect_find", 8,
         "Detection System Failed To Find Hardware", detect_find},
        {&SimKitFaults::detect_settings, "kit_detect_settings", 2, "Specified Pointer Is NULL",
         detect_settings},
        {&SimKitFaults::detect_settings, "kit_detect_settings", 17, "Incorrect IRQ",
         detect_settings},
        {&SimKitFaults::driver_init, "kit_driver_init", 5, "Memory Allocation Failure",
         driver_init},
        {&SimKitFaults::driver_init, "kit_driver_init", 6, "Invalid Driver ID", driver_init},
        {&SimKitFaults::driver_init, "kit_driver_init", 11, "No Handles Available", driver_init},
        {&SimKitFaults::driver_init, "kit_driver_init", 15, "HMI*.386 File Open Failure",
         driver_init},
        {&SimKitFaults::timer_add_event, "kit_timer_add_event", 11, "No Handles Available",
         add_event},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step_name) + " " + std::to_string(c.code));
        SimMachine sim;
        // The fault is set before the device is built, so the failure happens inside setup_sound.
        sim.kit.faults().*c.step = c.code;
        SoundDevice device(sim.kit, sim.console);

        EXPECT_FALSE(device.setup_sound());
        // Standard output gets a newline, then "Error: " and the kit's text for the code; only the
        // error stream names the failing step.
        EXPECT_EQ(sim.console.out(), std::string("\nError: ") + c.text);
        EXPECT_NE(sim.console.err().find(c.step_name), std::string::npos) << sim.console.err();
        EXPECT_EQ(sim.kit.calls(), c.calls);
        EXPECT_TRUE(sim.kit.nothing_running());
        EXPECT_TRUE(sim.kit.misuse().empty()) << sim.kit.misuse().front();
        EXPECT_FALSE(device.is_set_up());

        // A device that never came up has nothing to shut down.
        device.shutdown_sound();
        EXPECT_EQ(sim.kit.calls(), c.calls);
    }
}

TEST(SoundDevice, DigitalAndTimerStartResultsAreNotLookedAt) {
    // A failing start of the digital system is only seen when the driver cannot load.
    SimMachine sim;
    // Setup does not check this result; the failure shows only in the driver start, whose own
    // error text is the one printed.
    sim.kit.faults().digi_init = 5;
    SoundDevice device(sim.kit, sim.console);
    EXPECT_FALSE(device.setup_sound());
    EXPECT_EQ(sim.console.out(), "\nError: Specified Driver Is Not Loaded");
    EXPECT_EQ(sim.kit.calls(),
              (DETECTION + Calls{"kit_digi_init", "kit_timer_init", "kit_driver_init",
                                 "kit_timer_uninit", "kit_digi_uninit"}));
    EXPECT_TRUE(sim.kit.nothing_running());
}

// Destroying a device that is still set up releases everything without an explicit shutdown_sound.
TEST(SoundDevice, ADeviceStillInServiceIsReleasedWithItsOwner) {
    SimMachine sim;
    {
        SoundDevice device(sim.kit, sim.console);
        ASSERT_TRUE(device.setup_sound());
    }
    EXPECT_TRUE(sim.kit.nothing_running());
    EXPECT_TRUE(sim.kit.misuse().empty());
}

TEST(KitErrorText, EveryCodeHasItsText) {
    EXPECT_STREQ(kit_error_text(0), "Error Code Does Not Indicate An Error");
    EXPECT_STREQ(kit_error_text(9), "Driver Already Loaded Using Specified Handle");
    EXPECT_STREQ(kit_error_text(14), "Data Is Not Valid");
    EXPECT_STREQ(kit_error_text(19), "Incorrect DMA/IRQ");
    // Code 20 has no text of its own and gives the catch-all text.
    EXPECT_STREQ(kit_error_text(20), "Unknown Error");
}

}  // namespace
}  // namespace qivo
