/*
 * Registers six options that test console lines with CLI11 and, once the command line is parsed,
 * turns their texts into checks. One table drives both steps: an entry's index also picks its slot
 * in `texts_`. The calls therefore have an order: add_to, then the parse, then read, which
 * otherwise finds no texts.
 */
#include "cli/line_check_options.h"

#include "sim/scenario/quoted_text.h"

namespace potlamp::tool {

const std::array<LineCheckOptions::Kind, 6> LineCheckOptions::kKinds{{
    {"--expect-line", sim::LineMatch::equal, false,
     "A console line equal to TEXT must appear during the run, or the run exits 1."},
    {"--fail-line", sim::LineMatch::equal, true, "The run exits 1 if a console line equal to TEXT appears."},
    {"--expect-text", sim::LineMatch::containing, false, "A console line that contains TEXT must appear."},
    {"--fail-text", sim::LineMatch::containing, true,
     "The run exits 1 if a console line that contains TEXT appears."},
    {"--expect-match", sim::LineMatch::pattern, false,
     "A console line in which the regular expression REGEX matches must appear."},
    {"--fail-match", sim::LineMatch::pattern, true,
     "The run exits 1 if a console line in which REGEX matches appears."},
}};

void LineCheckOptions::add_to(CLI::App &app) {
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    // CLI11 keeps a reference to the vector, so this object must outlive the parse. Without
    // allow_extra_args(false) a vector option would also swallow the words after its value.
    app.add_option(kKinds[i].option, texts_[i], kKinds[i].help)
        ->type_name(kKinds[i].match == sim::LineMatch::pattern ? "REGEX" : "TEXT")
        ->allow_extra_args(false);
  }
}

bool LineCheckOptions::read(std::vector<LineCheck> *checks, std::string *option, std::string *error) const {
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    for (const std::string &given : texts_[i]) {
      // Escapes are read first, so the pattern is checked in the form that is stored.
      std::string text = sim::unescape(given);
      std::string why;
      if (kKinds[i].match == sim::LineMatch::pattern && !sim::check_pattern(text, &why)) {
        *option = kKinds[i].option;
        *error = "bad regular expression " + sim::quote(text) + ": " + sim::printable(why);
        // Checks already appended stay in `checks`.
        return false;
      }
      checks->push_back({kKinds[i].option, kKinds[i].match, kKinds[i].absent, std::move(text)});
    }
  }
  return true;
}

}  // namespace potlamp::tool
