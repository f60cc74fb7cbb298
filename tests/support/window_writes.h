// The writes a window test reads back from the recording port library, in a
// form QTest can compare and print. A window test makes a Recording for each
// test function (init), and ends it after the window (cleanup).
#pragma once

#include <QList>
#include <QString>
#include <QTest>

#include "support/recording.h"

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

// The writes that `recording` holds so far, in order.
inline Writes RecordedWrites(const Recording& recording) {
  Writes writes;
  for (const RecordedWrite& w : recording.Writes()) {
    writes.append({w.address, w.byte});
  }
  return writes;
}

}  // namespace testing_support
