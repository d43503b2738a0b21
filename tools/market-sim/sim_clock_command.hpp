#pragma once
// `market-sim clock`: moves a running sim's clock without knowing its control addresses, hour by
// hour if asked, and runs a command after each step with DELIST_NOW set to the marketplace's
// time, so the program's clock follows the sim's.

namespace delist::sim {

// argv[1] is "clock". The exit status: 0 done, 1 the sim could not be asked, 2 a usage error,
// 3 some runs of the command failed.
int run_clock_command(int argc, char** argv);

}  // namespace delist::sim
