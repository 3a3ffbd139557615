// The modal prompts the window asks the user, behind one interface so that
// tests can script the answers.
#pragma once

#include <QString>

class QWidget;
class TSaveDialog;

class TPrompts {
public:
  virtual ~TPrompts() = default;

  // A modal text prompt: Caption as title, Prompt above a one-line field that
  // starts out holding Default (all selected, at most 255 characters). Returns
  // the field's text on OK, Default unchanged on Cancel or close.
  virtual QString InputBox(const QString& Caption, const QString& Prompt, const QString& Default) = 0;

  // The save dialog of the MAC list ("Liste d'adresses mac", pattern mac.ini).
  // True with FileName set to the chosen full path; false when cancelled. The
  // dialog offers the last chosen name again.
  virtual bool ExecuteSaveDialog(QString& FileName) = 0;

  // A modal message box captioned "Vireloc" with a warning icon: something
  // the user asked for was done only in part (Message says what and why).
  virtual void Notice(const QString& Message) = 0;
};

// The real dialogs: the text prompt parented to Owner, and SaveDialog.
class TDialogPrompts final : public TPrompts {
public:
  TDialogPrompts(QWidget* Owner, TSaveDialog& SaveDialog);
  QString InputBox(const QString& Caption, const QString& Prompt, const QString& Default) override;
  bool ExecuteSaveDialog(QString& FileName) override;
  void Notice(const QString& Message) override;

private:
  QWidget* Owner;
  TSaveDialog& SaveDialog;
};
