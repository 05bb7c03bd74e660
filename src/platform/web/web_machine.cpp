#include "platform/web/web_machine.h"

#include <emscripten/html5.h>

#include <new>

namespace qivo {

namespace {

constexpr const char* STAGE = "#stage";

bool is_function_key(const char* key) {
    return key[0] == 'F' && key[1] >= '1' && key[1] <= '9';
}

EM_BOOL on_key_down(int, const EmscriptenKeyboardEvent* event, void* console) {
    if (event->metaKey) {
        return EM_FALSE;
    }
    const std::optional<DosKey> key = dos_key_for_web(
        event->key, event->code,
        KeyModifiers{event->shiftKey != 0, event->ctrlKey != 0, event->altKey != 0});
    if (!key) {
        return EM_FALSE;
    }
    static_cast<WebConsole*>(console)->press(*key);
    // The page keeps the keys that would scroll it or move the focus; the browser's own
    // shortcuts (with Ctrl, and the function keys) still reach the browser.
    return event->ctrlKey || is_function_key(event->key) ? EM_FALSE : EM_TRUE;
}

// The driver's button bit for a page's button number (0 left, 1 middle, 2 right).
uint16_t button_bit(unsigned short button) {
    switch (button) {
        case 0:
            return 1;
        case 1:
            return 4;
        case 2:
            return 2;
        default:
            return 0;
    }
}

void place_pointer(WebMouse& mouse, const EmscriptenMouseEvent* event) {
    double width = 0, height = 0;
    if (emscripten_get_element_css_size(STAGE, &width, &height) == EMSCRIPTEN_RESULT_SUCCESS &&
        width > 0 && height > 0) {
        mouse.moved(static_cast<double>(event->targetX) / width,
                    static_cast<double>(event->targetY) / height);
    }
}

EM_BOOL on_mouse_move(int, const EmscriptenMouseEvent* event, void* mouse) {
    place_pointer(*static_cast<WebMouse*>(mouse), event);
    return EM_FALSE;
}

EM_BOOL on_mouse_down(int, const EmscriptenMouseEvent* event, void* mouse) {
    auto& driver = *static_cast<WebMouse*>(mouse);
    place_pointer(driver, event);
    driver.pressed(button_bit(event->button));
    return EM_TRUE;
}

EM_BOOL on_mouse_up(int, const EmscriptenMouseEvent* event, void* mouse) {
    static_cast<WebMouse*>(mouse)->released(button_bit(event->button));
    return EM_FALSE;
}

EM_BOOL on_blur(int, const EmscriptenFocusEvent*, void* mouse) {
    // A button let go outside the page is never reported: none is held once the page is left.
    static_cast<WebMouse*>(mouse)->released_all();
    return EM_FALSE;
}

}  // namespace

uint8_t* WebMemory::allocate_paragraphs(uint16_t paragraphs) {
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size_t{paragraphs} * 16]());
    if (!block) {
        return nullptr;
    }
    blocks_.push_back(std::move(block));
    return blocks_.back().get();
}

WebMachine::WebMachine()
    : vga_(pacer_), console_(pacer_, files_), mouse_(pacer_), kit_(interrupts_, pacer_) {
    // The sound first, so that a completion's picture is drawn in the same service.
    pacer_.add(kit_);
    pacer_.add(vga_);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &console_, EM_TRUE,
                                    on_key_down);
    emscripten_set_mousemove_callback(STAGE, &mouse_, EM_TRUE, on_mouse_move);
    emscripten_set_mousedown_callback(STAGE, &mouse_, EM_TRUE, on_mouse_down);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &mouse_, EM_TRUE, on_mouse_up);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &mouse_, EM_TRUE, on_blur);
}

}  // namespace qivo
