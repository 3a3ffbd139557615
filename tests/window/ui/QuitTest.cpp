// Closing the window during a scan ends the process with code 0, without a
// crash or a hang, while scan threads still run.
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

TEST(QuitDuringScan, ExitsWithCodeZero)
{
  QProcess Child;
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert("QT_QPA_PLATFORM", QGuiApplication::platformName()); // this test's own: offscreen, or minimal on Windows
  Child.setProcessEnvironment(Env);
  Child.setProcessChannelMode(QProcess::ForwardedChannels);
  for (int Run = 0; Run < 3; ++Run) {
    Child.start(QStringLiteral(VIRELOC_QUIT_DURING_SCAN), {});
    ASSERT_TRUE(Child.waitForStarted());
    ASSERT_TRUE(Child.waitForFinished(60000)) << "hang";
    EXPECT_EQ(Child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Child.exitCode(), 0);
  }
}
