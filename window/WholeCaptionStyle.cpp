#include "WholeCaptionStyle.h"

#include <QApplication>
#include <QStyleFactory>

// Not QProxyStyle's default base, which is the platform's desktop style: the
// application may have chosen another one (Fusion in the tests).
TWholeCaptionStyle::TWholeCaptionStyle(QObject* Parent)
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
{
  setParent(Parent);
}

void TWholeCaptionStyle::drawItemText(QPainter* Painter, const QRect& Rect, int Flags, const QPalette& Palette,
                                      bool Enabled, const QString& Text, QPalette::ColorRole TextRole) const
{
  QProxyStyle::drawItemText(Painter, Rect, Flags | Qt::TextDontClip, Palette, Enabled, Text, TextRole);
}
