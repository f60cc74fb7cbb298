#include "font_database_warmup.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>

namespace desktop {

FontDatabaseWarmup::FontDatabaseWarmup()
    : HelperThread([] {
        (void)QFontDatabase::families();
        // Loading the application's font here fills the shared list of its
        // fall-back families; the loaded face itself stays with this thread.
        (void)QFontMetrics(QGuiApplication::font()).height();
      }) {}

}  // namespace desktop
