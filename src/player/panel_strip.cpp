#include "player/panel_strip.h"

#include <array>

#include "player/control_panel.h"
#include "player/pcx.h"

namespace qivo {

namespace {

constexpr int WIDTH = PANEL_WIDTH;
constexpr int HEIGHT = PANEL_HEIGHT;

// Each button sits inside the frame that the control panel draws white to highlight it, in the
// strip's own lines.
constexpr int frame_left(int n) {
    return button_left(static_cast<uint16_t>(n));
}
constexpr int frame_right(int n) {
    return button_right(static_cast<uint16_t>(n));
}
constexpr int FRAME_TOP = BUTTON_TOP - PANEL_TOP;
constexpr int FRAME_BOTTOM = BUTTON_BOTTOM - PANEL_TOP;

// The panel colours by their role: every palette of ours keeps their colours in entries 0 to 15.
// 0 is black, which is also what the player draws over a frame that is not highlighted.
constexpr uint8_t BLACK = 0;
constexpr uint8_t BACKGROUND = 5;
constexpr uint8_t FACE = 6;
constexpr uint8_t LIT = 7;
constexpr uint8_t SHADED = 8;
constexpr uint8_t ICON_LIGHT = 9;
constexpr uint8_t GREEN = 10;
constexpr uint8_t RED = 11;
constexpr uint8_t AMBER = 12;
constexpr uint8_t BLUE = 13;
constexpr uint8_t LIGHT_BLUE = 14;
constexpr uint8_t GROOVE = 15;

// Each icon fills the 18 x 8 inside of its button's face: 7 lines of art, and a last line for
// the shadow that every icon casts down and to the right. Art letters: w icon light, g green,
// r red, a amber, b blue, l light blue; '.' leaves the face.
constexpr int ICON_WIDTH = 18;
constexpr int ICON_LINES = 7;
using IconArt = std::array<const char*, ICON_LINES>;

constexpr std::array<IconArt, BUTTON_COUNT> ICONS = {{
    {                       // rewind
     "........b.....b...",  //
     "......bbb...bbb...",  //
     ".....bbbb..bbbb...",  //
     "...bbbbbbbbbbbb...",  //
     ".....bbbb..bbbb...",  //
     "......bbb...bbb...",  //
     "........b.....b..."},
    {                       // step back: to the index entry before
     "....ww......a.....",  //
     "....ww....aaa.....",  //
     "....ww...aaaa.....",  //
     "....ww.aaaaaa.....",  //
     "....ww...aaaa.....",  //
     "....ww....aaa.....",  //
     "....ww......a....."},
    {                       // play / stop
     "..g...............",  //
     "..ggg.....rrrrrr..",  //
     "..gggg....rrrrrr..",  //
     "..gggggg..rrrrrr..",  //
     "..gggg....rrrrrr..",  //
     "..ggg.....rrrrrr..",  //
     "..g..............."},
    {                       // play
     "......g...........",  //
     "......ggg.........",  //
     "......gggg........",  //
     "......gggggg......",  //
     "......gggg........",  //
     "......ggg.........",  //
     "......g..........."},
    {                       // step: the next frame
     ".....a......ww....",  //
     ".....aaa....ww....",  //
     ".....aaaa...ww....",  //
     ".....aaaaaa.ww....",  //
     ".....aaaa...ww....",  //
     ".....aaa....ww....",  //
     ".....a......ww...."},
    {                       // skip: on to the next index entry
     ".l.....l......ww..",  //
     ".lll...lll....ww..",  //
     ".llll..llll...ww..",  //
     ".llllllllllll.ww..",  //
     ".llll..llll...ww..",  //
     ".lll...lll....ww..",  //
     ".l.....l......ww.."},
    {                       // forward
     "...b.....b........",  //
     "...bbb...bbb......",  //
     "...bbbb..bbbb.....",  //
     "...bbbbbbbbbbbb...",  //
     "...bbbb..bbbb.....",  //
     "...bbb...bbb......",  //
     "...b.....b........"},
    {                       // snapshot: a camera
     "......wwww........",  //
     "..wwwwwwwwwwwwww..",  //
     "..wwwwwbbbwwwwrw..",  //
     "..wwwwbllbbwwwww..",  //
     "..wwwwbbbbbwwwww..",  //
     "..wwwwwbbbwwwwww..",  //
     "..wwwwwwwwwwwwww.."},
}};

uint8_t art_colour(char c) {
    switch (c) {
        case 'w':
            return ICON_LIGHT;
        case 'g':
            return GREEN;
        case 'r':
            return RED;
        case 'a':
            return AMBER;
        case 'b':
            return BLUE;
        case 'l':
            return LIGHT_BLUE;
        default:
            return FACE;
    }
}

// The name plate at the left end, 7 lines high, '#' lit.
constexpr std::array<const char*, 7> NAME_PLATE = {
    ".###..###.#...#..###.",  //
    "#...#..#..#...#.#...#",  //
    "#...#..#..#...#.#...#",  //
    "#...#..#..#...#.#...#",  //
    "#.#.#..#...#.#..#...#",  //
    "#..#...#...#.#..#...#",  //
    ".##.#.###...#....###.",  //
};

class Strip {
public:
    Strip() : pixels_(size_t{WIDTH} * HEIGHT, BACKGROUND) {}

    void put(int x, int y, uint8_t colour) {
        if (x >= 0 && x < WIDTH && y >= 0 && y < HEIGHT) {
            pixels_[static_cast<size_t>(y) * WIDTH + x] = colour;
        }
    }
    uint8_t at(int x, int y) const { return pixels_[static_cast<size_t>(y) * WIDTH + x]; }
    void fill(int left, int top, int right, int bottom, uint8_t colour) {
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                put(x, y, colour);
            }
        }
    }
    std::vector<uint8_t> take() { return std::move(pixels_); }

private:
    std::vector<uint8_t> pixels_;
};

void draw_button(Strip& strip, int n) {
    const int left = frame_left(n);
    const int right = frame_right(n);
    // The frame line itself is black: the player draws it white for the highlighted button and
    // black again when the highlight moves on, so the picture must agree with the latter.
    strip.fill(left, FRAME_TOP, right, FRAME_BOTTOM, BLACK);
    // A raised face inside the frame: lit from the top left.
    const int face_left = left + 1, face_right = right - 1;
    const int face_top = FRAME_TOP + 1, face_bottom = FRAME_BOTTOM - 1;
    strip.fill(face_left, face_top, face_right, face_bottom, SHADED);
    strip.fill(face_left, face_top, face_right - 1, face_bottom - 1, LIT);
    strip.fill(face_left + 1, face_top + 1, face_right - 1, face_bottom - 1, FACE);

    const int icon_left = face_left + 1, icon_top = face_top + 1;
    const IconArt& art = ICONS[n - 1];
    for (int y = 0; y < ICON_LINES; ++y) {
        for (int x = 0; x < ICON_WIDTH; ++x) {
            const uint8_t colour = art_colour(art[y][x]);
            if (colour != FACE) {
                strip.put(icon_left + x, icon_top + y, colour);
            }
        }
    }
    for (int y = 0; y < ICON_LINES; ++y) {
        for (int x = 0; x < ICON_WIDTH; ++x) {
            const int sx = icon_left + x + 1, sy = icon_top + y + 1;
            if (art_colour(art[y][x]) != FACE && sx < face_right && strip.at(sx, sy) == FACE) {
                strip.put(sx, sy, BACKGROUND);
            }
        }
    }
}

}  // namespace

std::vector<uint8_t> draw_panel_strip() {
    Strip strip;
    strip.fill(0, 0, WIDTH - 1, 0, LIT);
    strip.fill(0, HEIGHT - 1, WIDTH - 1, HEIGHT - 1, SHADED);

    // The name plate, pressed into the strip left of the first button.
    const int plate_width = 21;
    const int plate_left = (frame_left(1) - plate_width) / 2, plate_top = 6;
    for (int pass = 0; pass < 2; ++pass) {  // first the shadow, then the letters over it
        for (int y = 0; y < static_cast<int>(NAME_PLATE.size()); ++y) {
            for (int x = 0; x < plate_width; ++x) {
                if (NAME_PLATE[y][x] == '#') {
                    strip.put(plate_left + x + 1 - pass, plate_top + y + 1 - pass,
                              pass == 0 ? SHADED : LIT);
                }
            }
        }
    }
    // Vents right of the last button.
    for (int x = frame_right(BUTTON_COUNT) + 8; x < WIDTH - 6; x += 4) {
        strip.fill(x, 5, x, 14, GROOVE);
        strip.fill(x + 1, 5, x + 1, 14, SHADED);
        strip.put(x + 1, 14, LIT);
    }
    for (int n = 1; n <= BUTTON_COUNT; ++n) {
        draw_button(strip, n);
    }
    return strip.take();
}

}  // namespace qivo
