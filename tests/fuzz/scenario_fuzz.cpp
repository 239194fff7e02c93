// tesmar-sim's scenario files: whatever a user hands to --scenario. A file is refused whole with a
// message naming its line, or every directive it gives is within the bounds the runner relies on.
// Input: the file.
#include <cmath>
#include <sstream>

#include "fuzz_check.h"
#include "scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream file(std::string(reinterpret_cast<const char*>(data), size));
    simcli::Scenario scenario;
    std::string error;
    if (!simcli::ParseScenario(file, "fuzz.scenario", scenario, error))
    {
        FUZZ_CHECK(error.compare(0, 14, "fuzz.scenario:") == 0, "a refusal names the file and the line");
        return 0;
    }
    double clock = 0.0;
    for (const simcli::Directive& d : scenario.directives)
    {
        FUZZ_CHECK(std::isfinite(d.time) && d.time >= clock && d.time <= 10000000.0,
                   "the clock never runs backwards or past its end");
        clock = d.time;
        FUZZ_CHECK(d.line >= 1, "each directive knows its line");
        FUZZ_CHECK(d.ping >= 0 && d.ping <= 999 && d.loss >= 0 && d.loss <= 100,
                   "ping and loss are in range");
        FUZZ_CHECK(d.amount >= 0 && d.amount <= 16000, "cash is in range");
        FUZZ_CHECK(d.move.commandsPerSecond >= 0.0 && d.move.commandsPerSecond <= 10000.0,
                   "rates are in range");
        for (float v : {d.move.speed, d.move.maxSpeed, d.move.angles[0], d.move.angles[1], d.move.angles[2],
                        d.move.velocity[0], d.move.velocity[1], d.move.velocity[2], d.origin[0], d.origin[1],
                        d.origin[2], d.corner[0], d.corner[1], d.corner[2]})
            FUZZ_CHECK(std::isfinite(v) && std::fabs(v) <= 1000000.0f, "numbers are finite and in range");
        FUZZ_CHECK(std::isfinite(d.validateAfter) && d.validateAfter >= 0.0 && d.validateAfter <= 10000000.0,
                   "validation delays are in range");
    }
    return 0;
}
