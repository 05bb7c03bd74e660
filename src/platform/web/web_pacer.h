// Gives the browser its turns while the player runs.
//
// A page's script has to return to the browser for the page to be drawn, for input to arrive
// and for timers to run, but the player's foreground loop polls and never returns. So the web
// machine hands the browser its turn inside the player's own polling calls: with Asyncify the
// call unwinds the program's stack to the browser and rewinds it when the turn is over, and the
// player goes on as if the call had only taken a while.
//
// A loop that keeps finding work (reading ahead, drawing, taking sound completions: "activity")
// gets a short turn at least every BUSY_TURN. A pass that found nothing to do rests until the
// next thing due (a retrace with a picture to show, sound to hand to the audio clock) or at most
// LONG_REST; input, a dropped file and the sound starting end a rest at once, so a movie that
// stands still costs the page next to nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/web/web_clock.h"

namespace qivo {

// A part of the machine that has work at times of its own: it runs in service() and says when
// it next needs to.
class WebServiced {
public:
    virtual ~WebServiced() = default;
    virtual void service(WebMillis now) = 0;
    // When service() is next needed, NEVER when nothing is pending.
    virtual WebMillis next_due(WebMillis now) const = 0;
};

class WebPacer {
public:
    static constexpr WebMillis BUSY_TURN = 12;
    static constexpr WebMillis LONG_REST = 50;

    // Parts are serviced in the order added.
    void add(WebServiced& part) { parts_.push_back(&part); }

    // Work done in the foreground or at interrupt time.
    void note_activity() { ++activity_; }
    uint64_t activity() const { return activity_; }

    // Runs every part's service now.
    void service();

    // One poll of a loop: when the activity has not moved since `seen`, rests until the next
    // part is due or input comes; otherwise gives the browser a turn if the loop has kept it
    // waiting for BUSY_TURN. Then services the parts and updates `seen`.
    void poll(uint64_t& seen);

    // Rests until `until` on the page clock, or until input comes, then services the parts.
    void rest_until(WebMillis until);

    // Input arrived (called from the browser's event handlers): a rest ends now.
    void wake();

private:
    void take_turn(WebMillis rest);

    std::vector<WebServiced*> parts_;
    uint64_t activity_ = 0;
    WebMillis last_turn_ = 0;
};

}  // namespace qivo
