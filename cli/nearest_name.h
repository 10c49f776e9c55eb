#pragma once
// The name a mistyped word was most likely meant to be: "outptu" -> "output".

#include <cstddef>
#include <span>
#include <string_view>

namespace quenby::cli {

// Edits (insert, delete, replace, swap of two neighbours) that turn `a` into `b`.
size_t EditDistance(std::string_view a, std::string_view b);

// The candidate nearest to `word`, or an empty view when none is near enough to be a likely typo
// (at most one edit in three letters of the word, and at least one allowed). Ties go to the
// candidate listed first.
std::string_view NearestName(std::string_view word, std::span<const std::string_view> candidates);

}  // namespace quenby::cli
