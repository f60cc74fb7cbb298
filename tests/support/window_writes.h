// The writes a window test reads back from the recording port library, in a
// form QTest can compare and print.
#pragma once

#include <QList>
#include <QString>
#include <QTest>

#include "recording/recording_file.h"

namespace testing_support {

struct Write {
  int address = 0;
  int byte = 0;
  friend bool operator==(const Write&, const Write&) = default;
};
using Writes = QList<Write>;

// Found by QTest through argument-dependent lookup.
inline char* toString(const Write& w) {
  return QTest::toString(QStringLiteral("(%1, %2)").arg(w.address).arg(w.byte));
}

// The writes recorded in `record` so far, in order.
inline Writes RecordedWrites(const QString& record) {
  Writes writes;
  for (const portio::RecordedWrite& w : portio::ReadRecording(record.toStdString())) {
    writes.append({w.address, w.byte});
  }
  return writes;
}

}  // namespace testing_support
