// The sound driver kit: detection, the digital driver, the timer system and sample playback.
// The records are laid out byte for byte as the kit reads and fills them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qivo {

using KitError = uint16_t;
inline constexpr KitError KIT_OK = 0;

// Called by the kit: completion routines at interrupt time with (sample handle, event code),
// event code 0 when a block has played out; the driver's service routine from the timer.
class KitRoutine {
public:
    virtual ~KitRoutine() = default;
    virtual void run(uint32_t first, uint32_t event_code) = 0;
};

#pragma pack(push, 1)

// A far pointer takes 8 bytes (offset, selector, 2 reserved); on this machine the 8 bytes hold
// the flat address.
struct FarPointer {
    uint8_t bytes[8] = {};

    void set(const void* address) {
        static_assert(sizeof(address) <= sizeof(bytes));
        std::memset(bytes, 0, sizeof(bytes));
        std::memcpy(bytes, &address, sizeof(address));
    }
    // A record holds an address as the kit did, without saying whether it may be written.
    template <typename T>
    T* get() const {
        const void* address = nullptr;
        std::memcpy(&address, bytes, sizeof(address));
        return static_cast<T*>(const_cast<void*>(address));
    }
    bool is_null() const { return get<void>() == nullptr; }
};

struct KitCaps {
    uint8_t kit_fields[100];
    uint32_t driver_id;  // the only field the player uses
    uint8_t kit_tail[4];
};

struct HardwareSettings {
    uint32_t port;
    uint32_t irq;
    uint32_t dma;
    uint32_t fourth;  // the kit's own
};

struct DriverRecord {
    uint32_t dma_buffer_bytes;  // SOUND_DMA_BYTES
    FarPointer output_buffer;   // filled by the kit
    uint32_t kit_allocates_buffer;
    uint32_t sample_rate;
    uint32_t zero_20;
    uint32_t zero_24;
    FarPointer service_routine;  // filled by the kit: a KitRoutine
    FarPointer entry_points[4];  // filled by the kit
    uint32_t zero_68;
    uint32_t kit_value;  // filled by the kit
};

struct SampleRecord {
    FarPointer data;  // the samples, one unsigned byte each
    uint32_t length;
    uint32_t zero_12;
    uint32_t word_16;       // 2
    uint32_t volume;        // 0..0x7FFF
    uint32_t word_24;       // 0xFFFF
    FarPointer completion;  // a KitRoutine, called with (sample handle, event code)
    uint32_t zero_36;
    uint32_t format;  // FORMAT_BASE or FORMAT_MODE2
    uint8_t zero_tail[46];
};

#pragma pack(pop)

static_assert(sizeof(FarPointer) == 8);
static_assert(sizeof(KitCaps) == 108 && offsetof(KitCaps, driver_id) == 100);
static_assert(sizeof(HardwareSettings) == 16 && offsetof(HardwareSettings, fourth) == 12);
static_assert(sizeof(DriverRecord) == 76);
static_assert(offsetof(DriverRecord, output_buffer) == 4);
static_assert(offsetof(DriverRecord, kit_allocates_buffer) == 12);
static_assert(offsetof(DriverRecord, sample_rate) == 16);
static_assert(offsetof(DriverRecord, service_routine) == 28);
static_assert(offsetof(DriverRecord, entry_points) == 36);
static_assert(offsetof(DriverRecord, zero_68) == 68 && offsetof(DriverRecord, kit_value) == 72);
static_assert(sizeof(SampleRecord) == 90);
static_assert(offsetof(SampleRecord, length) == 8 && offsetof(SampleRecord, word_16) == 16);
static_assert(offsetof(SampleRecord, volume) == 20 && offsetof(SampleRecord, word_24) == 24);
static_assert(offsetof(SampleRecord, completion) == 28 && offsetof(SampleRecord, zero_36) == 36);
static_assert(offsetof(SampleRecord, format) == 40 && offsetof(SampleRecord, zero_tail) == 44);

class SoundKit {
public:
    virtual ~SoundKit() = default;

    virtual KitError kit_detect_init() = 0;
    virtual KitError kit_detect_uninit() = 0;
    virtual KitError kit_detect_find(uint32_t driver_id, KitCaps& caps) = 0;
    virtual KitError kit_detect_settings(HardwareSettings& settings) = 0;

    virtual KitError kit_digi_init() = 0;
    virtual KitError kit_digi_uninit() = 0;
    virtual KitError kit_timer_init(uint32_t rate, uint32_t flags) = 0;
    virtual KitError kit_timer_uninit() = 0;

    virtual KitError kit_driver_init(uint32_t driver_id, const HardwareSettings& settings,
                                     DriverRecord& record, uint32_t& driver_handle) = 0;
    virtual KitError kit_driver_uninit(uint32_t driver_handle, uint32_t free_buffer,
                                       uint32_t unload) = 0;

    // The routine is a KitRoutine, run `rate_hz` times a second from the timer interrupt.
    virtual KitError kit_timer_add_event(uint32_t rate_hz, FarPointer routine, uint32_t& event) = 0;
    virtual KitError kit_timer_remove_event(uint32_t event) = 0;

    // A sample handle 0..31, or -1 when all 32 are busy.
    virtual int32_t kit_start_sample(uint32_t driver_handle, const SampleRecord& record) = 0;
    virtual KitError kit_continue_sample(uint32_t driver_handle, int32_t sample,
                                         const SampleRecord& record) = 0;
    virtual KitError kit_stop_sample(uint32_t driver_handle, int32_t sample) = 0;
    virtual KitError kit_set_sample_volume(uint32_t driver_handle, int32_t sample,
                                           uint32_t volume) = 0;
};

// The kit's fixed text for each error code; codes above 19 have none of their own.
const char* kit_error_text(KitError code);

}  // namespace qivo
