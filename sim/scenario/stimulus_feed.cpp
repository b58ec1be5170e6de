#include "sim/scenario/stimulus_feed.h"

#include <algorithm>
#include <memory>
#include <tuple>

#include "sim/scenario/anchors.h"

namespace potlamp::sim {
namespace {

// How far ahead of the run stimuli are scheduled. The board's own models schedule their events
// much less far ahead (a tick, a character), so a stimulus still acts before a model's event at
// the same instant, as when every stimulus was scheduled before the run.
constexpr Nanoseconds kLookahead = kSecond;
// The most stimuli scheduled in one go, however many share an instant.
constexpr std::size_t kBatch = 4096;

struct Feed {
  const std::vector<Stimulus> *stimuli;
  std::vector<std::uint32_t> order;  // by time; at one instant ramps first, then file order
  std::size_t next = 0;
  Board *board;
};

void refill(const std::shared_ptr<Feed> &feed, Nanoseconds now) {
  const std::vector<Stimulus> &stimuli = *feed->stimuli;
  const Nanoseconds horizon = later_by(now, kLookahead);
  std::size_t fed = 0;
  while (feed->next < feed->order.size() && fed < kBatch) {
    const Stimulus &s = stimuli[feed->order[feed->next]];
    if (s.at > horizon) break;
    schedule_stimulus(s, s.at, *feed->board);
    ++feed->next;
    ++fed;
  }
  if (feed->next == feed->order.size()) return;
  // A full batch goes on where it stopped, once what it scheduled has acted; else the next
  // stimulus is scheduled a lookahead before it is due.
  const Nanoseconds next_at = stimuli[feed->order[feed->next]].at;
  const Nanoseconds when = fed == kBatch ? stimuli[feed->order[feed->next - 1]].at : next_at - kLookahead;
  feed->board->at(when, [feed] { refill(feed, feed->board->now()); });
}

}  // namespace

void schedule_stimulus(const Stimulus &stimulus, Nanoseconds at, Board &board) {
  if (const auto *ramp = std::get_if<RampStimulus>(&stimulus.action)) {
    apply_ramp(*ramp, at, board);
  } else if (const auto *pot = std::get_if<PotStimulus>(&stimulus.action)) {
    const PotValue value = pot->value;
    board.at(at, [value, &board] { apply_pot(value, board); });
  } else if (const auto *press = std::get_if<PressStimulus>(&stimulus.action)) {
    board.press(at, press->hold, bounce_of(*press));
  } else if (const auto *pin = std::get_if<PinStimulus>(&stimulus.action)) {
    const PinDrive drive = pin->drive;
    board.at(at, [drive, &board] { board.drive_button(drive); });
  } else if (const auto *serial = std::get_if<SerialStimulus>(&stimulus.action)) {
    const std::uint8_t byte = serial->byte;
    board.at(at, [byte, &board] { board.uart_receive(byte); });
  }
}

Nanoseconds last_effect(const Stimulus &stimulus, Nanoseconds at) {
  if (const auto *ramp = std::get_if<RampStimulus>(&stimulus.action)) return later_by(at, ramp->duration);
  if (const auto *press = std::get_if<PressStimulus>(&stimulus.action)) {
    const Bounce bounce = bounce_of(*press);
    const unsigned __int128 longest =
        press->hold + static_cast<unsigned __int128>(2) * bounce.pulses * bounce.max_ns;
    return longest > kEndOfRun - at ? kEndOfRun : at + static_cast<Nanoseconds>(longest);
  }
  return at;
}

void feed_stimuli(const std::vector<Stimulus> &stimuli, Board &board) {
  if (stimuli.empty()) return;
  auto feed = std::make_shared<Feed>();
  feed->stimuli = &stimuli;
  feed->board = &board;
  for (std::uint32_t i = 0; i < stimuli.size(); ++i) {
    if (stimuli[i].anchor == kNoAnchor) feed->order.push_back(i);
  }
  const auto key = [&stimuli](std::uint32_t i) {
    return std::tuple(stimuli[i].at, !std::holds_alternative<RampStimulus>(stimuli[i].action), i);
  };
  std::sort(feed->order.begin(), feed->order.end(),
            [&key](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  refill(feed, board.now());
}

}  // namespace potlamp::sim
