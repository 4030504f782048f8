#!/usr/bin/env python3
"""Counts the udp_sender packets in a file of transport packets (FFmpeg's
output in bench/compare_udp.sh), per PID (one per sending thread): missing by
sequence number, and continuity counter gaps. Exits 1 when the file holds no
packet: nothing was measured."""
import sys

data = open(sys.argv[1], "rb").read()
packets = missing = cc_gaps = bad_sync = 0
next_sequence = {}
next_cc = {}
for at in range(0, len(data) - 187, 188):
    if data[at] != 0x47:
        bad_sync += 1
        continue
    pid = ((data[at + 1] & 0x1F) << 8) | data[at + 2]
    sequence = int.from_bytes(data[at + 4 : at + 8], "big")
    cc = data[at + 3] & 0x0F
    if pid not in next_sequence:
        missing += sequence
    else:
        if sequence > next_sequence[pid]:
            missing += sequence - next_sequence[pid]
        if cc != next_cc[pid]:
            cc_gaps += 1
    next_sequence[pid] = sequence + 1
    next_cc[pid] = (cc + 1) & 0x0F
    packets += 1
print(
    f"received_packets={packets} missing_by_sequence={missing} cc_gaps={cc_gaps} "
    f"bad_sync={bad_sync} last_sequence={sum(next_sequence.values())}"
)
sys.exit(0 if packets else 1)
