#include "act/job_effect.hpp"

#include "text/encoding.hpp"

namespace delist {

std::optional<JobEffect> measure_job_effect(RankStore& store, const RelistJob& job) {
    const Text item = text_of_utf8(job.item_id);
    std::optional<Text> keyword = store.keyword_of(item, job.at, kEffectDays);
    if (!keyword) return std::nullopt;
    const int moved_to = week_minute(epoch_minute(job.at));
    std::optional<EffectInput> input = store.effect_input(*keyword, item, job.at, moved_to);
    if (!input) return std::nullopt;
    JobEffect effect{std::move(*keyword), std::move(*input), {}};
    effect.report = measure_effect(effect.input);
    return effect;
}

bool job_effect_final(const RelistJob& job, const DateTime& now) {
    // An hour more for the last rank read of the last day to be kept.
    return epoch_minute(now) >= epoch_minute(job.at) + kEffectDays * 24 * 60 + 60;
}

}  // namespace delist
