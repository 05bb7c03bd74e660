// The real machine: POSIX files and processes with DOS names, the terminal for text. (The window,
// keyboard, mouse and sound come from SDL2.)
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/host/posix_files.h"
#include "platform/machine.h"

namespace qivo {

class HostConsole : public Console {
public:
    bool key_waiting() override { return false; }
    uint8_t read_key() override { return 0; }
    void write_out(std::string_view text) override;
    void write_err(std::string_view text) override;
};

class HostMemory : public ConventionalMemory {
public:
    uint8_t* allocate_paragraphs(uint16_t paragraphs) override;

private:
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

// Screen memory and DAC with nowhere to show them.
class HeadlessVga : public Vga {
public:
    void set_mode(uint8_t mode) override;
    uint8_t mode() const override { return mode_; }
    uint8_t* screen() override { return screen_.data(); }
    void dac_write_index(uint8_t index) override { dac_index_ = static_cast<uint16_t>(index * 3); }
    void dac_write_data(uint8_t value) override;
    void read_dac(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) override;
    uint8_t input_status() override;

private:
    uint8_t mode_ = VIDEO_MODE_TEXT;
    std::array<uint8_t, SCREEN_BYTES> screen_{};
    std::array<uint8_t, 768> dac_{};
    uint16_t dac_index_ = 0;
};

class NoMouse : public MouseDriver {
public:
    uint16_t reset() override { return 0; }
    void read(uint16_t& buttons, uint16_t& column, uint16_t& line) override {
        buttons = column = line = 0;
    }
    void set_position(uint16_t, uint16_t) override {}
    void set_column_range(uint16_t, uint16_t) override {}
    void set_line_range(uint16_t, uint16_t) override {}
    void set_motion_ratio(uint16_t, uint16_t) override {}
};

// A kit whose detection finds no hardware.
class NoSoundKit : public SoundKit {
public:
    KitError kit_detect_init() override { return KIT_OK; }
    KitError kit_detect_uninit() override { return KIT_OK; }
    KitError kit_detect_find(uint32_t, KitCaps&) override { return 8; }
    KitError kit_detect_settings(HardwareSettings&) override { return 8; }
    KitError kit_digi_init() override { return KIT_OK; }
    KitError kit_digi_uninit() override { return KIT_OK; }
    KitError kit_timer_init(uint32_t, uint32_t) override { return KIT_OK; }
    KitError kit_timer_uninit() override { return KIT_OK; }
    KitError kit_driver_init(uint32_t, const HardwareSettings&, DriverRecord&,
                             uint32_t&) override {
        return 7;
    }
    KitError kit_driver_uninit(uint32_t, uint32_t, uint32_t) override { return KIT_OK; }
    KitError kit_timer_add_event(uint32_t, FarPointer, uint32_t&) override { return 11; }
    KitError kit_timer_remove_event(uint32_t) override { return KIT_OK; }
    int32_t kit_start_sample(uint32_t, const SampleRecord&) override { return -1; }
    KitError kit_continue_sample(uint32_t, int32_t, const SampleRecord&) override { return 10; }
    KitError kit_stop_sample(uint32_t, int32_t) override { return 10; }
    KitError kit_set_sample_volume(uint32_t, int32_t, uint32_t) override { return 10; }
};

class NoInterrupts : public Interrupts {
public:
    void disable() override {}
    void enable() override {}
};

class HostMachine {
public:
    // `program_dir` is the directory of the running program (where the setup program is found).
    explicit HostMachine(const std::filesystem::path& program_dir);

    Machine machine() { return Machine{files_, console_, memory_, vga_, mouse_, kit_, interrupts_}; }

private:
    PosixFiles files_;
    HostConsole console_;
    HostMemory memory_;
    HeadlessVga vga_;
    NoMouse mouse_;
    NoSoundKit kit_;
    NoInterrupts interrupts_;
};

// The directory of the running program.
std::filesystem::path program_directory();

}  // namespace qivo
