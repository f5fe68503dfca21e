/*
 * Decides from three environment variables whether a screen is named, and, while a guard lives,
 * routes Qt's messages through a handler that turns a fatal one into a printed line and an exit.
 */
#include "platform/qt/DisplayCheck.h"

#include <QtGlobal>

#include <cstdlib>
#include <iostream>
#include <utility>

namespace quibnet {
namespace {

bool environmentSet(const char* name) {
    // Read at start, before any thread exists.
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    // A variable set to an empty string counts as not set.
    return value != nullptr && *value != '\0';
}

std::string guardLine;
QtMessageHandler previousHandler = nullptr;

void onQtMessageWhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::cerr << guardLine << '\n' << std::flush;
        // Ends at once, running no exit handlers or static destructors.
        std::_Exit(EXIT_FAILURE);
    }
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    }
}

}  // namespace

bool displayNamed() {
    return environmentSet("DISPLAY") || environmentSet("WAYLAND_DISPLAY") || environmentSet("QT_QPA_PLATFORM");
}

NoDisplayGuard::NoDisplayGuard(std::string line) {
    // Stored before the handler goes in, which may need it from then on.
    guardLine = std::move(line);
    previousHandler = qInstallMessageHandler(onQtMessageWhileStarting);
}

NoDisplayGuard::~NoDisplayGuard() {
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}

}  // namespace quibnet
