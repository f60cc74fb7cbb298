// The port's thirteen lines as the pins window shows them: the data and
// status registers read every 10 ms, one PortRead each, while the window is
// shown, and not at all while it is not. The reads every 10 ms are made on a
// thread of their own, which sleeps to absolute deadlines and wakes the
// event loop only when a level or the port's answer changed: a wake-up of
// the toolkit's event loop costs as much again as the reads. It writes only
// when asked to flip a data line, and then that one line.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTime>
#include <QTimer>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "port_library.h"
#include "port_lines.h"

namespace pins {

enum class Level { Unknown, Low, High };

// "high", "low" or "unknown".
QString LevelName(Level level);

// velmoractl's name of `line`: "d0", "ack", "paperout".
QString LineName(const channel::Line& line);

// One line whose level a read (or a flip) found changed; `line` is its
// index in channel::kLines.
struct LineChange {
  int line = 0;
  Level level = Level::Unknown;
  Level was = Level::Unknown;
  friend bool operator==(const LineChange&, const LineChange&) = default;
};

class PortWatch : public QObject {
  Q_OBJECT

 public:
  static constexpr int kReadIntervalMs = 10;
  static constexpr int kRetryIntervalMs = 1000;
  static constexpr int kLineCount = static_cast<int>(channel::kLines.size());

  // Reads the port at `base` through `library`, which outlives it. Nothing
  // is read before SetActive(true).
  PortWatch(const channel::PortLibrary& library, std::uint16_t base, QObject* parent = nullptr);

  std::uint16_t base() const { return base_; }

  // Active: reads at once, then every kReadIntervalMs (after a failure every
  // kRetryIntervalMs until a read succeeds). Inactive: reads nothing.
  void SetActive(bool active);
  bool active() const { return active_; }

  // The level of channel::kLines[line]; Unknown before the first read and
  // while the port fails.
  Level LevelOf(int line) const;

  // The library's sentence of the last failed access; empty while the
  // reads go through.
  const QString& failure() const { return failure_; }

  // Whether channel::kLines[line] is an output that Flip may change.
  static bool IsFlippable(int line);

  // Turns data line `line` round through one PortChange that clears or sets
  // its bit alone, so that the other lines keep whatever level they have in
  // the port. Nothing is written where the line's level is unknown.
  void Flip(int line);

 signals:
  // After each read or flip that changed a level, every changed line, in
  // pin order, with the local time the change was taken in.
  void levelsChanged(const QList<pins::LineChange>& changes, const QTime& at);
  // The failure's sentence as it comes or changes, and empty once the port
  // is read again.
  void failureChanged(const QString& sentence);

 private:
  void ReadNow();
  void Fail(const std::string& sentence);
  void Take(std::optional<std::uint8_t> data, std::optional<std::uint8_t> status);
  void Schedule();
  void StartReading();
  void StopReading();
  // The reading thread's loop: reads every kReadIntervalMs from the last
  // values the event loop took, and hands it what differs.
  void ReadEvery(std::stop_token stop, std::uint8_t data, std::uint8_t status);

  const channel::PortLibrary& library_;
  std::uint16_t base_;
  bool active_ = false;
  std::optional<std::uint8_t> data_;
  std::optional<std::uint8_t> status_;
  QString failure_;
  QTimer retry_timer_;
  std::mutex reading_mutex_;
  std::condition_variable_any reading_stop_;
  // Last: stopped and joined before the rest goes.
  std::jthread reading_;
};

}  // namespace pins

Q_DECLARE_METATYPE(pins::LineChange)
