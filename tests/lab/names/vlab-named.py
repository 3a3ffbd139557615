#!/usr/bin/env python3
"""A name responder for one lab host (started by tests/lab/lab-names.sh).

    vlab-named.py llmnr|malformed|badbytes|spoof OWN_IPV4 NAME

llmnr      answers LLMNR (UDP 5355) queries honestly: PTR for its own reverse
           name gives NAME, A for NAME gives OWN_IPV4.
malformed  answers every mDNS, LLMNR and NetBIOS query with a burst of broken
           messages (the query's id and question, then a label over 63 bytes,
           a name over 253, a pointer loop, a forward pointer, counts and
           lengths that run past the datagram).
badbytes   answers with well-formed messages whose names hold control bytes,
           DEL, C1 characters or invalid UTF-8, and a NetBIOS table whose only
           clean names are a group name, a user name and a server name.
spoof      answers any query about any other address with NAME.local, from
           multicast or unicast, and answers a query about its own address only
           with records for other addresses: it names no host, itself included.
           NetBIOS: claims every name queried; never answers a node status.

Every reply goes by unicast to the querier's address and port. Runs until
SIGTERM and prints its counts then.
"""
import ipaddress
import select
import signal
import socket
import struct
import sys

MDNS, LLMNR, NBNS = 5353, 5355, 137
GROUPS = {MDNS: "224.0.0.251", LLMNR: "224.0.0.252"}
PTR, A, ANY, NB, NBSTAT = 12, 1, 255, 0x20, 0x21


def encode_name(text):
    if isinstance(text, str):
        text = text.encode()
    out = b""
    for label in text.split(b".") if text else []:
        out += bytes([len(label)]) + label
    return out + b"\0"


def reverse_name(ip):
    return ".".join(reversed(ip.split("."))) + ".in-addr.arpa"


def parse_question(data):
    """(id, flags, labels as bytes, qtype, end offset) of a one-question query, or None."""
    if len(data) < 12:
        return None
    qid, flags, qd = struct.unpack("!HHH", data[:6])
    if flags & 0x8000 or qd < 1:
        return None
    pos, labels = 12, []
    while pos < len(data):
        n = data[pos]
        if n == 0 or n > 63:
            break
        labels.append(data[pos + 1:pos + 1 + n])
        pos += 1 + n
    if pos + 5 > len(data) or data[pos] != 0:
        return None
    qtype, _ = struct.unpack("!HH", data[pos + 1:pos + 5])
    return qid, flags, labels, qtype, pos + 5


def dns_reply(qid, flags, question, answers, ancount=None):
    """A reply: the question echoed, then the answers (raw records)."""
    header = struct.pack("!HHHHHH", qid, flags, 1, len(answers) if ancount is None else ancount, 0, 0)
    return header + question + b"".join(answers)


def ptr_record(owner, rdata, rdlength=None):
    owner_bytes = owner if isinstance(owner, bytes) else encode_name(owner)
    return owner_bytes + struct.pack("!HHIH", PTR, 1, 120, len(rdata) if rdlength is None else rdlength) + rdata


QUESTION_PTR = b"\xc0\x0c"  # a pointer to the question's name, at offset 12


def malformed_dns(qid, flags, question):
    """Broken replies, each with the query's id and question."""
    q = question
    after_q = 12 + len(q)
    out = [
        dns_reply(qid, flags, q, [ptr_record(QUESTION_PTR, b"\x40" + b"a" * 64 + b"\0")]),  # label of 64
        dns_reply(qid, flags, q, [ptr_record(QUESTION_PTR, (b"\x3f" + b"b" * 63) * 5 + b"\0")]),  # name of 320
    ]
    # rdata that points at itself: a loop.
    rdata_at = after_q + 2 + 10
    out.append(dns_reply(qid, flags, q, [ptr_record(QUESTION_PTR, struct.pack("!H", 0xC000 | rdata_at))]))
    # Two pointers that point at each other.
    out.append(dns_reply(qid, flags, q, [ptr_record(QUESTION_PTR, b"\x01x" + struct.pack("!H", 0xC000 | rdata_at))]))
    # A pointer forward, to a name placed after it.
    out.append(
        dns_reply(qid, flags, q, [ptr_record(QUESTION_PTR, struct.pack("!H", 0xC000 | (rdata_at + 2)) + encode_name("avant.local"))]))
    # A pointer past the datagram's end.
    out.append(dns_reply(qid, flags, q, [ptr_record(QUESTION_PTR, b"\xc3\xff")]))
    # Three answers announced, one present.
    out.append(dns_reply(qid, flags, q, [ptr_record(QUESTION_PTR, encode_name("compte.local"))], ancount=3))
    # A length that runs past the datagram.
    out.append(dns_reply(qid, flags, q, [ptr_record(QUESTION_PTR, encode_name("long.local"), rdlength=400)]))
    # A name without its end.
    out.append(dns_reply(qid, flags, q, [ptr_record(QUESTION_PTR, b"\x05coupe")]))
    # The header alone, with one answer announced.
    out.append(struct.pack("!HHHHHH", qid, flags, 1, 1, 0, 0))
    # Five bytes.
    out.append(struct.pack("!HHB", qid, flags, 0))
    return out


BAD_NAMES = [
    b"bad\x01name.local", b"del\x7fname.local", b"c1\xc2\x85name.local", b"\xff\xfename.local",
    b"\xc0\xafoverlong.local", b"\x80cont.local", b"\xed\xa0\x80surrogate.local", b"nul\x00name.local",
    b"tab\tname.local", b"ligne\nname.local", b"\x1b[31mrouge.local",
]


def badbytes_dns(qid, flags, question):
    out = []
    for name in BAD_NAMES:
        rdata = b""
        for label in name.split(b"."):
            rdata += bytes([len(label)]) + label
        out.append(dns_reply(qid, flags, question, [ptr_record(QUESTION_PTR, rdata + b"\0")]))
    return out


NB_STAR = b"\x20" + b"CK" + b"A" * 30 + b"\0"  # "*" padded with NULs, first-level encoded


def nb_encode(name):
    raw = name.ljust(16, b"\0")[:16]
    return b"\x20" + bytes(b for c in raw for b in (0x41 + (c >> 4), 0x41 + (c & 15))) + b"\0"


def nb_entry(name, suffix, group=False):
    return name[:15].ljust(15, b" ") + bytes([suffix]) + struct.pack("!H", 0x0400 | (0x8000 if group else 0))


def nb_status(qid, entries, count=None, rdlength=None, cut=None):
    rdata = bytes([len(entries) if count is None else count]) + b"".join(entries) + b"\x02\x56\x4c\x03\x00\x47" + b"\0" * 40
    msg = struct.pack("!HHHHHH", qid, 0x8400, 0, 1, 0, 0) + NB_STAR
    msg += struct.pack("!HHIH", NBSTAT, 1, 0, len(rdata) if rdlength is None else rdlength) + rdata
    return msg if cut is None else msg[:cut]


def parse_nb(data):
    """(id, opcode, question type, question name bytes) of a NetBIOS request, or None."""
    if len(data) < 12 + 34 + 4:
        return None
    qid, flags, qd = struct.unpack("!HHH", data[:6])
    if flags & 0x8000 or qd != 1 or data[12] != 0x20:
        return None
    qname = data[12:12 + 34]
    qtype, _ = struct.unpack("!HH", data[46:50])
    return qid, (flags >> 11) & 15, qtype, qname


class Responder:
    def __init__(self, mode, own_ip, name):
        self.mode, self.own_ip, self.name = mode, own_ip, name
        self.own_reverse = [l.encode() for l in reverse_name(own_ip).split(".")]
        self.counts = {"queries": 0, "replies": 0}
        ports = [LLMNR] if mode == "llmnr" else [MDNS, LLMNR, NBNS]
        self.socks = {}
        for port in ports:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
            s.bind(("0.0.0.0", port))
            if port in GROUPS:
                mreq = socket.inet_aton(GROUPS[port]) + socket.inet_aton(own_ip)
                s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
            self.socks[s.fileno()] = (s, port)

    def others(self):
        net = ipaddress.ip_network(self.own_ip + "/24", strict=False)
        return [str(h) for h in net.hosts() if str(h) != self.own_ip][:8]

    def replies(self, port, data):
        if port == NBNS:
            return self.nb_replies(data)
        q = parse_question(data)
        if q is None:
            return []
        qid, flags, labels, qtype, end = q
        question = data[12:end]
        rflags = 0x8400 if port == MDNS else 0x8000
        is_own = [l.lower() for l in labels] == self.own_reverse
        if self.mode == "llmnr":
            if qtype in (PTR, ANY) and is_own:
                return [dns_reply(qid, rflags, question, [ptr_record(QUESTION_PTR, encode_name(self.name))])]
            if qtype in (A, ANY) and b".".join(labels).lower() == self.name.encode().lower():
                rec = QUESTION_PTR + struct.pack("!HHIH", A, 1, 30, 4) + socket.inet_aton(self.own_ip)
                return [dns_reply(qid, rflags, question, [rec])]
            return []
        if self.mode == "malformed":
            return malformed_dns(qid, rflags, question)
        if self.mode == "badbytes":
            return badbytes_dns(qid, rflags, question)
        # spoof
        if qtype not in (PTR, ANY) or labels[-2:] != [b"in-addr", b"arpa"]:
            return []
        target = encode_name(self.name + ".local")
        if is_own:
            return [dns_reply(qid, rflags, question, [ptr_record(reverse_name(o), target) for o in self.others()])]
        return [dns_reply(qid, rflags, question, [ptr_record(QUESTION_PTR, target)])]

    def nb_replies(self, data):
        q = parse_nb(data)
        if q is None:
            return []
        qid, opcode, qtype, qname = q
        if self.mode == "spoof":
            if opcode != 0 or qtype != NB:
                return []
            rdata = struct.pack("!H", 0) + socket.inet_aton(self.own_ip)
            return [struct.pack("!HHHHHH", qid, 0x8500, 0, 1, 0, 0) + qname + struct.pack("!HHIH", NB, 1, 300, 6) + rdata]
        if qtype != NBSTAT:
            return []
        if self.mode == "malformed":
            entry = nb_entry(b"CASSE", 0)
            return [
                nb_status(qid, [entry], count=5),  # five names announced, one present
                nb_status(qid, [entry], rdlength=500),  # a length past the datagram
                nb_status(qid, [entry], cut=12 + 34 + 6),  # cut inside the record's header
                nb_status(qid, [entry], cut=12 + 34 + 10 + 1 + 9),  # cut inside the name table
                nb_status(qid, [entry], rdlength=0),
            ]
        if self.mode == "badbytes":
            entries = [nb_entry(b"PC\x01BAD", 0), nb_entry(b"DEL\x7fNOM", 0), nb_entry(b"\xffHAUT", 0),
                       nb_entry(b"\x1b[31mROUGE", 0), nb_entry(b"GROUPE", 0, group=True),
                       nb_entry(b"UTILISATEUR", 3), nb_entry(b"SERVEUR", 0x20)]
            return [nb_status(qid, entries)] + [nb_status(qid, [e]) for e in entries[:4]]
        return []

    def run(self):
        stop = []
        signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
        signal.signal(signal.SIGINT, lambda *_: stop.append(1))
        while not stop:
            try:
                ready, _, _ = select.select(list(self.socks), [], [], 1.0)
            except InterruptedError:
                continue
            for fd in ready:
                s, port = self.socks[fd]
                try:
                    data, peer = s.recvfrom(4096)
                except OSError:
                    continue
                if peer[0] == self.own_ip:
                    continue
                self.counts["queries"] += 1
                for reply in self.replies(port, data):
                    try:
                        s.sendto(reply, peer)
                        self.counts["replies"] += 1
                    except OSError:
                        pass
        print(f"vlab-named {self.mode} {self.own_ip}: {self.counts['queries']} queries, {self.counts['replies']} replies",
              flush=True)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("llmnr", "malformed", "badbytes", "spoof"):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    Responder(sys.argv[1], sys.argv[2], sys.argv[3]).run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
