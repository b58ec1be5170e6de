// --compare-host: the same scenario drives the host build and the board image, and the run says
// where they first part. The board is one per process (the firmware's globals, the models, the
// clock), so the two cannot run at once: the host build runs first, to the end, recording what it
// does; then the image runs on the same models, reset to the part's power-on state, recording the
// same; then the records are compared. Expectations are not judged in such a run.
#pragma once

#include <string>

#include "cli/options.h"
#include "outputs/output_file.h"
#include "run/run_signals.h"
#include "sim/image/elf_image.h"
#include "sim/scenario/scenario.h"

namespace potlamp::tool {

// Runs both builds to `end` and reports on standard error; `junit`, when given, gets one test
// case whose failure is the divergence. Returns the exit status: 0 when they agree, 1 when they
// part, 3 when the image's core locked up or a kernel reported an error (as a plain run would).
int compare_host(const Options &options, const sim::Scenario &scenario, const sim::image::ElfImage &image,
                 sim::Nanoseconds end, OutputFile *junit, const std::string &source, const StopFlag &stop);

}  // namespace potlamp::tool
