/* A user-space ARP responder for one lab host whose interface is NOARP, so
 * that the kernel never answers for it: replies to ARP requests for its
 * address after a fixed delay, and drops a given share of the requests.
 *
 *   vlab-arpd IFNAME IPV4 MAC DELAY_MS LOSS_PERCENT|alt [SEED]
 *
 * "alt" ignores every other request: the first request after 10 s without any
 * is dropped, the next answered, and so on. A scan 10 s after the last meets
 * the same pattern; whatever came before, of two requests one is answered.
 *
 * Runs until SIGTERM/SIGINT, then prints how many requests it saw, answered
 * and dropped. Built by tests/lab/lab-up.sh with the system compiler. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/if_ether.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

// Capacity of the reply ring; a request that arrives while it is full is counted as seen but gets
// no reply.
#define MAX_PENDING 1024

// A reply waiting for its time: when it is due on the now_ms() clock, and the asker's MAC and IPv4
// address as they stood in the request, in network byte order.
struct pending {
  int64_t due_ms;
  uint8_t mac[6];
  uint8_t ip[4];
};

static volatile sig_atomic_t stop;
static void on_signal(int sig)
{
  (void)sig;
  stop = 1;
}

// Monotonic, so that setting the system's clock neither delays nor hurries replies already queued.
static int64_t now_ms(void)
{
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static uint64_t rng_state;
static uint32_t next_random(void)
{ /* xorshift64*: a reproducible loss pattern for a given seed */
  rng_state ^= rng_state >> 12;
  rng_state ^= rng_state << 25;
  rng_state ^= rng_state >> 27;
  return (uint32_t)((rng_state * 2685821657736338717ULL) >> 32);
}

static int parse_mac(const char* text, uint8_t mac[6])
{
  unsigned v[6];
  // The separators are matched but not stored, so six conversions mean a full MAC. %2x takes at
  // most two hex digits, so each value fits a byte.
  if (sscanf(text, "%2x%*[:-]%2x%*[:-]%2x%*[:-]%2x%*[:-]%2x%*[:-]%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
    return -1;
  for (int i = 0; i < 6; i++)
    mac[i] = (uint8_t)v[i];
  return 0;
}

int main(int argc, char** argv)
{
  // A daemon keeps nothing its starter held: a lock on the lab (flock) would
  // otherwise stay taken for as long as the lab is up.
  close_range(3, ~0U, 0);
  if (argc < 6 || argc > 7) {
    fprintf(stderr, "usage: %s IFNAME IPV4 MAC DELAY_MS LOSS_PERCENT|alt [SEED]\n", argv[0]);
    return 2;
  }
  struct in_addr own_ip;
  uint8_t own_mac[6];
  const unsigned ifindex = if_nametoindex(argv[1]);
  const long delay = strtol(argv[4], NULL, 10);
  const int alternate = strcmp(argv[5], "alt") == 0;
  const long loss = alternate ? 0 : strtol(argv[5], NULL, 10);
  rng_state = argc == 7 ? strtoull(argv[6], NULL, 10) : (uint64_t)time(NULL);
  if (rng_state == 0)
    rng_state = 1;
  if (ifindex == 0 || inet_pton(AF_INET, argv[2], &own_ip) != 1 || parse_mac(argv[3], own_mac) != 0 || delay < 0 ||
      loss < 0 || loss > 100) {
    fprintf(stderr, "vlab-arpd: bad argument\n");
    return 2;
  }

  int fd = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ARP));
  if (fd < 0) {
    perror("vlab-arpd: socket");
    return 1;
  }
  struct sockaddr_ll bind_addr = {
      .sll_family = AF_PACKET, .sll_protocol = htons(ETH_P_ARP), .sll_ifindex = (int)ifindex};
  if (bind(fd, (struct sockaddr*)&bind_addr, sizeof bind_addr) != 0) {
    perror("vlab-arpd: bind");
    return 1;
  }
  struct sigaction sa = {.sa_handler = on_signal};
  sigaction(SIGTERM, &sa, NULL);
  sigaction(SIGINT, &sa, NULL);

  static struct pending queue[MAX_PENDING];
  size_t head = 0, count = 0;
  unsigned long seen = 0, answered = 0, dropped = 0;
  int64_t last_request_ms = INT64_MIN / 2;
  int drop_next = 1;

  while (!stop) {
    int timeout = -1;
    if (count > 0) {
      int64_t wait = queue[head].due_ms - now_ms();
      timeout = wait < 0 ? 0 : (int)wait;
    }
    struct pollfd pfd = {.fd = fd, .events = POLLIN};
    int ready = poll(&pfd, 1, timeout);
    if (ready < 0 && errno != EINTR) {
      perror("vlab-arpd: poll");
      break;
    }
    if (ready > 0) {
      uint8_t frame[1600];
      struct sockaddr_ll from;
      socklen_t from_len = sizeof from;
      ssize_t n = recvfrom(fd, frame, sizeof frame, MSG_DONTWAIT, (struct sockaddr*)&from, &from_len);
      if (n >= (ssize_t)(sizeof(struct ether_header) + sizeof(struct ether_arp)) &&
          from.sll_pkttype != PACKET_OUTGOING) {
        const struct ether_arp* arp = (const struct ether_arp*)(frame + sizeof(struct ether_header));
        if (ntohs(arp->arp_hrd) == ARPHRD_ETHER && ntohs(arp->arp_pro) == ETHERTYPE_IP && arp->arp_hln == 6 &&
            arp->arp_pln == 4 && ntohs(arp->arp_op) == ARPOP_REQUEST && memcmp(arp->arp_tpa, &own_ip, 4) == 0) {
          seen++;
          const int64_t now = now_ms();
          if (alternate && now - last_request_ms >= 10000)
            drop_next = 1;
          last_request_ms = now;
          int drop = 0;
          if (alternate) {
            drop = drop_next;
            drop_next = !drop_next;
          } else {
            drop = loss > 0 && next_random() % 100 < (uint32_t)loss;
          }
          if (drop) {
            dropped++;
          } else if (count < MAX_PENDING) {
            struct pending* p = &queue[(head + count) % MAX_PENDING];
            p->due_ms = now_ms() + delay;
            memcpy(p->mac, arp->arp_sha, 6);
            memcpy(p->ip, arp->arp_spa, 4);
            count++;
          }
        }
      }
    }
    while (count > 0 && queue[head].due_ms <= now_ms()) {
      const struct pending* p = &queue[head];
      uint8_t reply[sizeof(struct ether_header) + sizeof(struct ether_arp)];
      struct ether_header* eth = (struct ether_header*)reply;
      struct ether_arp* arp = (struct ether_arp*)(reply + sizeof *eth);
      memcpy(eth->ether_dhost, p->mac, 6);
      memcpy(eth->ether_shost, own_mac, 6);
      eth->ether_type = htons(ETHERTYPE_ARP);
      arp->arp_hrd = htons(ARPHRD_ETHER);
      arp->arp_pro = htons(ETHERTYPE_IP);
      arp->arp_hln = 6;
      arp->arp_pln = 4;
      arp->arp_op = htons(ARPOP_REPLY);
      memcpy(arp->arp_sha, own_mac, 6);
      memcpy(arp->arp_spa, &own_ip, 4);
      memcpy(arp->arp_tha, p->mac, 6);
      memcpy(arp->arp_tpa, p->ip, 4);
      struct sockaddr_ll to = {.sll_family = AF_PACKET, .sll_ifindex = (int)ifindex, .sll_halen = 6};
      memcpy(to.sll_addr, p->mac, 6);
      if (sendto(fd, reply, sizeof reply, 0, (struct sockaddr*)&to, sizeof to) == (ssize_t)sizeof reply)
        answered++;
      head = (head + 1) % MAX_PENDING;
      count--;
    }
  }
  printf("vlab-arpd %s: %lu requests, %lu answered, %lu dropped\n", argv[2], seen, answered, dropped);
  close(fd);
  return 0;
}
