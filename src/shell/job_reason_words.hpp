#pragma once
// A relisting job's reason in the window's words: what happened and what the seller should do,
// chosen by the code the runner stores beside its English error, never from the English itself.

#include <QString>
#include <string>

namespace delist {

// The words for a code of job_reason (act/relist_runner.hpp). A job with an error but no code
// known here (written before the codes, or by a newer program) gets general words that say where
// the details are; no error and no code: empty.
QString job_reason_text(const std::string& code, bool has_error);

}  // namespace delist
