#pragma once

// Sets every program-wide variable of the tool to what the menu starts from
// after start-up: TRST released, the cable line test's levels, the power-up
// cell image, no image open, empty line buffers, no key pending. A test or a
// fuzz input that begins here sees what a user sees at the first menu,
// whatever the one before it left behind. The installed port, console and
// clocks are not state of the tool but the host's; whoever installs them
// sets them.
void reset_tool_state();
