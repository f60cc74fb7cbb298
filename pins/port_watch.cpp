#include "port_watch.h"

#include <chrono>

namespace pins {

QString LevelName(Level level) {
  switch (level) {
    case Level::High:
      return QStringLiteral("high");
    case Level::Low:
      return QStringLiteral("low");
    case Level::Unknown:
      break;
  }
  return QStringLiteral("unknown");
}

QString LineName(const channel::Line& line) {
  return QLatin1String(line.name.data(), static_cast<qsizetype>(line.name.size()));
}

PortWatch::PortWatch(const channel::PortLibrary& library, std::uint16_t base, QObject* parent)
    : QObject(parent), library_(library), base_(base) {
  qRegisterMetaType<pins::LineChange>();
  retry_timer_.setInterval(kRetryIntervalMs);
  connect(&retry_timer_, &QTimer::timeout, this, &PortWatch::ReadNow);
}

void PortWatch::SetActive(bool active) {
  if (active == active_) {
    return;
  }
  active_ = active;
  if (active_) {
    ReadNow();
  } else {
    StopReading();
    retry_timer_.stop();
  }
}

Level PortWatch::LevelOf(int line) const {
  const channel::Line& which = channel::kLines[static_cast<std::size_t>(line)];
  const std::optional<std::uint8_t>& byte = which.reg == channel::Register::Data ? data_ : status_;
  if (!byte) {
    return Level::Unknown;
  }
  return channel::LevelOf(which, *byte) != 0 ? Level::High : Level::Low;
}

bool PortWatch::IsFlippable(int line) {
  return line >= 0 && line < kLineCount &&
         channel::kLines[static_cast<std::size_t>(line)].reg == channel::Register::Data;
}

void PortWatch::Flip(int line) {
  const Level level = IsFlippable(line) ? LevelOf(line) : Level::Unknown;
  if (level == Level::Unknown) {
    return;
  }
  const auto bit =
      static_cast<std::uint8_t>(1U << channel::kLines[static_cast<std::size_t>(line)].bit);
  const std::uint8_t clear = level == Level::High ? bit : 0;
  const std::uint8_t set = level == Level::High ? 0 : bit;
  const velmora::Result<std::uint8_t> written =
      library_.Change(channel::AddressOf(channel::Register::Data, base_), clear, set);
  if (!written) {
    Fail(written.error());
    return;
  }
  Take(*written, status_);
}

void PortWatch::ReadNow() {
  const velmora::Result<std::uint8_t> data =
      library_.Read(channel::AddressOf(channel::Register::Data, base_));
  if (!data) {
    Fail(data.error());
    return;
  }
  const velmora::Result<std::uint8_t> status =
      library_.Read(channel::AddressOf(channel::Register::Status, base_));
  if (!status) {
    Fail(status.error());
    return;
  }
  Take(*data, *status);
  if (!failure_.isEmpty()) {
    failure_.clear();
    emit failureChanged(failure_);
  }
  Schedule();
}

void PortWatch::Fail(const std::string& sentence) {
  const QString text = QString::fromStdString(sentence);
  Take(std::nullopt, std::nullopt);
  if (text != failure_) {
    failure_ = text;
    emit failureChanged(failure_);
  }
  Schedule();
}

void PortWatch::Schedule() {
  const bool failed = !failure_.isEmpty();
  if (!active_) {
    return;
  }
  if (failed && !retry_timer_.isActive()) {
    StopReading();
    retry_timer_.start();
  } else if (!failed && !reading_.joinable()) {
    retry_timer_.stop();
    StartReading();
  }
}

void PortWatch::StartReading() {
  reading_ = std::jthread([this, data = data_.value_or(0), status = status_.value_or(0)](
                              std::stop_token stop) { ReadEvery(stop, data, status); });
}

void PortWatch::StopReading() {
  if (reading_.joinable()) {
    reading_.request_stop();
    reading_.join();
    reading_ = std::jthread();
  }
}

void PortWatch::ReadEvery(std::stop_token stop, std::uint8_t data, std::uint8_t status) {
  const std::uint16_t data_address = channel::AddressOf(channel::Register::Data, base_);
  const std::uint16_t status_address = channel::AddressOf(channel::Register::Status, base_);
  auto deadline = std::chrono::steady_clock::now();
  for (;;) {
    deadline += std::chrono::milliseconds(kReadIntervalMs);
    {
      std::unique_lock lock(reading_mutex_);
      reading_stop_.wait_until(lock, stop, deadline, [] { return false; });
    }
    if (stop.stop_requested()) {
      return;
    }
    const velmora::Result<std::uint8_t> now_data = library_.Read(data_address);
    velmora::Result<std::uint8_t> now_status = velmora::Error{std::string()};
    if (now_data) {
      now_status = library_.Read(status_address);
    }
    if (!now_data || !now_status) {
      // The event loop's read finds the failure again and takes over with
      // its retries; this thread ends here.
      QMetaObject::invokeMethod(
          this,
          [this] {
            // Not after a stop: a hidden window reads nothing.
            if (reading_.joinable()) {
              StopReading();
              ReadNow();
            }
          },
          Qt::QueuedConnection);
      return;
    }
    if (*now_data != data || *now_status != status) {
      data = *now_data;
      status = *now_status;
      QMetaObject::invokeMethod(
          this,
          [this, data, status] {
            // Not a read of before a stop or a failure.
            if (reading_.joinable()) {
              Take(data, status);
            }
          },
          Qt::QueuedConnection);
    }
  }
}

void PortWatch::Take(std::optional<std::uint8_t> data, std::optional<std::uint8_t> status) {
  if (data == data_ && status == status_) {
    return;
  }
  std::array<Level, kLineCount> was{};
  for (int line = 0; line < kLineCount; ++line) {
    was[static_cast<std::size_t>(line)] = LevelOf(line);
  }
  data_ = data;
  status_ = status;
  QList<LineChange> changes;
  for (int line = 0; line < kLineCount; ++line) {
    const Level level = LevelOf(line);
    if (level != was[static_cast<std::size_t>(line)]) {
      changes.append(LineChange{line, level, was[static_cast<std::size_t>(line)]});
    }
  }
  if (!changes.isEmpty()) {
    emit levelsChanged(changes, QTime::currentTime());
  }
}

}  // namespace pins
