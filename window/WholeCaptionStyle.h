// The application's style, but a caption is never clipped to the room the
// style leaves it: the Windows style keeps 2 px of frame on each side of a
// button, so a 17 px button gives its text 13 px, and the font's last row,
// where the mnemonic's underline lies, was cut off. Place, font and colours
// stay the style's; only text that does not fit is drawn whole instead of cut
// (the widget still bounds it).
#pragma once

#include <QProxyStyle>

class TWholeCaptionStyle final : public QProxyStyle {
public:
  // A new instance of the application's current style, owned by this one.
  explicit TWholeCaptionStyle(QObject* Parent);

  void drawItemText(QPainter* Painter, const QRect& Rect, int Flags, const QPalette& Palette, bool Enabled,
                    const QString& Text, QPalette::ColorRole TextRole) const override;
};
