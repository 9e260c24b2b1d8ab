#pragma once
// How the programs end: worker threads (event loop, persistence, capture) end with the process, so
// it leaves through _Exit, without running static destructors under their feet.

namespace corva::app {

// Flushes the C streams and ends the process with `code`. In the address-sanitizer build it first
// runs the leak check that _Exit would skip (which ends the process with the sanitizer's status
// when it finds a leak).
[[noreturn]] void end_process(int code);

}  // namespace corva::app
