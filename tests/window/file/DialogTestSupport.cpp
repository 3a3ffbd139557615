#include "DialogTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace dialogtest {

namespace {

QTemporaryDir& Root()
{
  static QTemporaryDir Dir; // removed when the process ends
  return Dir;
}

} // namespace

QString Home() { return Root().filePath(QStringLiteral("home")); }
QString Config() { return Root().filePath(QStringLiteral("home/.config")); }

TVirelocApplication& App()
{
  static int Argc = 1;
  static char Name[] = "vireloc-dialog-tests";
  static char* Argv[] = {Name, nullptr};
  static TVirelocApplication* const Instance = [] { // lives until the process ends
    QDir().mkpath(Config());
    QDir().mkpath(Home() + QStringLiteral("/Documents"));
    qputenv("HOME", QFile::encodeName(Home()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config()));
    return new TVirelocApplication(Argc, Argv);
  }();
  return *Instance;
}

} // namespace dialogtest

// fontconfig keeps its configuration for the life of the process: not a leak
// of ours, but LeakSanitizer reports it.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
