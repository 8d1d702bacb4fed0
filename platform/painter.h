// Draws the screen's cells on an ANSI terminal, sending only those that have changed.
// A terminal with too few rows shows the ones around the cursor.
#pragma once

#include <optional>
#include <string>

#include "platform/screen.h"

namespace zav {

class Painter {
public:
    // For a terminal of this size that shows nobody knows what.
    Painter(int columns, int rows, bool utf8);

    // What must be sent to bring the terminal up to date.
    std::string paint(const Screen& screen);

private:
    void move(std::string& out, screen_place to);
    void draw(std::string& out, screen_cell cell);

    int columns_;
    int rows_;
    bool utf8_;
    bool cleared_ = false;
    Screen::Cells shown_;
    std::optional<screen_place> cursor_;
    u8 attribute_ = screen_cell().attribute;
};

}  // namespace zav
