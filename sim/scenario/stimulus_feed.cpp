#include "sim/scenario/stimulus_feed.h"

#include <algorithm>

#include "sim/scenario/anchors.h"

namespace potlamp::sim {
namespace {

// How far ahead of the run stimuli are scheduled. The board's own models schedule their events
// much less far ahead (a tick, a character), so a stimulus still acts before a model's event at
// the same instant, as when every stimulus was scheduled before the run.
constexpr Nanoseconds kLookahead = kSecond;
// The most stimuli scheduled in one go, however many share an instant.
constexpr std::size_t kBatch = 4096;

}  // namespace

StimulusFeed::StimulusFeed(const std::vector<Stimulus> &stimuli, Board &board)
    : stimuli_(stimuli), board_(board) {
  for (std::uint32_t i = 0; i < stimuli.size(); ++i) {
    const Stimulus &s = stimuli[i];
    if (s.anchor == kNoAnchor) timed_.push_back({s.at, !std::holds_alternative<RampStimulus>(s.action), i});
  }
  std::sort(timed_.begin(), timed_.end());
}

std::shared_ptr<StimulusFeed> StimulusFeed::start(const std::vector<Stimulus> &stimuli, Board &board) {
  auto feed = std::make_shared<StimulusFeed>(stimuli, board);
  feed->self_ = feed;
  feed->refill();
  return feed;
}

void StimulusFeed::add(std::uint32_t index, Nanoseconds at) {
  anchored_.push_back({at, !std::holds_alternative<RampStimulus>(stimuli_[index].action), index});
  std::push_heap(anchored_.begin(), anchored_.end(), std::greater<>{});
  if (at <= later_by(board_.now(), kLookahead)) {
    refill();  // due within the look-ahead: now, in order with what is due at that instant
  } else {
    wake_at(at - kLookahead);
  }
}

bool StimulusFeed::next(Due *due) const {
  const bool timed = next_timed_ < timed_.size();
  if (!timed && anchored_.empty()) return false;
  if (!timed || (!anchored_.empty() && anchored_.front() < timed_[next_timed_])) {
    *due = anchored_.front();
  } else {
    *due = timed_[next_timed_];
  }
  return true;
}

void StimulusFeed::take() {
  if (!anchored_.empty() && (next_timed_ == timed_.size() || anchored_.front() < timed_[next_timed_])) {
    std::pop_heap(anchored_.begin(), anchored_.end(), std::greater<>{});
    anchored_.pop_back();
  } else {
    ++next_timed_;
  }
}

void StimulusFeed::refill() {
  const Nanoseconds horizon = later_by(board_.now(), kLookahead);
  std::size_t fed = 0;
  Due due{};
  Nanoseconds last = board_.now();
  while (fed < kBatch && next(&due) && due.at <= horizon) {
    take();
    schedule_stimulus(stimuli_[due.index], due.at, board_);
    last = due.at;
    ++fed;
  }
  if (!next(&due)) return;
  // A full batch goes on where it stopped, once what it scheduled has acted; else the next
  // stimulus is scheduled a lookahead before it is due.
  wake_at(fed == kBatch ? last : due.at - kLookahead);
}

// A wake that comes earlier than one scheduled already is scheduled beside it: each refills,
// and a wake that finds nothing due schedules nothing.
void StimulusFeed::wake_at(Nanoseconds when) {
  when = std::max(when, board_.now());
  if (when >= wake_) return;
  wake_ = when;
  board_.at(when, [feed = self_.lock()] {
    if (feed->wake_ <= feed->board_.now()) feed->wake_ = kEndOfRun;
    feed->refill();
  });
}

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

}  // namespace potlamp::sim
