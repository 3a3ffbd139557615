#include "ArpServingTip.h"

#include "TextForms.h"

#include <QEvent>
#include <QWidget>

using vireloc::platform::EArpServing;

namespace {

// Where the package puts the ARP helper (set when the build is configured).
constexpr const char* HelperPath = VIRELOC_ARP_HELPER_PATH;

} // namespace

QString ArpServingToolTip(EArpServing Serving)
{
  static constexpr vireloc::platform::TArpServingVoice Window{"Vireloc", "Vireloc", "une autre fenêtre de Vireloc",
                                                              "toutes"};
  switch (Serving) {
  case EArpServing::NotChosen:
    return QStringLiteral("ARP : le mécanisme est choisi au premier scan (le programme auxiliaire vireloc-arp-helper "
                          "s'il est installé avec sa capacité, sinon la table de voisinage du noyau, plus lente).");
  case EArpServing::NeighbourTableHelperBusy:
    return Utf8Text(ArpServingText(Serving, HelperPath, Window)) +
           QStringLiteral("\nRelancez Vireloc une fois l'autre fenêtre fermée pour le chemin rapide.");
  default:
    return Utf8Text(ArpServingText(Serving, HelperPath, Window));
  }
}

TArpServingTip::TArpServingTip(QWidget* B) : QObject(B), Button(B)
{
  // An event filter runs before the button handles the event, so the new text is in place when the
  // tooltip is drawn.
  Button->installEventFilter(this);
  Refresh();
}

void TArpServingTip::Refresh() { Button->setToolTip(ArpServingToolTip(vireloc::platform::ArpServing())); }

bool TArpServingTip::eventFilter(QObject* Watched, QEvent* Event)
{
  if (Watched == Button && Event->type() == QEvent::ToolTip)
    Refresh();
  return false; // the button shows the tooltip as usual
}
