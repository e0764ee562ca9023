#include "device_model.h"

#include <algorithm>
#include <stdexcept>

namespace tavlo::sim {

namespace {

void putLe16(std::vector<std::uint8_t>& out, long long value) {
  const auto v = static_cast<std::uint16_t>(std::clamp<long long>(value, 0, 0xFFFF));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

DeviceModel::DeviceModel(TrackList tracks, DeviceClock clock) : tracks_(std::move(tracks)), clock_(std::move(clock)) {
  if (tracks_.empty() || tracks_.size() > kMaxTracks) throw std::invalid_argument("a device holds 1 to 255 tracks");
  for (const Track& track : tracks_)
    if (track.length <= std::chrono::milliseconds::zero())
      throw std::invalid_argument("a track must be longer than zero");
  lastUpdate_ = clock_();
  powerOn();
}

void DeviceModel::powerOn() {
  volume_ = kPowerOnVolume;
  mode_ = 0;
  error_ = false;
  playing_ = false;
  cue(startTrack_);
}

void DeviceModel::cue(std::size_t index) {
  current_ = index;
  remaining_ = currentLength();
}

void DeviceModel::advance() {
  const std::chrono::milliseconds now = clock_();
  std::chrono::milliseconds elapsed = now - lastUpdate_;
  lastUpdate_ = now;
  // Several tracks may have ended since the last look (short tracks in loop
  // or continue mode); each length is > 0, so this ends.
  while (playing_ && elapsed >= remaining_) {
    elapsed -= remaining_;
    endOfTrack();
  }
  if (playing_) remaining_ -= elapsed;
}

void DeviceModel::endOfTrack() {
  if (mode_ & status_bit::kLoop) {
    cue(current_);
  } else if (mode_ & status_bit::kContinue) {
    cue((current_ + 1) % tracks_.size());
  } else {
    playing_ = false;
    cue(current_);
  }
}

CommandOutcome DeviceModel::handle(const Command& command) {
  advance();
  if (!command.known) return {};

  const std::uint8_t arg = command.argument.value_or(0);
  auto reject = [this] {
    error_ = true;
    return CommandOutcome{{}, true};
  };

  switch (static_cast<CommandCode>(command.code)) {
    case CommandCode::StatusRequest:
      return {statusReply(), false};
    case CommandCode::TimeRequest:
      return {timeReply(), false};
    case CommandCode::NameRequest:
      return {nameReply(), false};

    case CommandCode::GoToTrack:
    case CommandCode::GoToTrackAndPlay:
      if (arg < 1 || arg > tracks_.size()) return reject();
      cue(arg - 1u);
      playing_ = command.code == static_cast<std::uint8_t>(CommandCode::GoToTrackAndPlay);
      break;
    case CommandCode::SetVolume:
      if (arg > kMaxVolume) return reject();
      volume_ = arg;
      break;
    case CommandCode::Play:
      playing_ = true;
      break;
    case CommandCode::Pause:
      playing_ = false;
      break;
    case CommandCode::Stop:
      playing_ = false;
      cue(current_);
      break;
    case CommandCode::NextTrack:
      cue((current_ + 1) % tracks_.size());
      playing_ = true;
      break;
    case CommandCode::SetMode:
      mode_ = arg & status_bit::kModeMask;
      break;
    case CommandCode::SetStartTrack:
      startTrack_ = current_;
      break;
    case CommandCode::Reset:
      powerOn();
      break;
  }
  error_ = false;
  return {};
}

std::uint8_t DeviceModel::statusByte() {
  advance();
  return static_cast<std::uint8_t>(mode_ | (error_ ? status_bit::kError : 0) | (playing_ ? status_bit::kPlaying : 0));
}

bool DeviceModel::playing() {
  advance();
  return playing_;
}

int DeviceModel::trackNumber() {
  advance();
  return static_cast<int>(current_) + 1;
}

std::chrono::milliseconds DeviceModel::remaining() {
  advance();
  return remaining_;
}

std::vector<std::uint8_t> DeviceModel::statusReply() {
  return {statusByte(), volume_, static_cast<std::uint8_t>(current_ + 1), static_cast<std::uint8_t>(tracks_.size())};
}

std::vector<std::uint8_t> DeviceModel::timeReply() {
  std::vector<std::uint8_t> reply;
  putLe16(reply, remaining_.count() / 10);
  putLe16(reply, std::chrono::duration_cast<std::chrono::seconds>(currentLength()).count());
  return reply;
}

std::vector<std::uint8_t> DeviceModel::nameReply() const {
  // Seven name bytes at most, so the reply always holds its terminating zero.
  std::vector<std::uint8_t> reply(kNameReplySize, 0);
  const std::string& name = tracks_[current_].name;
  std::copy_n(name.begin(), std::min(name.size(), kNameReplySize - 1), reply.begin());
  return reply;
}

}  // namespace tavlo::sim
