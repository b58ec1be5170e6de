// Test support: run potlamp with a trace and read the trace back.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace potlamp::test {

// One line of the trace; `fields` keeps the whole parsed object, t_ns and event included, so
// leds() and lines() can read the keys of their own kind from it.
struct TraceEvent {
  std::uint64_t t_ns = 0;
  std::string event;
  nlohmann::json fields;
};

struct LedEvent {
  std::uint64_t t_ns;
  std::string led;
  bool lit;
};

struct LineEvent {
  std::uint64_t t_ns;
  std::string text;
};

// leds() and lines() filter `trace` afresh on each call and keep its order.
struct PotlampRun {
  ProgramResult program;
  std::vector<TraceEvent> trace;

  std::vector<LedEvent> leds() const {
    std::vector<LedEvent> result;
    for (const auto &e : trace) {
      if (e.event == "led") result.push_back({e.t_ns, e.fields["led"], e.fields["lit"]});
    }
    return result;
  }
  std::vector<LineEvent> lines() const {
    std::vector<LineEvent> result;
    for (const auto &e : trace) {
      if (e.event == "line") result.push_back({e.t_ns, e.fields["text"]});
    }
    return result;
  }
  // How many console lines read exactly `text`.
  int count_lines(const std::string &text) const {
    // The whole text must match, leading tabs and spaces included.
    int n = 0;
    for (const auto &line : lines()) n += line.text == text ? 1 : 0;
    return n;
  }
};

inline std::vector<TraceEvent> parse_trace(const std::string &text) {
  std::vector<TraceEvent> events;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Throws on a line that is not valid JSON, a blank one included, rather than skipping it.
    auto object = nlohmann::json::parse(line);
    events.push_back({object["t_ns"].get<std::uint64_t>(), object["event"].get<std::string>(), object});
  }
  return events;
}

// Runs potlamp with `args`, a trace file, and the scenario text when one is given.
inline PotlampRun run_potlamp(std::vector<std::string> args, const std::string &scenario = "") {
  // Both files are removed when this function returns, so the trace has to be parsed before then.
  TempFile trace_file;
  TempFile scenario_file(scenario);
  args.push_back("--trace");
  args.push_back(trace_file.path());
  if (!scenario.empty()) {
    args.push_back("--scenario");
    args.push_back(scenario_file.path());
  }
  PotlampRun run;
  // Waits for the child to end, so the trace is read only once nothing more is written by it.
  run.program = run_program(POTLAMP_BIN, args);
  run.trace = parse_trace(trace_file.contents());
  return run;
}

// Keeps the full count, so nothing is rounded: 1500 gives "1500ns".
inline std::string ns_time(std::uint64_t t_ns) {
  return std::to_string(t_ns) + "ns";
}

}  // namespace potlamp::test
