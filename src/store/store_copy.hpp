#pragma once
// Copying a store (saved reads, relisting jobs with their steps and calls, watches, rank samples)
// from the local file to a shared database or back: ids and times as they stand, all in one
// transaction of the target, so a copy cut half-way leaves the target as it was and can simply be
// run again. A target that holds data of its own is refused; one that holds an earlier copy of the
// same store gets what it lacks.

#include <string>
#include <vector>

#include "store/store_location.hpp"

namespace delist {

struct CopiedTable {
    std::string table;
    long long rows = 0;  // copied now (rows the target held already are not counted)
};

struct CopyResult {
    std::vector<CopiedTable> tables;
    std::string error;     // the copy failed: nothing of it was written
    bool refused = false;  // the target holds other data (error says which)
    bool ok() const { return error.empty(); }
};

CopyResult copy_store(const StoreLocation& from, const StoreLocation& to);

}  // namespace delist
