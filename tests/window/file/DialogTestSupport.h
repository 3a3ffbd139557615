// The dialog tests' application and the user's hand on a modal dialog.
#pragma once

#include "VirelocApplication.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <functional>

namespace dialogtest {

// The process's application object (Qt's texts in French), created on first
// use, with HOME and XDG_CONFIG_HOME set first to fresh folders of the test's
// own (Home() and Config()), which hold a Documents folder and nothing else.
TVirelocApplication& App();
QString Home();
QString Config();

// Runs Act on the modal dialog that the next call opens, once it is shown. A
// dialog that Act leaves open (a failed assertion) is cancelled so that the
// test goes on.
inline void WhenModal(std::function<void(QWidget*)> Act)
{
  QTimer::singleShot(0, [Act] {
    QWidget* Modal = QApplication::activeModalWidget();
    if (!Modal) {
      WhenModal(Act);
      return;
    }
    Act(Modal);
    if (auto* Dialog = qobject_cast<QDialog*>(Modal); Dialog && Dialog->isVisible())
      Dialog->reject();
  });
}

} // namespace dialogtest
