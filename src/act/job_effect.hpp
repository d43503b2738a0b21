#pragma once
// The effect of a done relisting job's move, measured on the rank samples kept in the store: the
// keyword whose rank reads found the item around the move, the samples, and the report.

#include <optional>

#include "act/relist_jobs.hpp"
#include "analysis/rank_effect.hpp"
#include "store/rank_samples.hpp"

namespace delist {

struct JobEffect {
    Text keyword;
    EffectInput input;
    EffectReport report;
};

// Nothing when no rank read found the item within kEffectDays of its move (store.error() empty)
// or the store failed (store.error() says why).
std::optional<JobEffect> measure_job_effect(RankStore& store, const RelistJob& job);

// The verdict can still change until the samples of the days after the move are all in.
bool job_effect_final(const RelistJob& job, const DateTime& now);

}  // namespace delist
