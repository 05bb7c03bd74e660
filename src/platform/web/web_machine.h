// The machine in a web page: files fetched from the web or dropped on the page, the keyboard and
// the mouse from the page's events, the screen on a canvas, the sound on Web Audio, all on the
// page's one thread. The program runs under Asyncify, and the machine gives the browser its turns
// inside the program's polling calls (WebPacer), so the player runs unchanged.
//
// The page around it has an element "#stage" that shows the picture (the mouse is read over it)
// and provides Module.qivoPage (web_page.h).
#pragma once

#include <memory>
#include <vector>

#include "platform/machine.h"
#include "platform/web/web_files.h"
#include "platform/web/web_interrupts.h"
#include "platform/web/web_keyboard.h"
#include "platform/web/web_mouse.h"
#include "platform/web/web_pacer.h"
#include "platform/web/web_sound_kit.h"
#include "platform/web/web_vga.h"

namespace qivo {

class WebMemory : public ConventionalMemory {
public:
    // Refuses nothing but an exhausted heap (nullptr).
    uint8_t* allocate_paragraphs(uint16_t paragraphs) override;

private:
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

class WebMachine {
public:
    // One at a time: it takes the page's key and mouse events.
    WebMachine();
    WebMachine(const WebMachine&) = delete;
    WebMachine& operator=(const WebMachine&) = delete;

    Machine machine() {
        return Machine{files_, console_, memory_, vga_, mouse_, kit_, interrupts_};
    }

    WebPacer& pacer() { return pacer_; }
    WebFiles& files() { return files_; }
    WebConsole& console() { return console_; }
    WebVga& vga() { return vga_; }
    WebMouse& mouse() { return mouse_; }
    WebSoundKit& kit() { return kit_; }

private:
    WebPacer pacer_;
    WebInterrupts interrupts_;
    WebFiles files_;
    WebMemory memory_;
    WebVga vga_;
    WebConsole console_;
    WebMouse mouse_;
    WebSoundKit kit_;
};

}  // namespace qivo
