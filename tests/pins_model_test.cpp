// The pins window's model without a window: the levels it reads, the one
// line a flip changes, the log of changes, the failure and its retry, and
// that nothing is read while the window is not shown. The recording port
// library stands in for the port (the port's bytes are lines appended to
// its record, as another program's writes would be); the simulated one in
// the last case.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

#include "change_log.h"
#include "port_lines.h"
#include "port_watch.h"
#include "support/recorded_port.h"
#include "support/recording.h"
#include "support/scoped_environment.h"
#include "support/window_writes.h"

using pins::ChangeLog;
using pins::Level;
using pins::LineChange;
using pins::PortWatch;
using testing_support::Write;
using testing_support::Writes;

Q_DECLARE_METATYPE(pins::Level)

namespace {

constexpr std::uint16_t kBase = 0x378;

QList<Level> Levels(const PortWatch& watch) {
  QList<Level> levels;
  for (int line = 0; line < PortWatch::kLineCount; ++line) {
    levels.append(watch.LevelOf(line));
  }
  return levels;
}

// The levels of the thirteen lines for a data and a status byte, written
// out by hand: d0..d7, ack, busy, paperout, select, error.
QList<Level> Expected(const char* highs) {
  QList<Level> levels;
  for (const char* k = highs; *k != '\0'; ++k) {
    levels.append(*k == '1' ? Level::High : Level::Low);
  }
  return levels;
}

}  // namespace

class PinsModelTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { testing_support::OpenRecordedPort(recording_, library_); }
  void cleanup() {
    library_.reset();
    recording_.reset();
  }

  void levelsOfEveryLine_data() {
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<Level>>("levels");
    // BUSY is the register's bit 7 turned round: 0x80 is busy low.
    QTest::newRow("all low but busy") << 0x00 << 0x00 << Expected("0000000001000");
    QTest::newRow("busy low") << 0x00 << 0x80 << Expected("0000000000000");
    QTest::newRow("idle printer") << 0xA5 << 0xD8 << Expected("1010010110011");
    QTest::newRow("ack only") << 0xFF << 0xC0 << Expected("1111111110000");
    QTest::newRow("paperout, select, error") << 0x01 << 0xB8 << Expected("1000000000111");
  }
  void levelsOfEveryLine() {
    QFETCH(int, data);
    QFETCH(int, status);
    QFETCH(QList<Level>, levels);
    recording_->Put(kBase, data);
    recording_->Put(kBase + 1, status);
    PortWatch watch(*library_, kBase);
    QCOMPARE(Levels(watch), QList<Level>(PortWatch::kLineCount, Level::Unknown));
    watch.SetActive(true);  // reads at once
    QCOMPARE(Levels(watch), levels);
  }

  // Each read is one PortRead of the data register and one of the status
  // register; none while inactive, at once when active again. Nothing is
  // written by reading.
  void readsOnlyWhileActive() {
    QTemporaryDir folder;
    const QString reads = folder.filePath(QStringLiteral("reads"));
    testing_support::ScopedEnvironment record_reads("PORTIO_READS", reads.toUtf8().constData());
    PortWatch watch(*library_, kBase);
    QTest::qWait(50);
    QCOMPARE(testing_support::LinesIn(reads.toStdString()), 0);
    watch.SetActive(true);
    QCOMPARE(testing_support::LinesIn(reads.toStdString()), 2);
    QTRY_VERIFY_WITH_TIMEOUT(testing_support::LinesIn(reads.toStdString()) >= 10, 2000);
    watch.SetActive(false);
    const int stopped = testing_support::LinesIn(reads.toStdString());
    QCOMPARE(stopped % 2, 0);
    QTest::qWait(100);
    QCOMPARE(testing_support::LinesIn(reads.toStdString()), stopped);
    watch.SetActive(true);
    QCOMPARE(testing_support::LinesIn(reads.toStdString()), stopped + 2);
    watch.SetActive(false);
    std::ifstream in(reads.toStdString());
    int address = 0;
    int byte = 0;
    long long ns = 0;
    for (int k = 0; in >> address >> byte >> ns; ++k) {
      QCOMPARE(address, kBase + k % 2);
    }
    QCOMPARE(testing_support::RecordedWrites(*recording_), Writes{});
  }

  // A signal only for a change, with just the lines that changed.
  void signalsOnlyChanges() {
    recording_->Put(kBase, 0x00);
    recording_->Put(kBase + 1, 0x80);
    PortWatch watch(*library_, kBase);
    QSignalSpy changed(&watch, &PortWatch::levelsChanged);
    watch.SetActive(true);
    QCOMPARE(changed.count(), 1);  // from unknown
    QCOMPARE(changed.takeFirst().at(0).value<QList<LineChange>>().size(), PortWatch::kLineCount);
    QTest::qWait(100);
    QCOMPARE(changed.count(), 0);
    recording_->Put(kBase + 1, 0x80 | 0x40 | 0x08);  // ack and error high
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 1000);
    const QList<LineChange> changes = changed.takeFirst().at(0).value<QList<LineChange>>();
    QCOMPARE(changes,
             (QList<LineChange>{{8, Level::High, Level::Low}, {12, Level::High, Level::Low}}));
    QTest::qWait(50);
    QCOMPARE(changed.count(), 0);
  }

  // A flip changes its one bit through PortChange, from the register's
  // present byte: another program's lines keep what it wrote.
  void flipChangesOneLine() {
    recording_->Put(kBase, 0x05);
    PortWatch watch(*library_, kBase);
    watch.Flip(1);  // unknown yet: nothing is written
    QCOMPARE(testing_support::RecordedWrites(*recording_), (Writes{{kBase, 0x05}}));
    watch.SetActive(true);
    watch.Flip(1);  // d1 low to high
    QCOMPARE(watch.LevelOf(1), Level::High);
    watch.Flip(0);  // d0 high to low
    QCOMPARE(watch.LevelOf(0), Level::Low);
    watch.SetActive(false);
    recording_->Put(kBase, 0x86);  // another program sets d7
    watch.Flip(3);                 // d3, seen low, goes high: d7 stays
    watch.Flip(8);                 // ack is an input: nothing
    QCOMPARE(
        testing_support::RecordedWrites(*recording_),
        (Writes{{kBase, 0x05}, {kBase, 0x07}, {kBase, 0x06}, {kBase, 0x86}, {kBase, 0x86 | 0x08}}));
    QCOMPARE(watch.LevelOf(7), Level::High);
  }

  // A failure: the library's sentence, every level unknown, no writes, a
  // retry a second later that recovers by itself.
  void failureThenRetry() {
    recording_->Put(kBase, 0x01);
    PortWatch watch(*library_, kBase);
    QSignalSpy failures(&watch, &PortWatch::failureChanged);
    watch.SetActive(true);
    QCOMPARE(watch.LevelOf(0), Level::High);
    {
      testing_support::ScopedEnvironment fail("PORTIO_FAIL", "The port is busy.");
      QTRY_COMPARE_WITH_TIMEOUT(watch.failure(), QStringLiteral("The port is busy."), 1000);
      QCOMPARE(Levels(watch), QList<Level>(PortWatch::kLineCount, Level::Unknown));
      watch.Flip(0);  // unknown: nothing is written
    }
    QElapsedTimer since;
    since.start();
    QTest::qWait(400);
    QCOMPARE(watch.failure(), QStringLiteral("The port is busy."));  // no retry yet
    QTRY_VERIFY_WITH_TIMEOUT(watch.failure().isEmpty(), 2000);
    QVERIFY(since.elapsed() >= 500);
    QCOMPARE(watch.LevelOf(0), Level::High);
    QCOMPARE(failures.count(), 2);
    QCOMPARE(failures.at(0).at(0).toString(), QStringLiteral("The port is busy."));
    QCOMPARE(failures.at(1).at(0).toString(), QString());
    QCOMPARE(testing_support::RecordedWrites(*recording_), (Writes{{kBase, 0x01}}));
  }

  // A failed flip is the failure too; the retry reads and writes nothing.
  void failedFlipIsAFailure() {
    PortWatch watch(*library_, kBase);
    watch.SetActive(true);
    {
      testing_support::ScopedEnvironment fail("PORTIO_FAIL", "No rights.");
      watch.Flip(3);
    }
    QCOMPARE(watch.failure(), QStringLiteral("No rights."));
    QTRY_VERIFY_WITH_TIMEOUT(watch.failure().isEmpty(), 2000);
    QCOMPARE(testing_support::RecordedWrites(*recording_), Writes{});
  }

  void logRows() {
    ChangeLog log;
    const QTime at(14, 3, 7, 412);
    log.Add({{8, Level::Low, Level::High}, {0, Level::High, Level::Unknown}}, at);
    QCOMPARE(log.rowCount(), 1);
    QCOMPARE(log.index(0).data().toString(), QStringLiteral("14:03:07.412  pin 10  ack  low"));
    log.Add({{9, Level::Low, Level::High}, {12, Level::High, Level::Low}}, at.addMSecs(5));
    const QStringList rows{log.index(0).data().toString(), log.index(1).data().toString(),
                           log.index(2).data().toString()};
    QCOMPARE(rows, (QStringList{QStringLiteral("14:03:07.417  pin 11  busy  low"),
                                QStringLiteral("14:03:07.417  pin 15  error  high"),
                                QStringLiteral("14:03:07.412  pin 10  ack  low")}));
    log.Add({{0, Level::Unknown, Level::High}}, at);  // a failure: no row
    QCOMPARE(log.rowCount(), 3);
  }

  void logKeepsTheNewestThousand() {
    ChangeLog log;
    QTime at(9, 0, 0, 0);
    for (int k = 0; k < ChangeLog::kMaxRows + 5; ++k) {
      log.Add(
          {{k % 8, k % 2 == 0 ? Level::High : Level::Low, k % 2 == 0 ? Level::Low : Level::High}},
          at.addMSecs(k));
    }
    QCOMPARE(log.rowCount(), ChangeLog::kMaxRows);
    QVERIFY(log.index(0).data().toString().startsWith(QStringLiteral("09:00:01.004  ")));
    QVERIFY(log.index(ChangeLog::kMaxRows - 1)
                .data()
                .toString()
                .startsWith(QStringLiteral("09:00:00.005  ")));
  }

  // The watch's changes reach the log as rows, through the simulated
  // library, whose file is the port's memory.
  void simulatedPort() {
    QTemporaryDir folder;
    const QString port = folder.filePath(QStringLiteral("port"));
    testing_support::ScopedEnvironment simulated("PORTIO_SIMULATED", port.toUtf8().constData());
    auto loaded = channel::PortLibrary::Load(VELMORA_SIMULATED_PORT_LIBRARY);
    QVERIFY2(loaded, loaded ? "" : loaded.error().c_str());
    {
      std::ofstream out(port.toStdString());
      out << "379 D8\n";  // an idle printer
    }
    PortWatch watch(**loaded, kBase);
    ChangeLog log;
    connect(&watch, &PortWatch::levelsChanged, &log, &ChangeLog::Add);
    watch.SetActive(true);
    QCOMPARE(Levels(watch), Expected("0000000010011"));
    {
      std::ofstream out(port.toStdString(), std::ios::app);
      out << "379 98\n";  // ack low
    }
    QTRY_COMPARE_WITH_TIMEOUT(log.rowCount(), 1, 1000);
    QVERIFY(log.index(0).data().toString().endsWith(QStringLiteral("  pin 10  ack  low")));
    watch.Flip(4);
    QCOMPARE(log.rowCount(), 2);
    QVERIFY(log.index(0).data().toString().endsWith(QStringLiteral("  pin 6  d4  high")));
    watch.SetActive(false);
    std::ifstream in(port.toStdString());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QCOMPARE(QString::fromStdString(text), QStringLiteral("379 D8\n379 98\n378 10\n"));
  }

 private:
  std::optional<testing_support::Recording> recording_;
  std::unique_ptr<channel::PortLibrary> library_;
};

QTEST_GUILESS_MAIN(PinsModelTest)
#include "pins_model_test.moc"
