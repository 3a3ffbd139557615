#include "ArpServingTip.h"

#include <QEvent>
#include <QWidget>

using vireloc::platform::EArpServing;

namespace {

// Where the package puts the ARP helper (set when the build is configured).
constexpr const char* HelperPath = VIRELOC_ARP_HELPER_PATH;

} // namespace

QString ArpServingToolTip(EArpServing Serving)
{
  switch (Serving) {
  case EArpServing::NotChosen:
    return QStringLiteral(
        "ARP : le m\u00e9canisme est choisi au premier scan (le programme auxiliaire vireloc-arp-helper "
        "s'il est install\u00e9 avec sa capacit\u00e9, sinon la table de voisinage du noyau, plus lente).");
  case EArpServing::PacketSocket:
    return QStringLiteral("ARP : requ\u00eates envoy\u00e9es directement par ce programme (rapide).");
  case EArpServing::Helper:
    return QStringLiteral("ARP : requ\u00eates envoy\u00e9es par le programme auxiliaire vireloc-arp-helper (rapide).");
  case EArpServing::NeighbourTable:
    return QStringLiteral("ARP : table de voisinage du noyau (lente : une adresse muette co\u00fbte environ 3 s).\n"
                          "Pour le chemin rapide, installez le paquet vireloc, ou donnez la capacit\u00e9 au seul "
                          "programme auxiliaire :\n  sudo setcap cap_net_raw+ep %1\n"
                          "puis relancez Vireloc. Ne donnez jamais de capacit\u00e9 \u00e0 Vireloc lui-m\u00eame.")
        .arg(QString::fromUtf8(HelperPath));
  case EArpServing::NeighbourTableHelperBusy:
    return QStringLiteral("ARP : table de voisinage du noyau (lente : une adresse muette co\u00fbte environ 3 s), "
                          "car une autre fen\u00eatre de Vireloc de cet utilisateur envoie d\u00e9j\u00e0 les "
                          "requ\u00eates ARP sur ce r\u00e9seau (1000 par seconde au plus pour toutes).\n"
                          "Relancez Vireloc une fois l'autre fen\u00eatre ferm\u00e9e pour le chemin rapide.");
  case EArpServing::WindowsNeighbourTable:
    return QStringLiteral("ARP : table de voisinage de Windows (une adresse muette co\u00fbte environ 3 s, "
                          "attendues ensemble).");
  case EArpServing::SendArp:
    return QStringLiteral("ARP : requ\u00eates envoy\u00e9es par SendARP, le service ARP de Windows.");
  case EArpServing::Fake:
    return QStringLiteral("ARP : service de test.");
  }
  return {};
}

TArpServingTip::TArpServingTip(QWidget* B) : QObject(B), Button(B)
{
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
