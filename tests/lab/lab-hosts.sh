# The lab's hosts: sourced by lab-up.sh. Every function prints one line per
# address, tab-separated: address, MAC (capitals, dashes), name ("-" for none),
# role. Deterministic, so the truth is the same on every machine.

LAB_DOMAIN=vireloc.test
SMALL_SCANNER_MAC=02-56-4C-FF-00-C8
SMALL_DNS_MAC=02-56-4C-FF-00-FE
LARGE_SCANNER_MAC=02-56-4C-FF-01-FA
SLOW_IP=192.168.0.77
LOSSY_IP=192.168.0.133
# Address conflicts: .242 is claimed by a second host (answering 150 ms after
# the first, so the first answer is always the truth's MAC); one router-like
# host answers for .243, .244 and .245. Registered prefixes, so that their
# makers are known: VMware, Intel, Cisco.
CONFLICT_IP=192.168.0.242
CONFLICT_MAC=00-0C-29-5A-02-42
CONFLICT_OTHER_MAC=00-1B-21-5A-02-42
PROXY_IPS="192.168.0.243 192.168.0.244 192.168.0.245"
PROXY_MAC=00-00-0C-5A-02-43

# Names of some named hosts of the small lab; the others are poste-NNN.
small_name() {
  case $1 in
    1) echo passerelle ;;
    11) echo serveur-fichiers ;;
    21) echo imprimante-rdc ;;
    31) echo nas-sauvegarde ;;
    41) echo camera-entree ;;
    51) echo borne-wifi-1 ;;
    61) echo poste-compta ;;
    71) echo poste-direction ;;
    *) printf 'poste-%03d\n' "$1" ;;
  esac
}

# Small lab, 192.168.0.0/24: a live host on every fifth address from .1
# (named on .1, .11, .21 …, unnamed on .6, .16 …), the slow and the lossy host,
# a few listed silent addresses, the scanner and the DNS server.
small_truth() {
  local a mac name role
  for a in $(seq 1 253); do
    role=
    if [ $((a % 5)) -eq 1 ]; then role=host; fi
    case 192.168.0.$a in
      "$SLOW_IP") role=slow ;;
      "$LOSSY_IP") role=lossy ;;
    esac
    case $a in 4 | 100 | 199 | 202 | 252) role=silent ;; esac
    case $a in
      "${CONFLICT_IP##*.}") role=conflict ;;
      243 | 244 | 245) role=proxy ;;
    esac
    [ -n "$role" ] || continue
    if [ "$role" = conflict ]; then
      mac=$CONFLICT_MAC
    elif [ "$role" = proxy ]; then
      mac=$PROXY_MAC
    elif [ "$a" -eq 6 ]; then
      mac=06-00-00-00-00-06 # zero bytes: a MAC text must keep both digits
    else
      mac=$(printf '02-56-4C-%02X-%02X-%02X' $((0x10 + a % 7)) $(((a * 37) % 256)) "$a")
    fi
    name=-
    case $role in
      host) [ $((a % 10)) -eq 1 ] && name=$(small_name "$a").$LAB_DOMAIN ;;
      slow) name=lent.$LAB_DOMAIN ;;
      lossy) name=instable.$LAB_DOMAIN ;;
      conflict) name=double.$LAB_DOMAIN ;;
      proxy) [ "$a" -eq 243 ] && name=routeur-proxy.$LAB_DOMAIN ;;
      silent) mac=- ;;
    esac
    printf '192.168.0.%s\t%s\t%s\t%s\n' "$a" "$mac" "$name" "$role"
  done
  printf '192.168.0.200\t%s\t-\tscanner\n' "$SMALL_SCANNER_MAC"
  printf '192.168.0.254\t%s\tdns.%s\tdns\n' "$SMALL_DNS_MAC" "$LAB_DOMAIN"
}

# Large lab, 10.77.0.0/20: host number i (1 … 4094) is 10.77.(i/256).(i%256);
# live when i % 13 == 5, a third of them named; a few listed silent addresses.
large_truth() {
  local i ip
  for i in $(seq 1 4094); do
    ip=10.77.$((i / 256)).$((i % 256))
    if [ $((i % 13)) -eq 5 ]; then
      if [ $((i % 39)) -eq 5 ]; then
        printf '%s\t02-56-4C-01-%02X-%02X\tposte-g%04d.%s\thost\n' "$ip" $((i / 256)) $((i % 256)) "$i" "$LAB_DOMAIN"
      else
        printf '%s\t02-56-4C-01-%02X-%02X\t-\thost\n' "$ip" $((i / 256)) $((i % 256))
      fi
    elif [ $((i % 1000)) -eq 7 ]; then
      printf '%s\t-\t-\tsilent\n' "$ip"
    fi
  done
  printf '10.77.15.250\t%s\t-\tscanner\n' "$LARGE_SCANNER_MAC"
}
