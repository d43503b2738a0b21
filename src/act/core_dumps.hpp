#pragma once
// The programs hold the seller's session and the application's secret in memory: a crash must
// not write them to a core file, nor may another process of the user read them through ptrace.

namespace delist {

// No core file and no dumpable memory for this process from now on.
void forbid_core_dumps();

}  // namespace delist
