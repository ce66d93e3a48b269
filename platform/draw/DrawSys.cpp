/*
 * Starts a Qt GUI application when the process has none and keeps it in a function-local static,
 * so stopping ends that one and leaves a foreign one alone.
 */
#include "platform/draw/DrawSys.h"

#include <QGuiApplication>

#include <cstdlib>
#include <memory>

namespace velmor {
namespace {

std::unique_ptr<QGuiApplication>& OwnApp()
{
    static std::unique_ptr<QGuiApplication> app;
    return app;
}

}  // namespace

bool DrawSys_Start()
{
    if (QCoreApplication::instance()) return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    // Static because QGuiApplication refers to argc and argv all its life.
    static int argc = 1;
    static char name[] = "velmor";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    OwnApp() = std::make_unique<QGuiApplication>(argc, argv);
    return true;
}

void DrawSys_Stop() { OwnApp().reset(); }

}  // namespace velmor
