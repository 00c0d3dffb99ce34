#pragma once
// The receiver behind the sim: cable while it is installed, for tests that
// look at the flash, the pins and the faults; nullptr when none is open.
class Receiver;
Receiver *sim_receiver();
