// The --report page around its data: HTML, style and script in one file that needs nothing else
// (its content security policy forbids every fetch). The script reads the JSON object in the
// element #run-data (ReportWriter::data()):
//   title, end                         the run's name and its last time (ns)
//   problems[]                         what else failed the run, one line each
//   lanes[]                            name, kind (led, pin, mv, tx, task, handler), count:
//     led, pin, mv                     initial; t: each change's time from the one before; v: the
//                                      values (none for led: they alternate from initial)
//     tx                               t: each burst's start from the one before; d: its length
//     task, handler                    details[]: {from, to, initial, t, v} stretches drawn change
//                                      by change (handler: no v, the values alternate); width,
//                                      buckets[] (changes in each), main[] (the value that held
//                                      longest): the summary; task: names[] (value - 1; 0 none)
//   lines                              t (start from the one before), d (length), text
//   expectations[]                     name, where, expected, seen, held, decided, from, to
//                                      (ns; from and to none for one without a window)
// and leaves what it drew in the DOM for tests: .lane[data-lane][data-changes][data-drawn] (the
// changes drawn in the view), li.expectation.failed|.held, and on <body> data-ready,
// data-opened ("failure" or "run"), data-view-from and data-view-to.
#pragma once

#include <string_view>

namespace potlamp::tool {

struct ReportPage {
  std::string_view before_data;
  std::string_view after_data;
};

ReportPage report_page();

}  // namespace potlamp::tool
