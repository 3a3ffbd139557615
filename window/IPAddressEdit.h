// An address field: shows and edits one IPv4 address as four decimal octets
// and holds a valid address at all times. Typing that would make an octet
// above 255, a fifth group or any other character is refused; an unfinished
// text leaves the field holding its last complete address, and the text is
// put back to that address when editing ends.
#pragma once

#include "AddressText.h"

#include <QLineEdit>

class TIPAddressEdit final : public QLineEdit {
  Q_OBJECT
public:
  explicit TIPAddressEdit(vireloc::TIPv4 Start, QWidget* Parent = nullptr);

  vireloc::TIPv4 Address() const { return Held; }
  void SetAddress(vireloc::TIPv4 Value);
  // Takes a dotted quad as the new address at once; anything else is refused
  // (false) and the field keeps its address and text.
  bool SetAddressText(const QString& Text);

protected:
  void focusOutEvent(QFocusEvent* Event) override;

private:
  void TextEdited(const QString& Text);
  void RestoreText();
  vireloc::TIPv4 Held;
};
