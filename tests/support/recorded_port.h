// A Qt test's port for each test function: a fresh recording, and the port
// library loaded while it is in force (the recording library, first on the
// loader path). Made in init(), ended after whatever uses the library.
#pragma once

#include <QTest>
#include <memory>
#include <optional>
#include <utility>

#include "port_library.h"
#include "support/recording.h"

namespace testing_support {

// Fails the running test when the library does not load.
inline void OpenRecordedPort(std::optional<Recording>& recording,
                             std::unique_ptr<channel::PortLibrary>& library) {
  recording.emplace();
  auto loaded = channel::PortLibrary::Load();
  QVERIFY2(loaded, loaded ? "" : loaded.error().c_str());
  library = std::move(*loaded);
}

}  // namespace testing_support
