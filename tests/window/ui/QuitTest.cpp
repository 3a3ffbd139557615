// Closing the window during a scan ends the process with code 0, without a
// crash or a hang, while scan threads still run.
#include <QProcess>

#include <gtest/gtest.h>

TEST(QuitDuringScan, ExitsWithCodeZero)
{
  QProcess Child;
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  if (!Env.contains(QStringLiteral("QT_QPA_PLATFORM"))) // this test's own where set (minimal on Windows)
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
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
