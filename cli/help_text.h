#pragma once
// The --help texts, made from the option table so that they list exactly the options that the
// parser takes. Every line fits 79 columns.

#include <string>

#include "cli/option_table.h"

namespace quenby::cli {

// `quenby --help`: every verb and every option, each option tagged with the verbs it applies to
// when that is not all of them.
std::string HelpText();

// `quenby VERB --help`: that verb's synopsis and the options that apply to it.
std::string HelpText(Verb verb);

// The one-line synopsis shown after a usage error.
extern const char kUsageLine[];

}  // namespace quenby::cli
