/*
 * Zeroes the core-file size limit and clears this process's dumpable flag.
 */
#include "act/core_dumps.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace delist {

void forbid_core_dumps() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace delist
