#pragma once
#include <string>

// The receiver behind the sim: cable while it is installed, for tests that
// look at the flash, the pins and the faults; nullptr when none is open.
class Receiver;
Receiver *sim_receiver();

// The flash file that --cable CABLE names when it is a sim: cable; empty
// otherwise. For the checks made before anything is opened.
std::string sim_cable_flash_path(const std::string &cable);
