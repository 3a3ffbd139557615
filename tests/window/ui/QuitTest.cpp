// Closing the window during a scan ends the process with code 0, without a
// crash or a hang, while scan threads still run.
#include <QProcess>

#include <gtest/gtest.h>

TEST(QuitDuringScan, ExitsWithCodeZero)
{
  QProcess Child;
#ifndef _WIN32
  // Windows: the child opens its window on Qt's default platform, the one the
  // program uses. Naming one there can only fail: this static Qt has no
  // offscreen platform, and a child without a console window then waits on
  // Qt's "no platform plugin" message box. Wine passes no QT_ variable of the
  // Unix environment on (WINEQT_QPA_PLATFORM sets it).
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  if (!Env.contains(QStringLiteral("QT_QPA_PLATFORM")))
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  Child.setProcessEnvironment(Env);
#endif
  Child.setProcessChannelMode(QProcess::ForwardedChannels);
  for (int Run = 0; Run < 3; ++Run) {
    Child.start(QStringLiteral(VIRELOC_QUIT_DURING_SCAN), {});
    ASSERT_TRUE(Child.waitForStarted());
    ASSERT_TRUE(Child.waitForFinished(60000)) << "hang";
    EXPECT_EQ(Child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Child.exitCode(), 0);
  }
}
