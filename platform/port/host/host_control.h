// The harness side of the host port: boots the firmware on a fresh machine context and moves
// control between the harness (the host program's own stack) and the simulated processor.
#pragma once

namespace potlamp::port::host {

// Resets the port (all task contexts dropped) and prepares a boot context whose first run calls
// `reset_entry` (for the firmware: _mqx(&MQX_init_struct)). Nothing runs until run_processor().
void power_on(void (*reset_entry)());

// Harness: runs the simulated processor until it hands control back with yield_to_harness().
void run_processor();

// Processor side (called from within advance_time): hands control back to the harness.
void yield_to_harness();

// How many platform calls the processor may make at one virtual instant before the board reports
// a runaway loop (default 200,000,000).
void set_runaway_limit(unsigned long long platform_calls);

// True between power_on and the next power_on.
bool powered();

}  // namespace potlamp::port::host
