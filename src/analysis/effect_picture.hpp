#pragma once
// The effect of a move as a picture: the item's median rank by hour of the week before the move
// and after it, the old and the new delisting hours marked.

#include <string>

#include "analysis/rank_effect.hpp"

namespace delist {

// An SVG document (UTF-8): a <polyline class="before"> and a <polyline class="after"> over the
// 168 hours (Monday 00 at the left, rank 1 at the top), a <line class="mark old"> and a <line
// class="mark new"> at the delisting hours (the old one only when known), the verdict below.
// title (UTF-8) names the picture, for example the item and the keyword.
std::string effect_svg(const EffectReport& report, const EffectInput& input,
                       const std::string& title);

}  // namespace delist
